// Hardware addresses (chip, channel) and roles of the nodes, per series. The
// beam codes of section 2 name nodes by these addresses.
#include "sensor/SensorModel.h"

namespace sensor {

namespace {

// What an address rule yields for one element; SetNodeAddress turns it into node flags and stored
// bytes, with negative numbers becoming 0xFF.
struct Address {
  bool emitter;
  bool disabled;
  int chip;  // -1: none
  int channel;
};

constexpr Address Receiver(int chip, int channel) { return {false, false, chip, channel}; }
constexpr Address Emitter(int chip, int channel) { return {true, false, chip, channel}; }
// Splits a running emitter number into eight channels per chip: 21 is chip 2, channel 5.
constexpr Address EmitterH(int h) { return {true, false, h >> 3, h & 7}; }
constexpr Address DisabledEmitter() { return {true, true, -1, -1}; }
// Keeps the receiver role, unlike DisabledEmitter; neither has an address.
constexpr Address DisabledOnly() { return {false, true, -1, -1}; }

// The 12- and 14-element board rules of the board variants.
Address PeriodicRule(int e, int period) {
  const int r = e % period;
  const int q = e / period;
  if (r == 0) return Receiver(0, q);
  // Odd remainders carry emitters, numbered on across periods: with period 12, e = 11 gives 5 and
  // e = 13 gives 6. Remainder 0 is a receiver, and the other even places are disabled.
  if (r & 1) return EmitterH((r >> 1) + (period / 2) * q);
  return DisabledEmitter();
}

struct Special {
  std::uint8_t variant;
  std::uint8_t e;
  std::int8_t kind;  // 1 emitter at chip 6, 0 receiver at chip 0, -1 disabled emitter
  std::uint8_t channel;
};

// Exceptions to the 14-element rule for variants 1 to 13. For variant 1, e = 65 is receiver
// channel 5 here, where the periodic rule would make it an emitter at chip 4, channel 0.
constexpr Special kSpecials[] = {
    {1, 62, 1, 2},  {1, 64, 1, 3},  {1, 66, 1, 4},  {1, 65, 0, 5},  {2, 86, 1, 2},  {2, 88, 0, 7},  {3, 86, 1, 4},
    {3, 88, 0, 7},  {4, 62, 1, 2},  {4, 66, 1, 3},  {4, 64, 0, 5},  {5, 48, 1, 2},  {5, 50, 1, 3},  {5, 52, 1, 4},
    {5, 51, 0, 4},  {6, 50, 1, 2},  {6, 52, 1, 3},  {6, 54, 1, 4},  {6, 53, 0, 4},  {7, 40, 1, 2},  {7, 44, 1, 3},
    {7, 42, 0, 3},  {8, 86, 1, 2},  {8, 88, 0, 7},  {8, 84, -1, 0}, {9, 38, 1, 2},  {9, 40, 1, 3},  {9, 42, 1, 4},
    {9, 41, 0, 3},  {10, 26, 1, 2}, {11, 64, 1, 2}, {11, 66, 1, 3}, {11, 68, 0, 5}, {12, 86, 1, 2}, {12, 88, -1, 0},
    {13, 26, 1, 2}, {13, 28, 1, 3}, {13, 27, 0, 2},
};

Address Variant14(int e) {
  if (e == 0) return Receiver(0, 0);
  if (e == 97) return Receiver(0, 6);
  if (e == 114) return Receiver(0, 7);
  // Receivers at every 16th place from 17 to 81 take channels 1 to 5, which with 0, 97 and 114
  // fills all eight channels of chip 0. They must be picked out before the emitter ranges below,
  // which would also cover them.
  if (e == 17 || e == 33 || e == 49 || e == 65 || e == 81) return Receiver(0, (e - 17) / 16 + 1);
  const int c = (e + 1) & 0xFF;
  const bool odd = (e & 1) != 0;
  if (c == 0 || c >= 115) return EmitterH((e - 58) & 0xFF);
  if (c <= 6) return Emitter(0, e - 1);
  if (c <= 17) return odd ? EmitterH(((e - 6) >> 1) + 5) : DisabledEmitter();
  if (c <= 92) {
    if (!odd) return DisabledEmitter();
    const int m = e - 17;
    // Each block of 16 has seven emitters, since its first odd place is a receiver: e = 31 gives
    // 16, 33 is skipped and 35 gives 17. The ranges around join on without a hole: 91 gives 42, 92
    // is chip 5, channel 3 (43), and 93 gives 44.
    return EmitterH(((m >> 1) & 7) + 7 * (m >> 4) + 9);
  }
  if (c == 93) return Emitter(5, 3);
  if (c <= 97) return odd ? EmitterH(((e - 93) >> 1) + 44) : DisabledEmitter();
  if (c <= 102) return odd ? EmitterH(((e - 99) >> 1) + 46) : DisabledEmitter();
  if (c <= 105) return EmitterH(e - 54);
  if (c == 107 || c == 109) return EmitterH((e - 106) / 2 + 51);
  if (c == 110) return Emitter(6, 5);
  if (c >= 112) return EmitterH(e - 57);
  return DisabledEmitter();
}

Address Variant15(int e) {
  const int c = (e + 1) & 0xFF;
  if (c >= 1 && c <= 132) {
    // Tested first because multiples of 28 are even and would otherwise be disabled, and e = 0
    // would get channel -1 from the next test.
    if (e % 28 == 0) return Receiver(14, e / 28);
    if (e < 6) return Emitter(0, e - 1);
    if ((e & 1) == 0) return DisabledEmitter();
    return EmitterH(((e - 6) >> 1) + 5);
  }
  if (c >= 133 && c <= 135) return Emitter(8, e - 128);
  if (c == 136) return Receiver(14, 5);
  if (c == 137) return Emitter(8, 7);
  if (c >= 139 && c <= 143) return Emitter(9, e - 138);
  if (c == 145) return Emitter(9, 5);
  if (c >= 147 && c <= 152) return EmitterH(e - 68);
  // Must stand before the range test that follows, which would disable this even place.
  if (c == 163) return Receiver(14, 6);
  if (c >= 153 && c <= 185) return (e & 1) ? EmitterH((e - 152) / 2 + 84) : DisabledOnly();
  if (c >= 186 && c <= 188) return Emitter(12, e - 181);
  if (c == 189) return Receiver(14, 7);
  if (c == 190) return Emitter(12, 7);
  return DisabledOnly();
}

Address VariantAddress(int variant, int e) {
  if (variant == 0) return PeriodicRule(e, 12);
  if (variant == 14) return Variant14(e);
  if (variant == 15) return Variant15(e);
  // Common to variants 1 to 13: places 2 and 4 are emitters on chip 6, where the periodic rule
  // would disable them.
  if (e == 2 || e == 4) return Emitter(6, (e - 2) / 2);
  for (const Special& sp : kSpecials) {
    if (sp.variant != variant || sp.e != e) continue;
    if (sp.kind == 1) return Emitter(6, sp.channel);
    if (sp.kind == 0) return Receiver(0, sp.channel);
    return DisabledEmitter();
  }
  return PeriodicRule(e, 14);
}

// The receiver and emitter chips by frame size and board id.
Address FrameSizeAddress(int x, int y, int boardId, int pos) {
  const int a = pos / 9;
  const int b = pos % 9;
  // Ids from 3 up share the last column of the four-entry tables.
  const int id = boardId >= 3 ? 3 : boardId;
  const bool g1 = (x == 33 && y == 27) || (x == 36 && y == 30);
  const bool g2 = (x == 45 && y == 26) || (x == 44 && y == 27) || (x == 39 && y == 25);
  const bool g3 = x == 32 && y == 18;
  // Each group of nine starts with a receiver, followed by the eight channels of one emitter chip.
  // On a 36 by 30 frame, id 1 at position 12 gives a = 1 and b = 3: emitter chip 5, channel 2.
  if (b == 0) {
    if (g1 || g3) {
      static constexpr int kChip[4] = {0, 1, 0, 1};
      return Receiver(kChip[id], id < 2 ? a + 4 : a);
    }
    if (g2) {
      switch (id) {
        case 0: return Receiver(0, a + 4);
        case 1: return a > 0 ? Receiver(1, a + 3) : Receiver(0, 7);
        case 2: return Receiver(0, a);
        default: return a > 0 ? Receiver(1, a - 1) : Receiver(0, 3);
      }
    }
    switch (id) {
      case 0: return Receiver(4, a);
      case 1: return a > 0 ? Receiver(5, a - 1) : Receiver(4, 4);
      case 2: return Receiver(2, a);
      default: return a > 0 ? Receiver(3, a - 1) : Receiver(2, 4);
    }
  }
  int chip = 0;
  if (g1) {
    static constexpr int kAdd[4] = {0, 4, 8, 12};
    chip = a + kAdd[id];
  } else if (g2) {
    static constexpr int kAdd[4] = {0, 3, 8, 11};
    chip = a + kAdd[id];
  } else if (g3) {
    static constexpr int kAdd[4] = {0, 2, 8, 10};
    chip = a + kAdd[id];
  } else {
    switch (id) {
      case 0: chip = a | 0x10; break;
      // The first group of ids 1 and 3 uses a chip in the upper range, 20 or 28; later groups
      // count from chip 0 or 8.
      case 1: chip = a > 0 ? a - 1 : 20; break;
      case 2: chip = (a + 8) | 0x10; break;
      default: chip = a > 0 ? a + 7 : 28; break;
    }
  }
  return Emitter(chip, b - 1);
}

}  // namespace

// Expects the board fields and the second-part flag to be set and the role flags still clear, as
// it only adds those. Call it once per node: the board-variant case strips the variant from
// boardId, so a second call would read variant 0.
void SetNodeAddress(ScanPattern& m, SensorNode& node) {
  const int pos = node.boardPosition;
  const int cnt = node.boardSize;
  const int num = node.boardNumber;
  // Counts from the board's far end, modulo 256: with number 0 and 14 elements, position 0 gives
  // 13.
  const int e = (num + cnt - pos - 1) & 0xFF;
  const bool second = (node.flags & kNodeSecondPart) != 0;
  Address addr{false, false, -1, -1};

  switch (m.Traits().numbering) {
    case Numbering::SecondPartEmits: {
      // The second part numbers its boards backwards. With number 8 and 16 elements, position 3
      // gives 11 (chip 1, channel 3) in the first part and 20 (chip 2, channel 4) in the second.
      const int b = (second ? cnt - pos - 1 : pos) + num;
      addr = {second, false, (b >> 3) & 0x1F, b & 7};
      break;
    }
    case Numbering::SixPerReceiver:
      if (second) {
        const int b = num + cnt - pos - 1;
        addr = Emitter(b >> 3, b & 7);
      } else {
        const int b = num + pos;
        addr = Receiver(b / 6, b % 6);
      }
      break;
    case Numbering::EveryEighthReceives: {
      const int a = num + pos;
      // The emitter channel is a one-bit mask, not a number: a = 11 gives chip 1, channel 4, while
      // a = 8 is receiver channel 1.
      addr = (a & 7) == 0 ? Receiver(0, a >> 3) : Emitter(a >> 3, 1 << ((a & 7) - 1));
      // Roles do not depend on the part here, so the flag is dropped; the caller keeps its own
      // record of the part for boardOrdinal.
      node.flags &= static_cast<std::uint8_t>(~kNodeSecondPart);
      break;
    }
    case Numbering::ByFrameSize:
      addr = FrameSizeAddress(m.head.x, m.head.y, node.boardId, pos);
      node.flags &= static_cast<std::uint8_t>(~kNodeSecondPart);
      break;
    case Numbering::BoardVariant: {
      // The high four bits of the stored id select the variant and the low four remain as the id:
      // 0x52 is variant 5, id 2.
      const int variant = node.boardId >> 4;
      node.boardId &= 0x0F;
      addr = VariantAddress(variant, e);
      break;
    }
    case Numbering::None: break;  // no address rule: a receiver without an address
  }

  if (addr.emitter) node.flags |= kNodeEmitter;
  if (addr.disabled) node.flags |= kNodeDisabled;
  node.chip = addr.chip < 0 ? 0xFF : static_cast<std::uint8_t>(addr.chip);
  node.channel = addr.channel < 0 ? 0xFF : static_cast<std::uint8_t>(addr.channel);
}

}  // namespace sensor
