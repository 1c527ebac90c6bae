#include "config/ConfigFile.h"

#include <string>
#include <string_view>
#include <vector>

#include "config/ConfigXml.h"

namespace config {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

bool SaveConfigFile(const dev::DevConfig& cfg, const std::filesystem::path& path, dev::FileReplacer replace) {
  if (replace == nullptr) return false;
  TiXmlDocument doc;
  WriteConfigXml(cfg, doc, true);
  const std::string bytes = PrintConfigDocument(doc);
  return replace(path, bytes.data(), bytes.size());
}

bool LoadConfigFile(const std::filesystem::path& path, dev::DevConfig& cfg, dev::FileReader read) {
  if (read == nullptr) return false;
  std::vector<std::uint8_t> bytes;
  // A byte-order mark may stand before a document of the largest size.
  if (read(path, kMaxDocumentSize + kUtf8Bom.size(), bytes) != dev::FileRead::Ok) return false;
  // Text editors often save a UTF-8 byte-order mark; the document starts after it.
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  TiXmlDocument doc;
  return ParseConfigDocument(text, doc) && ReadConfigXml(cfg, doc);
}

}  // namespace config
