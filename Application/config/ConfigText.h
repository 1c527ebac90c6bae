// The configuration record as editable text: the QCF document without its
// comment line, the same bytes the file holds after its first line.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "device/DevConfig.h"

namespace config {

// Starts with "<Identify>" and ends with "</QaloConfigFile>\r\n"; nullopt only
// when nothing was printed.
std::optional<std::string> ConfigToText(const dev::DevConfig& cfg);

// Merges the text into `cfg` (see ReadConfigXml). Text that is not well-formed
// (or beyond the document limits) gives false with `cfg` untouched.
bool ConfigFromText(std::string_view text, dev::DevConfig& cfg);

}  // namespace config
