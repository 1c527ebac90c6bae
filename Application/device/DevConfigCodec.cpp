/*
 * Packs a DevConfig into its wire image and unpacks it again. Encoding runs through a Writer that
 * counts bytes even without a buffer, so one code path both measures and writes, and lengths known
 * only later are patched in afterwards. Icon sides form one tagged field: a directory, a pool of
 * distinct message names, then one group per side whose entries point into that pool. Decoding
 * checks the head, counts and rectangles before touching the record, then walks the tagged fields,
 * and damage there costs only the fields or sides concerned. The encoder and decoder must agree on
 * each offset used here.
 */
#include "device/DevConfigCodec.h"

#include <algorithm>
#include <cstring>

#include "device/ByteOrder.h"

namespace dev {
namespace {

constexpr std::size_t kMaxNameLength = kNameUnits - 1;
// One byte KeyConfig, three bytes that depend on the kind (keys, or name byte count and pool
// offset), then four 16-bit edges: 1 + 3 + 8 = 12. WriteEntryRecord must write exactly this many
// bytes for each kind, since the decoder steps by it.
constexpr std::size_t kEntryRecordSize = 12;
// The rectangles travel as raw struct bytes, so the in-memory layout of CalRect and TouchRect is
// also their wire layout; changing either struct changes the image format.
constexpr std::size_t kCalRectSize = sizeof(CalRect);
constexpr std::size_t kTouchRectSize = sizeof(TouchRect);
// Worst case of 4 sides with 32 entries each, all with different full-length names: 4 * 32 * 32 *
// 2 = 8192 bytes. This also keeps pool offsets well within the 16 bits an entry record has for
// them.
constexpr std::size_t kMaxPoolSize = kMaxButtonRects * kMaxButtonInfos * kNameUnits * sizeof(char16_t);

// A name as the image carries it: the units before the first 0 unit, at most
// 31, so that the 0 unit always fits the 32-unit field on the other side.
struct IconName {
  char16_t units[kNameUnits] = {};  // units[length] is 0
  std::size_t length = 0;
  // Byte count including the closing 0 unit: a 2-unit name gives 6, and the longest, 31 units,
  // gives 64, which still fits the record's one-byte count.
  std::size_t Bytes() const { return 2 * (length + 1); }
};

IconName ReadName(const void* field) {
  const auto* p = static_cast<const std::uint8_t*>(field);
  IconName n;
  while (n.length < kMaxNameLength) {
    const char16_t u = LoadU16(p + 2 * n.length);
    if (u == 0) break;
    n.units[n.length++] = u;
  }
  return n;
}

const std::uint8_t* Bytes(const void* p) { return static_cast<const std::uint8_t*>(p); }
std::uint8_t* Bytes(void* p) { return static_cast<std::uint8_t*>(p); }

IconName EntryName(const ButtonInfo& e) { return ReadName(Bytes(&e) + offsetof(ButtonInfo, Name)); }

// Compares unit by unit and stops at the first difference.
bool HasName(const ButtonInfo& e, const IconName& name) {
  const std::uint8_t* p = Bytes(&e) + offsetof(ButtonInfo, Name);
  for (std::size_t i = 0; i < name.length; ++i)
    if (LoadU16(p + 2 * i) != name.units[i]) return false;
  // The entry's name must also end here, or "AB" would match "ABC". At 31 units the 32nd is not
  // looked at, because ReadName cuts there too and both would be encoded alike. An empty name
  // matches only an empty field.
  return name.length == kMaxNameLength || LoadU16(p + 2 * name.length) == 0;
}

bool IsMessage(IconKind k) { return k == IconKind::Broadcast || k == IconKind::Window; }

// Must equal what WriteExtras emits for the kind: LPARAM and WPARAM make 8 bytes, and a Window
// entry puts a 4-byte MsgId before them. The decoder advances by this value.
std::size_t ExtrasSize(IconKind k) { return k == IconKind::Broadcast ? 8 : k == IconKind::Window ? 12 : 0; }

// Rows and columns of a side as encoded: a corrupted side with more than 32
// entries is cut to what the record holds.
struct Shape {
  std::uint8_t rows;
  std::uint8_t cols;
  std::size_t Entries() const { return std::size_t{rows} * cols; }
};

// Any code that walks a side's entries for encoding must take the count from here, so that the
// pool, the records and the sharing test cover the same entries.
Shape SideShape(const ButtonRect& side) {
  unsigned rows = side.ButtonRow;
  unsigned cols = side.ButtonCol;
  if (rows * cols > kMaxButtonInfos) {
    // Rows are cut first and columns then get what is left: 5 x 10 becomes 5 x 6 = 30 entries, and
    // 40 x 3 becomes 32 x 1. The division cannot be by zero, because a product above 32 means rows
    // is at least 1.
    rows = std::min<unsigned>(rows, kMaxButtonInfos);
    cols = std::min<unsigned>(cols, kMaxButtonInfos / rows);
  }
  return {static_cast<std::uint8_t>(rows), static_cast<std::uint8_t>(cols)};
}

std::size_t SideCount(const DevConfig& cfg) { return std::min<std::size_t>(cfg.ButtonRectCount, kMaxButtonRects); }

// Appends to `out` when it is not null; always advances.
class Writer {
 public:
  explicit Writer(std::uint8_t* out) : out_(out) {}
  std::size_t Pos() const { return pos_; }
  void U8(std::uint8_t v) {
    // With a null buffer only the position moves, which is how a caller learns the size before
    // allocating.
    if (out_) out_[pos_] = v;
    pos_ += 1;
  }
  void U16(std::uint16_t v) {
    if (out_) StoreU16(out_ + pos_, v);
    pos_ += 2;
  }
  void U32(std::uint32_t v) {
    if (out_) StoreU32(out_ + pos_, v);
    pos_ += 4;
  }
  void Raw(const void* src, std::size_t n) {
    if (out_ && n) std::memcpy(out_ + pos_, src, n);
    pos_ += n;
  }
  void Name(const IconName& n) {
    // The bound is inclusive so that the closing 0 unit is written as well; units[length] is 0 by
    // construction.
    for (std::size_t i = 0; i <= n.length; ++i) U16(n.units[i]);
  }
  // Overwrites a 16-bit value already passed, without moving the position. Used for lengths and
  // offsets that are known only once the data behind them is written.
  void Patch16(std::size_t at, std::uint16_t v) {
    if (out_) StoreU16(out_ + at, v);
  }

 private:
  std::uint8_t* out_;
  std::size_t pos_ = 0;
};

void WriteEntryRecord(Writer& w, const ButtonInfo& e, const std::uint8_t* pool, std::size_t poolSize) {
  const IconKind kind = IconKindOf(e.KeyConfig);
  w.U8(e.KeyConfig);
  if (kind == IconKind::KeyCombination) {
    // The wire order is Key1, Key3, Key2. DecodeButtonRects undoes the swap by reading Key2 from
    // byte 3 and Key3 from byte 2, so the two places must change together.
    w.U8(e.Key1);
    w.U8(e.Key3);
    w.U8(e.Key2);
  } else if (IsMessage(kind)) {
    const IconName name = EntryName(e);
    int offset = -1;
    // The search includes the 0 unit, so a hit may also be the tail of a longer name: with "XAB"
    // first in the pool, "AB" is found at offset 2. The decoded text is the same either way.
    if (name.length != 0) offset = FindInStringPool(pool, poolSize, name.units, name.Bytes());
    // Every non-empty name is in the pool (its first occurrence put it there).
    w.U8(offset < 0 ? 0 : static_cast<std::uint8_t>(name.Bytes()));
    w.U16(offset < 0 ? 0 : static_cast<std::uint16_t>(offset));
  } else {
    w.U8(0);
    w.U16(0);
  }
  w.U16(static_cast<std::uint16_t>(LoadField(e, &ButtonInfo::Left)));
  w.U16(static_cast<std::uint16_t>(LoadField(e, &ButtonInfo::Top)));
  w.U16(static_cast<std::uint16_t>(LoadField(e, &ButtonInfo::Right)));
  w.U16(static_cast<std::uint16_t>(LoadField(e, &ButtonInfo::Bottom)));
}

void WriteExtras(Writer& w, const ButtonInfo& e) {
  const IconKind kind = IconKindOf(e.KeyConfig);
  if (kind == IconKind::Window) w.U32(static_cast<std::uint32_t>(LoadField(e, &ButtonInfo::MsgId)));
  if (IsMessage(kind)) {
    w.U32(static_cast<std::uint32_t>(LoadField(e, &ButtonInfo::LPARAM)));
    w.U32(static_cast<std::uint32_t>(LoadField(e, &ButtonInfo::WPARAM)));
  }
}

void WriteButtonRects(Writer& w, const DevConfig& cfg) {
  const std::size_t sides = SideCount(cfg);

  // Each distinct non-empty message name once, in side and entry order.
  std::uint8_t pool[kMaxPoolSize];
  // A second Writer over the local buffer gathers the pool first, because the pool precedes the
  // groups in the image and each entry record needs its final offsets.
  Writer poolWriter(pool);
  for (std::size_t j = 0; j < sides; ++j) {
    const ButtonRect& side = cfg.ButtonRects[j];
    const std::size_t n = SideShape(side).Entries();
    for (std::size_t i = 0; i < n; ++i) {
      const ButtonInfo& e = side.Buttons[i];
      if (!IsMessage(IconKindOf(e.KeyConfig))) continue;
      const IconName name = EntryName(e);
      // IsIconNameShared is true from the second occurrence on, so only the first one adds the
      // name. This is what holds the pool within its buffer.
      if (name.length != 0 && !IsIconNameShared(cfg, e)) poolWriter.Name(name);
    }
  }
  const std::size_t poolSize = poolWriter.Pos();

  w.U8(TagButtonRects);
  const std::size_t lengthAt = w.Pos();
  w.U16(0);
  // Offsets in this field count from here, just after the tag and the 16-bit length, not from the
  // start of the image.
  const std::size_t data = w.Pos();
  // Pool offset: two 16-bit values plus a 4-byte directory slot per side, so with 2 sides the pool
  // starts at 12.
  w.U16(static_cast<std::uint16_t>(4 + 4 * sides));
  w.U16(static_cast<std::uint16_t>(poolSize));
  const std::size_t directory = w.Pos();
  // Reserves an {offset, size} pair of 16-bit values per side, filled in by the Patch16 calls once
  // each group has been written.
  for (std::size_t j = 0; j < sides; ++j) w.U32(0);
  w.Raw(pool, poolSize);

  for (std::size_t j = 0; j < sides; ++j) {
    const ButtonRect& side = cfg.ButtonRects[j];
    const Shape shape = SideShape(side);
    const std::size_t group = w.Pos();
    std::uint8_t head[kButtonRectHeadSize];
    std::memcpy(head, &side, sizeof head);
    // The clamped shape replaces the record's own, since the decoder derives the number of entry
    // records from these two bytes and rejects more than 32.
    head[offsetof(ButtonRect, ButtonRow)] = shape.rows;
    head[offsetof(ButtonRect, ButtonCol)] = shape.cols;
    w.Raw(head, sizeof head);
    for (std::size_t i = 0; i < shape.Entries(); ++i) WriteEntryRecord(w, side.Buttons[i], pool, poolSize);
    // The extras vary in size, so they follow all the fixed-size records in a run of their own.
    // The decoder can then find record i by multiplication and walk the extras with a cursor.
    for (std::size_t i = 0; i < shape.Entries(); ++i) WriteExtras(w, side.Buttons[i]);
    w.Patch16(directory + 4 * j, static_cast<std::uint16_t>(group - data));
    w.Patch16(directory + 4 * j + 2, static_cast<std::uint16_t>(w.Pos() - group));
  }
  w.Patch16(lengthAt, static_cast<std::uint16_t>(w.Pos() - data));
}

// The icon sides of a TagButtonRects field of `length` bytes at `d`.
void DecodeButtonRects(const std::uint8_t* d, std::size_t length, std::size_t sides, DevConfig& cfg) {
  // Makes sure that the two pool values and the whole directory lie inside the field before any of
  // them is read. ButtonRectCount must be 0 on entry, because sides are stored from index 0 while
  // the count is raised one by one.
  if (length < 4 + 4 * sides) return;
  const std::size_t poolOffset = LoadU16(d);
  const std::size_t poolSize = LoadU16(d + 2);
  if (poolOffset + poolSize > length) return;
  const std::uint8_t* pool = d + poolOffset;

  for (std::size_t j = 0; j < sides; ++j) {
    const std::size_t offset = LoadU16(d + 4 + 4 * j);
    const std::size_t size = LoadU16(d + 6 + 4 * j);
    // A return here or below keeps the sides already counted and drops this one and those after
    // it. The size test also keeps the subtraction of the head size further down from wrapping
    // around.
    if (size < kButtonRectHeadSize || offset + size > length) return;
    std::uint8_t* side = Bytes(&cfg.ButtonRects[j]);
    const std::uint8_t* group = d + offset;
    std::memcpy(side, group, kButtonRectHeadSize);
    const std::size_t n = std::size_t{group[offsetof(ButtonRect, ButtonRow)]} * group[offsetof(ButtonRect, ButtonCol)];
    if (n > kMaxButtonInfos || kEntryRecordSize * n > size - kButtonRectHeadSize) return;

    const std::uint8_t* extras = group + kButtonRectHeadSize + kEntryRecordSize * n;
    const std::uint8_t* const groupEnd = group + size;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* rec = group + kButtonRectHeadSize + kEntryRecordSize * i;
      std::uint8_t* e = side + kButtonRectHeadSize + sizeof(ButtonInfo) * i;
      std::memcpy(e + offsetof(ButtonInfo, Left), rec + 4, 8);  // Left, Top, Right, Bottom
      e[offsetof(ButtonInfo, KeyConfig)] = rec[0];
      const IconKind kind = IconKindOf(rec[0]);
      if (kind == IconKind::KeyCombination) {
        e[offsetof(ButtonInfo, Key1)] = rec[1];
        e[offsetof(ButtonInfo, Key2)] = rec[3];
        e[offsetof(ButtonInfo, Key3)] = rec[2];
        continue;
      }
      // Other kinds carry no name and no extras, so the extras cursor must stay where it is for
      // them.
      if (!IsMessage(kind)) continue;
      const std::size_t need = ExtrasSize(kind);
      const std::size_t nameBytes = rec[1];
      const std::size_t nameOffset = LoadU16(rec + 2);
      // The name limit is 2 * 32 = 64 bytes. On a bad entry the side is emptied by zeroing its
      // shape but is still counted below, so the sides after it keep their index.
      if (static_cast<std::size_t>(groupEnd - extras) < need || nameBytes > 2 * kNameUnits ||
          nameOffset + nameBytes > poolSize) {
        side[offsetof(ButtonRect, ButtonRow)] = 0;
        side[offsetof(ButtonRect, ButtonCol)] = 0;
        break;
      }
      const std::uint8_t* x = extras;
      if (kind == IconKind::Window) {
        std::memcpy(e + offsetof(ButtonInfo, MsgId), x, 4);
        x += 4;
      }
      std::memcpy(e + offsetof(ButtonInfo, LPARAM), x, 4);
      std::memcpy(e + offsetof(ButtonInfo, WPARAM), x + 4, 4);
      extras += need;

      // The text up to its first 0 unit, which must lie within the byte count
      // and the 32-unit field; anything else is an empty name.
      std::size_t units = 0;
      if (nameBytes != 0) {
        const std::uint8_t* text = pool + nameOffset;
        // Only whole units inside the byte count are read: a count of 5 allows units 0 and 1.
        // `units` includes the 0 unit once found and stays 0 when there is none.
        for (std::size_t k = 0; 2 * k + 2 <= nameBytes && k < kNameUnits; ++k) {
          if (LoadU16(text + 2 * k) == 0) {
            units = k + 1;
            break;
          }
        }
        if (units) std::memcpy(e + offsetof(ButtonInfo, Name), text, 2 * units);
      }
      if (!units) StoreU16(e + offsetof(ButtonInfo, Name), 0);
    }
    // Reached only when the group passed its checks or was emptied, so the count never includes a
    // side that caused a return.
    ++cfg.ButtonRectCount;
  }
}

}  // namespace

bool IsIconNameShared(const DevConfig& cfg, const ButtonInfo& entry) {
  const IconKind kind = IconKindOf(entry.KeyConfig);
  if (kind == IconKind::KeyCombination) return true;
  const IconName name = IsMessage(kind) ? EntryName(entry) : IconName{};
  for (std::size_t j = 0; j < SideCount(cfg); ++j) {
    const ButtonRect& side = cfg.ButtonRects[j];
    const std::size_t n = SideShape(side).Entries();
    for (std::size_t i = 0; i < n; ++i) {
      const ButtonInfo& e = side.Buttons[i];
      // The entry is recognised by its address, so it must be a reference into cfg itself. Given a
      // copy, the scan would run on and could match the original as if it were an earlier entry.
      if (&e == &entry) return false;
      if (IsMessage(IconKindOf(e.KeyConfig)) && HasName(e, name)) return true;
    }
  }
  return false;
}

int FindInStringPool(const std::uint8_t* pool, std::size_t poolSize, const char16_t* name, std::size_t nameBytes) {
  // Steps by whole 16-bit units, so a match cannot begin in the middle of one. The bytes are
  // compared low byte first, the order in which the pool holds them.
  for (std::size_t off = 0; off + nameBytes <= poolSize && off + 2 <= poolSize; off += 2) {
    std::size_t k = 0;
    while (k < nameBytes && pool[off + k] == static_cast<std::uint8_t>(name[k / 2] >> (8 * (k % 2)))) ++k;
    if (k == nameBytes) return static_cast<int>(off);
  }
  return -1;
}

int EncodeDevConfig(const DevConfig& cfg, std::uint8_t* out) {
  // The clamped counts go into the head and also size the copies, so a count beyond the arrays
  // neither reads past them nor yields an image that the decoder refuses.
  const std::size_t calRects = std::min<std::size_t>(cfg.CalRectCount, kMaxCalRects);
  const std::size_t touchRects = std::min<std::size_t>(cfg.TouchRectCount, kMaxTouchRects);
  const std::size_t sides = SideCount(cfg);
  const std::uint16_t ledSum = LoadField(cfg, &DevConfig::ErrorLedSumParam);
  const std::uint16_t ledGroup = LoadField(cfg, &DevConfig::ErrorLedGroupParam);
  const std::uint16_t killTime = LoadField(cfg, &DevConfig::DeadContactsKillTime);
  const std::uint32_t date = LoadField(cfg, &DevConfig::Date);
  const std::uint32_t time = LoadField(cfg, &DevConfig::Time);
  const IconName editor = ReadName(Bytes(&cfg) + offsetof(DevConfig, Editor));
  const std::size_t backup = LoadField(cfg, &DevConfig::ConfigBackupLength);

  Writer w(out);
  w.U16(0);  // total, patched at the end
  w.U8(kImageMarker);
  w.U8(cfg.ReportProtocol);
  w.U32(LoadField(cfg, &DevConfig::FunSettings));
  w.U16(LoadField(cfg, &DevConfig::ExpandSettings));
  w.U8(cfg.SensitivityGrade);
  w.U8(cfg.SensitivityGradeEx);
  w.U16(LoadField(cfg, &DevConfig::MaxPointSizeMM));
  w.U16(LoadField(cfg, &DevConfig::MinPointSizeMM));
  w.U32(LoadField(cfg, &DevConfig::IP));
  w.U16(LoadField(cfg, &DevConfig::TUIO));
  w.U16(LoadField(cfg, &DevConfig::FLASH));
  w.U8(cfg.SmoothQuality);
  w.U8(static_cast<std::uint8_t>(calRects));
  w.U8(static_cast<std::uint8_t>(touchRects));
  w.U8(static_cast<std::uint8_t>(sides));
  w.Raw(cfg.CalRects, kCalRectSize * calRects);
  w.Raw(cfg.TouchRects, kTouchRectSize * touchRects);

  // Optional fields are left out when all their values are zero; DecodeDevConfig zeroes these
  // limits itself, so absence and zero mean the same.
  if (cfg.ErrorAxisValueLimit != 0 || ledSum != 0 || ledGroup != 0) {
    w.U8(TagErrorLimits);
    w.U8(5);
    w.U8(cfg.ErrorAxisValueLimit);
    w.U16(ledSum);
    w.U16(ledGroup);
  }
  if (cfg.MaxContactsLimit != 0) {
    w.U8(TagMaxContacts);
    w.U8(1);
    w.U8(cfg.MaxContactsLimit);
  }
  if (killTime != 0) {
    w.U8(TagDeadContacts);
    w.U8(2);
    w.U16(killTime);
  }
  if (editor.length != 0 || date != 0 || time != 0) {
    w.U8(TagIdentify);
    // Date and time take 8 bytes and the name 2 * (length + 1): a 3-unit name gives 16, and the
    // longest, 31 units, gives 72, which fits the short form's one-byte length.
    w.U8(static_cast<std::uint8_t>(2 * editor.length + 10));
    w.U32(date);
    w.U32(time);
    w.Name(editor);
  }
  if (sides != 0) WriteButtonRects(w, cfg);
  // A length outside the range drops the whole field; unlike the counts above, it is not clamped.
  if (backup >= 1 && backup <= kMaxConfigBackupLength) {
    w.U8(TagBackup);
    w.U16(static_cast<std::uint16_t>(backup));
    w.Raw(cfg.ConfigBackup, backup);
  }
  w.Patch16(0, static_cast<std::uint16_t>(w.Pos()));
  return static_cast<int>(w.Pos());
}

int DecodeDevConfig(const std::uint8_t* image, std::size_t avail, DevConfig* cfg) {
  if (image == nullptr || avail < 3) return -1;
  if (image[2] != kImageMarker) return 0;
  const std::size_t total = LoadU16(image);
  if (total <= 3) return -1;
  // Comes before any check against `avail`, so a caller holding just the first 3 bytes can learn
  // how many to fetch.
  if (cfg == nullptr) return static_cast<int>(total);

  // Bytes after the image's own length are not part of it.
  const std::size_t end = std::min(avail, total);
  if (end < kImageHeadSize) return -1;
  const std::size_t calRects = image[25];
  const std::size_t touchRects = image[26];
  const std::size_t sides = image[27];
  // These bounds protect the copies into the fixed arrays further down, whose sizes come straight
  // from the image.
  if (calRects > kMaxCalRects || touchRects > kMaxTouchRects || sides > kMaxButtonRects) return -1;
  std::size_t pos = kImageHeadSize + kCalRectSize * calRects + kTouchRectSize * touchRects;
  // The last check that can fail. Nothing has been stored so far, so a result of -1 or 0 leaves
  // the record as it was.
  if (pos > end) return -1;

  DevConfig& c = *cfg;
  c.ReportProtocol = image[3];
  StoreField(c, &DevConfig::FunSettings, LoadU32(image + 4));
  StoreField(c, &DevConfig::ExpandSettings, LoadU16(image + 8));
  c.SensitivityGrade = image[10];
  c.SensitivityGradeEx = image[11];
  StoreField(c, &DevConfig::MaxPointSizeMM, LoadU16(image + 12));
  StoreField(c, &DevConfig::MinPointSizeMM, LoadU16(image + 14));
  StoreField(c, &DevConfig::IP, LoadU32(image + 16));
  StoreField(c, &DevConfig::TUIO, LoadU16(image + 20));
  StoreField(c, &DevConfig::FLASH, LoadU16(image + 22));
  c.SmoothQuality = image[24];
  c.CalRectCount = static_cast<std::uint8_t>(calRects);
  c.TouchRectCount = static_cast<std::uint8_t>(touchRects);
  // Not taken from the head: DecodeButtonRects counts up the sides it gets through. If the head
  // says 3 and the second group is out of range, the result is 1.
  c.ButtonRectCount = 0;
  StoreField(c, &DevConfig::ErrorLedSumParam, std::uint16_t{0});
  StoreField(c, &DevConfig::ErrorLedGroupParam, std::uint16_t{0});
  c.ErrorAxisValueLimit = 0;
  c.MaxContactsLimit = 0;
  StoreField(c, &DevConfig::DeadContactsKillTime, std::uint16_t{0});
  const std::uint8_t* rects = image + kImageHeadSize;
  std::memcpy(Bytes(&c) + offsetof(DevConfig, CalRects), rects, kCalRectSize * calRects);
  std::memcpy(Bytes(&c) + offsetof(DevConfig, TouchRects), rects + kCalRectSize * calRects,
              kTouchRectSize * touchRects);

  bool sidesDecoded = false;
  // Three bytes cover the long head, or a short head with one data byte. `pos` never passes `end`,
  // which keeps the unsigned subtraction from wrapping.
  while (end - pos >= 3) {
    const std::uint8_t tag = image[pos];
    const std::size_t headSize = tag < 0x80 ? 2 : 3;
    const std::size_t length = tag < 0x80 ? image[pos + 1] : LoadU16(image + pos + 1);
    // A field that runs past the end stops the walk; what was decoded before it stays, and the
    // call still reports success.
    if (length > end - pos - headSize) break;
    const std::uint8_t* d = image + pos + headSize;
    // A known tag with an unexpected length matches no branch and is skipped like an unknown tag.
    if (tag == TagErrorLimits && length == 5) {
      c.ErrorAxisValueLimit = d[0];
      StoreField(c, &DevConfig::ErrorLedSumParam, LoadU16(d + 1));
      StoreField(c, &DevConfig::ErrorLedGroupParam, LoadU16(d + 3));
    } else if (tag == TagDeadContacts && length == 2) {
      StoreField(c, &DevConfig::DeadContactsKillTime, LoadU16(d));
    } else if (tag == TagMaxContacts && length == 1) {
      c.MaxContactsLimit = d[0];
    } else if (tag == TagIdentify && length >= 9) {
      StoreField(c, &DevConfig::Date, LoadU32(d));
      StoreField(c, &DevConfig::Time, LoadU32(d + 4));
      const std::size_t units = std::min((length - 8) / 2, kNameUnits);
      std::size_t zero = 0;
      while (zero < units && LoadU16(d + 8 + 2 * zero) != 0) ++zero;
      // The name is stored only if it is not empty and its 0 unit lies within the field; otherwise
      // Editor keeps its previous content, though Date and Time are already set.
      if (zero >= 1 && zero < units) std::memcpy(Bytes(&c) + offsetof(DevConfig, Editor), d + 8, 2 * (zero + 1));
    } else if (tag == TagBackup && length >= 1 && length <= kMaxConfigBackupLength) {
      std::memcpy(c.ConfigBackup, d, length);
      StoreField(c, &DevConfig::ConfigBackupLength, static_cast<std::uint16_t>(length));
    } else if (tag == TagButtonRects && !sidesDecoded) {
      // Only the first such field counts: the record holds at most four sides.
      sidesDecoded = true;
      DecodeButtonRects(d, length, sides, c);
    }
    pos += headSize + length;
  }
  return static_cast<int>(sizeof(DevConfig));
}

}  // namespace dev
