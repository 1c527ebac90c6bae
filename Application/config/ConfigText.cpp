/*
 * Passes a configuration record through a temporary XML document in either direction; reading
 * touches the record only after the whole text has parsed.
 */
#include "config/ConfigText.h"

#include "config/ConfigXml.h"

namespace config {

std::optional<std::string> ConfigToText(const dev::DevConfig& cfg) {
  TiXmlDocument doc;
  WriteConfigXml(cfg, doc, false);
  std::string text = PrintConfigDocument(doc);
  if (text.empty()) return std::nullopt;
  return text;
}

bool ConfigFromText(std::string_view text, dev::DevConfig& cfg) {
  TiXmlDocument doc;
  return ParseConfigDocument(text, doc) && ReadConfigXml(cfg, doc);
}

}  // namespace config
