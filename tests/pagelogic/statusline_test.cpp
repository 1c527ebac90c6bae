// The status line: how long each kind stays, the blink sequence, the hex field,
// the cut to 63 characters and the colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "pagelogic/PanelMessages.h"
#include "pagelogic/StatusLine.h"

namespace ui {
// Declared by hand and not through a header, so this line has to match the definition in namespace
// ui if the signature ever changes.
const StringTableSet& FixtureStringTables();
}

namespace {
using ui::StatusCode;
using ui::StatusLineModel;

// Windows language identifier of US English; the 0x804 used further down is simplified Chinese.
// Every test that posts id 159 expects kNoDevice as its English text.
constexpr std::uint16_t kEn = 0x409;
const std::u16string kNoDevice = u"No Device Found";

// Texts after each 300 ms tick, the model posted at t = 1000.
std::vector<std::u16string> Ticks(StatusLineModel& m, int n, std::uint32_t start = 1000) {
  std::vector<std::u16string> out;
  for (int i = 1; i <= n; ++i) {
    // The first tick comes 300 ms after start, so the text right after Post is not in the result
    // and callers check it themselves. With n = 0 the model stays exactly as posted.
    m.Tick(start + 300u * static_cast<std::uint32_t>(i), kEn);
    out.push_back(m.Text());
  }
  return out;
}

// Both limits are inclusive: at exactly 3000 or 1000 ms after Post the text still stands, and one
// millisecond later the text, the id and the active state go together.
TEST(StatusLine, InformationStaysThreeSecondsWarningOne) {
  struct Case {
    std::uint8_t kind;
    std::uint32_t lastShownMs, clearedMs;
  };
  for (const Case& c : {Case{ui::kStatusInfo, 3000, 3001}, Case{ui::kStatusWarning, 1000, 1001}}) {
    StatusLineModel m(ui::FixtureStringTables());
    m.Post(StatusCode(159, c.kind), 0, 5000, kEn);
    EXPECT_EQ(m.Text(), kNoDevice);
    m.Tick(5000 + c.lastShownMs, kEn);
    EXPECT_EQ(m.Text(), kNoDevice);
    EXPECT_TRUE(m.Active());
    m.Tick(5000 + c.clearedMs, kEn);
    EXPECT_EQ(m.Text(), u"");
    EXPECT_EQ(m.Id(), 0u);
    EXPECT_FALSE(m.Active());
  }
}

TEST(StatusLine, TimesWrapAroundThe32BitClock) {
  StatusLineModel m(ui::FixtureStringTables());
  m.Post(StatusCode(159, ui::kStatusInfo), 0, 0xFFFFFF00u, kEn);
  // In unsigned 32-bit arithmetic 0x100 - 0xFFFFFF00 is 0x200. Comparing clock values instead of
  // their difference would misjudge the age here, because "now" is the smaller number.
  m.Tick(0x00000100u, kEn);  // 512 ms later, across the wrap
  EXPECT_EQ(m.Text(), kNoDevice);
  // The sum itself wraps to 2745, the first millisecond at which information is cleared.
  m.Tick(0xFFFFFF00u + 3001u, kEn);
  EXPECT_EQ(m.Text(), u"");
}

TEST(StatusLine, ErrorBlinksUntilTheCounterPassesFour) {
  const std::u16string on = kNoDevice, off = u"";
  struct Case {
    std::intptr_t lParam;
    std::vector<std::u16string> ticks;
  };
  // The rows fit a counter that starts at lParam and rises by one each tick: odd values up to four
  // hide the text. From 0 it is hidden at 1 and 3, shown at 2 and 4, and steady from 5; from 2 it
  // is hidden only at 3. A start above four never blinks.
  const Case cases[] = {
      {0, {off, on, off, on, on, on, on}},
      {2, {off, on, on, on}},
      {ui::kStatusSteady, {on, on, on}},
      {100, {on, on}},
  };
  for (const Case& c : cases) {
    StatusLineModel m(ui::FixtureStringTables());
    m.Post(StatusCode(159, ui::kStatusError), c.lParam, 1000, kEn);
    EXPECT_EQ(m.Text(), on);
    EXPECT_EQ(Ticks(m, static_cast<int>(c.ticks.size())), c.ticks) << "lParam " << c.lParam;
    // Active() tells whether ticks still have work to do, not whether a text is visible: the error
    // is on show here and inactive.
    EXPECT_FALSE(m.Active());
  }
}

TEST(StatusLine, AnErrorGoesWhenDismissedBlinkingOrDoneOtherKindsStay) {
  struct Case {
    std::uint8_t kind;
    int ticks;
    bool gone;
  };
  // The tick counts pick three states of an error: 0 is freshly shown, 1 is hidden by the blink, 8
  // is past the blink and steady.
  const Case cases[] = {
      {ui::kStatusError, 0, true}, {ui::kStatusError, 1, true},    {ui::kStatusError, 8, true},
      {ui::kStatusInfo, 0, false}, {ui::kStatusWarning, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " after " + std::to_string(c.ticks) + " ticks");
    StatusLineModel m(ui::FixtureStringTables());
    m.Post(StatusCode(159, c.kind), 0, 1000, kEn);
    Ticks(m, c.ticks);
    m.DismissError();
    EXPECT_EQ(m.Text(), c.gone ? u"" : kNoDevice);
    // After one tick the blink has already emptied the text, so the check above cannot tell a
    // dismissed error from a blinking one. The id can, and so can the Reload that follows.
    EXPECT_EQ(m.Id(), c.gone ? 0u : 159u);
    // Nothing of it comes back on a language change.
    m.Reload(kEn);
    EXPECT_EQ(m.Text(), c.gone ? u"" : kNoDevice);
  }
}

TEST(StatusLine, BlinkCounterSaturates) {
  StatusLineModel m(ui::FixtureStringTables());
  // The counter starts at the largest 32-bit value, so an unguarded increment would overflow. A
  // wrap to a negative number would put it below four again and restart the blink.
  m.Post(StatusCode(159, ui::kStatusError), std::numeric_limits<std::int32_t>::max(), 1000, kEn);
  m.Tick(1300, kEn);
  EXPECT_EQ(m.Text(), kNoDevice);
  EXPECT_FALSE(m.Active());
}

TEST(StatusLine, HexFieldIsFilledAndKeptAcrossLanguages) {
  StatusLineModel m(ui::FixtureStringTables());
  // lParam serves twice, as the number in the hex field and as the start of the blink counter.
  // 0x1A3 is padded to 01A3, and being far above four it keeps the text steady.
  m.Post(StatusCode(263, ui::kStatusError), 0x1A3, 1000, kEn);
  EXPECT_EQ(m.Text(), u"Failed to initialize SSP(01A3)");
  EXPECT_EQ(Ticks(m, 2),
            (std::vector<std::u16string>{u"Failed to initialize SSP(01A3)", u"Failed to initialize SSP(01A3)"}));
  // Reload builds the text anew from the other language's table, so the model must still hold the
  // number as well as the id.
  m.Reload(0x804);
  EXPECT_EQ(m.Text(), u"SSP\u521D\u59CB\u5316\u5931\u8D25(01A3)");

  // The small value 2 shows both uses of lParam at once: it prints as 0002 and leaves one hidden
  // tick.
  m.Post(StatusCode(263, ui::kStatusError), 2, 1000, kEn);
  EXPECT_EQ(m.Text(), u"Failed to initialize SSP(0002)");
  EXPECT_EQ(Ticks(m, 3),
            (std::vector<std::u16string>{u"", u"Failed to initialize SSP(0002)", u"Failed to initialize SSP(0002)"}));
  m.Post(StatusCode(263, ui::kStatusError), 0xBEEF, 1000, kEn);
  EXPECT_EQ(m.Text(), u"Failed to initialize SSP(BEEF)");
}

TEST(StatusLine, CodeFieldsTextCutAndIdZero) {
  StatusLineModel m(ui::FixtureStringTables());
  // wParam: id in bits 16-31, kind in the low byte.
  m.Post(0x01080001u, 0, 1000, kEn);
  // 0x0108 is 264, and the low byte 1 is the warning kind.
  EXPECT_EQ(m.Id(), 264u);
  EXPECT_EQ(m.Kind(), ui::kStatusWarning);
  EXPECT_EQ(m.Text().size(), 63u);
  EXPECT_EQ(m.Text(), u"012345678901234567890123456789012345678901234567890123456789012");
  // Id 0 has no text but still counts as a posted message: it is active and runs out after the
  // information time, at 1000 + 3001.
  m.Post(StatusCode(0, ui::kStatusInfo), 0, 1000, kEn);
  EXPECT_EQ(m.Text(), u"");
  EXPECT_TRUE(m.Active());
  m.Tick(4001, kEn);
  EXPECT_FALSE(m.Active());
}

TEST(StatusLine, UnknownKindStaysAsItIs) {
  StatusLineModel m(ui::FixtureStringTables());
  m.Post(StatusCode(159, 7), 0, 1000, kEn);
  // Thirty ticks reach 9 seconds, well past both the information and the warning time, so a kind
  // without a rule of its own has no time limit applied to it.
  Ticks(m, 30);
  EXPECT_EQ(m.Text(), kNoDevice);
  EXPECT_TRUE(m.Active());
}

TEST(StatusLine, Colours) {
  // The parentheses around Rgb are needed: the macro would otherwise split its arguments at the
  // commas inside the braces.
  EXPECT_EQ(ui::StatusColour(0), (ui::Rgb{0, 150, 0}));
  EXPECT_EQ(ui::StatusColour(1), (ui::Rgb{255, 200, 0}));
  EXPECT_EQ(ui::StatusColour(2), (ui::Rgb{200, 0, 0}));
  EXPECT_FALSE(ui::StatusColour(3).has_value());
}

}  // namespace
