// The QCF file: the configuration document with its comment line, saved and
// loaded by path.
#pragma once
#include <filesystem>

#include "device/DataFile.h"
#include "device/DevConfig.h"
#include "device/FileReplacer.h"

namespace config {

// Hands the document to `replace`, which writes a temporary file beside the
// target and renames it onto the target, so a failed save leaves the old file
// whole. False when the target exists but is not a writable regular file, or
// when any step fails.
bool SaveConfigFile(const dev::DevConfig& cfg, const std::filesystem::path& path, dev::FileReplacer replace);

// Merges the file, read through `read`, into `cfg` (see ReadConfigXml). A
// file that cannot be read, is not a regular file, is larger than the
// document limit or is not well-formed gives false and leaves `cfg`
// unchanged; a rule broken inside the document gives false with the fields
// read before it changed.
bool LoadConfigFile(const std::filesystem::path& path, dev::DevConfig& cfg, dev::FileReader read);

}  // namespace config
