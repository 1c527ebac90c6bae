#include "config/ConfigFile.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "config/ConfigXml.h"

namespace config {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool SaveConfigFile(const dev::DevConfig& cfg, const std::filesystem::path& path, dev::FileReplacer replace) {
  if (replace == nullptr) return false;
  TiXmlDocument doc;
  WriteConfigXml(cfg, doc, true);
  const std::string bytes = PrintConfigDocument(doc);
  return replace(path, bytes.data(), bytes.size());
}

bool LoadConfigFile(const std::filesystem::path& path, dev::DevConfig& cfg) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  std::string bytes;
  char buffer[16384];
  // One byte beyond the limit is enough to refuse the file.
  while (bytes.size() <= kMaxDocumentSize) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  if (std::ferror(file.get())) return false;
  // Text editors often save a UTF-8 byte-order mark; the document starts after it.
  std::string_view text(bytes);
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  TiXmlDocument doc;
  return ParseConfigDocument(text, doc) && ReadConfigXml(cfg, doc);
}

}  // namespace config
