// The QCF document and the editor's text form: what loads writes back as text
// that loads to the same record.
#include <cstring>
#include <memory>

#include "FuzzInput.h"
#include "config/ConfigText.h"
#include "device/DevConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::ExactCopy in(data, size);
  auto cfg = std::make_unique<dev::DevConfig>();
  std::memset(cfg.get(), 0, sizeof *cfg);
  if (!config::ConfigFromText(in.text(), *cfg)) return 0;
  const auto text = config::ConfigToText(*cfg);
  fuzz::Check(text.has_value(), "a loaded record writes");
  auto again = std::make_unique<dev::DevConfig>();
  std::memset(again.get(), 0, sizeof *again);
  fuzz::Check(config::ConfigFromText(*text, *again), "written text loads");
  const auto text2 = config::ConfigToText(*again);
  fuzz::Check(text2 && *text2 == *text, "the text form is a fixed point");
  return 0;
}
