// The code-page converter of this system: iconv with the page named
// explicitly ("CP1252", "CP936", "CP949"), so files stay exchangeable with
// those written on Windows.
#pragma once
#include "device/CodePageConverter.h"

namespace plat {

const dev::CodePageConverter& IconvCodePages();

}  // namespace plat
