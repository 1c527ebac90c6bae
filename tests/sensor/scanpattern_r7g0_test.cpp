// Series type 7 through both readers, the sensor model's and engine G's:
// every crafted pattern loads in both or in neither.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/g/EngineG.h"
#include "sensor/ScanPattern.h"
#include "sensor/scanpattern_images.h"

namespace {

using spimages::Image;

struct Verdicts {
  bool model = false;
  std::uint8_t engine = 0xFF;
};

Verdicts Read(const Image& img) {
  Verdicts v;
  sensor::ScanPattern m;
  v.model = sensor::LoadScanPattern(img, m);
  std::vector<std::uint8_t> buffer(46080, 0x0F);
  engine::g::EngineG::Handle h{};
  h.maxTouches = 10;
  h.image = img.data();
  h.imageLength = static_cast<std::int32_t>(img.size());
  // The least parameter block: its length, its marker, no records.
  std::vector<std::uint8_t> params(28, 0);
  params[0] = 28, params[2] = 0xB2;
  h.params = params.data();
  h.paramsLength = static_cast<std::int32_t>(params.size());
  v.engine = engine::g::EngineG::Create(h, buffer.data(), static_cast<std::int32_t>(buffer.size()));
  return v;
}

// R7A2's beams 0..5 (beam 2 in no group): an axis-0 group of kind 1 with
// the given flags and references, then axis 1's kind-4 group of beams 3, 4.
std::string Groups(const char* flags, const char* refs, const char* axis1 = "0300 0400") {
  return std::string("0600 01 01 ") + flags + " 01 00 00 0000 0000 FEFF " + refs + " FFFF 00 04 00 00 0000 0000 FEFF " +
         axis1 + " FFFF";
}

TEST(R7G0BothReaders, EveryPatternLoadsInBothOrInNeither) {
  using spimages::R7G0Sections;
  struct Case {
    const char* what;
    spimages::Sections sections;
    bool loads;
  };
  spimages::Sections shortSection = R7G0Sections(Groups("00", "0000 0100"));
  shortSection.s3.resize(4 + 30 + 346 + 3);  // the group block's head cut
  const Case cases[] = {
      {"R7A2's groups", R7G0Sections(spimages::kR7A2Groups), true},
      {"28 cells", R7G0Sections(Groups("00", "0000 0100"), 7, 4), true},
      {"29 cells", R7G0Sections(Groups("00", "0000 0100"), 29, 1), false},
      {"a cell without its record", R7G0Sections(Groups("00", "0000 0100"), 7, 4, 27), false},
      {"a long-form group",
       R7G0Sections("0600 01 01 80 01 00 00 0000000000000000000000000000 FEFF 000000000000000000000000 00 00 0000"
                    " 0000000000000000000000000000 FFFF 00 04 00 00 0000 0000 FEFF 0300 0400 FFFF"),
       false},
      {"bit 1, a run of 1", R7G0Sections(Groups("02", "0000 0140 0500")), true},
      {"bit 1, a run of 2", R7G0Sections(Groups("02", "0000 0140 0540 0200")), false},
      {"bit 2, a run of 2", R7G0Sections(Groups("04", "0000 0140 0540 0200")), true},
      {"bit 2, a run of 1", R7G0Sections(Groups("04", "0000 0140 0500")), true},
      {"bits 1 and 2, a run of 2", R7G0Sections(Groups("06", "0000 0140 0540 0200")), false},
      {"a run after a side-1 step", R7G0Sections(Groups("02", "0080 0140 0500")), false},
      {"a run first in the list", R7G0Sections(Groups("02", "0140 0000 0500")), false},
      {"a run ending the list", R7G0Sections(Groups("02", "0000 0140")), false},
      {"a beam in two groups", R7G0Sections(Groups("00", "0000 0100", "0300 0100")), false},
      {"section 3 ending before the group block's head", shortSection, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Verdicts v = Read(spimages::Assemble(c.sections));
    EXPECT_EQ(v.model, c.loads);
    EXPECT_EQ(v.engine, c.loads ? 0 : 4);
  }
}

// R7A2's own section 3 (a two-byte geometry head, no table block) marked
// type 7: neither reader takes it.
TEST(R7G0BothReaders, ATypeOneSectionThreeIsRefusedByBoth) {
  Image img = spimages::R7A2Image();
  img[30 + 13] = 7;
  const Verdicts v = Read(img);
  EXPECT_FALSE(v.model);
  EXPECT_EQ(v.engine, 4);
}

}  // namespace
