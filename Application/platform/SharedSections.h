// Named shared-memory sections on POSIX shared memory (/dev/shm).
#pragma once
#include "drawing/SectionMaker.h"

namespace plat {

// Mode 0600. A new name is made exclusively and unlinked when destroyed; a
// name that already exists is shared only when it is this user's and of the
// full size, never resized and never unlinked.
drawing::SectionMaker& PosixSections();

}  // namespace plat
