// The Advanced page's checks of a QTS or QSP file the user chose: the image
// and, for QTS, the name its CRC is read from. Half the inputs are named by
// their own CRC, so the checks past the name are reached too.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "device/Utilities.h"
#include "pagelogic/UpdateRun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool ownCrc = (data[0] & 1) != 0;
  std::string name;
  std::size_t at = 1;
  if (!ownCrc && size > 1) {
    const std::size_t n = std::min<std::size_t>(data[1], size - 2);
    name.assign(reinterpret_cast<const char*>(data + 2), n);
    at = 2 + n;
  }
  const std::vector<std::uint8_t> image(data + at, data + size);
  if (ownCrc) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(dev::Crc32Words(image.data(), image.size() / 4)));
    name = std::string("/some/folder/") + crc + "R8a1.qts";
  }

  std::uint8_t compat = 0xFF;
  const ui::ImageCheck qts = ui::CheckQtsImage(name, image, compat);
  if (qts.ok) {
    fuzz::Check(qts.statusId == ui::kIdTextQtsLoaded, "a good QTS says it loaded");
    fuzz::Check(image.size() >= static_cast<std::size_t>(ui::kQtsMinSize) && image.size() % 4 == 0,
                "a good QTS has its size");
    fuzz::Check(compat < 64, "compatibility is six bits");
    for (const char letter : {'E', 'l', 'M', 'd', 'C', 'G', 'A', '\0'})
      (void)ui::QtsMeantFor(compat, static_cast<std::uint8_t>(letter));
  } else {
    fuzz::Check(qts.statusId == ui::kIdTextQtsDamaged || qts.statusId == ui::kIdTextQtsWrongName ||
                    qts.statusId == ui::kIdTextQtsBadCrc,
                "a refused QTS says why");
  }
  const ui::ImageCheck qsp = ui::CheckQspImage(image);
  fuzz::Check(qsp.ok == (image.size() > static_cast<std::size_t>(ui::kQspMinSize)), "QSP: longer than its minimum");
  fuzz::Check(qsp.statusId == (qsp.ok ? ui::kIdTextQspLoaded : ui::kIdTextQspDamaged), "QSP status text");
  return 0;
}
