// The string table source: rows come out sorted by id without duplicates.
#include "FuzzInput.h"
#include "strings/StringTsv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::ExactCopy in(data, size);
  const ui::TsvResult r = ui::ParseStringTsv(in.text());
  if (!r.ok) {
    fuzz::Check(!r.error.empty(), "a refusal says why");
    return 0;
  }
  for (std::size_t i = 1; i < r.rows.size(); ++i) fuzz::Check(r.rows[i - 1].id < r.rows[i].id, "sorted, unique ids");
  return 0;
}
