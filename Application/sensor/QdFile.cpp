/*
 * Reads a recording held in one byte buffer: a head, a table of sections, then the sections, each
 * opening with its kind code. Check validates the whole table first and only then decodes text
 * lines, device info, configuration and frames. Section spans and frame data point into the buffer
 * instead of copying it, so they last only until the next Clear, Load or Parse. Any failure leaves
 * the object empty.
 */
#include "sensor/QdFile.h"

#include <cstring>
#include <limits>

#include "device/ByteOrder.h"
#include "device/DevConfigCodec.h"

namespace sensor {

namespace {
// A section's table length includes these two bytes; Section() strips them.
constexpr std::size_t kKindBytes = 2;
constexpr std::size_t kLargestFile = std::numeric_limits<std::uint32_t>::max();
}  // namespace

void QdFile::Clear() {
  bytes_.clear();
  kinds_.clear();
  for (Range& r : ranges_) r = {};
  lines_.clear();
  info_ = {};
  std::memset(config_.get(), 0, sizeof(dev::DevConfig));
  frames_.clear();
}

QdResult QdFile::Load(const std::filesystem::path& path, dev::FileReader read) {
  Clear();
  std::vector<std::uint8_t> bytes;
  if (read == nullptr || read(path, kLargestFile, bytes) != dev::FileRead::Ok) return QdResult::Unreadable;
  return Parse(std::move(bytes));
}

// Check fills the members as it goes, so a failure halfway must be cleared to hide the partial
// result.
QdResult QdFile::Parse(std::vector<std::uint8_t> bytes) {
  Clear();
  bytes_ = std::move(bytes);
  const QdResult r = Check();
  if (r != QdResult::Ok) Clear();
  return r;
}

// The kind is range-checked before it indexes ranges_. A section holding nothing but its kind code
// counts as present, though Section() then gives an empty span.
bool QdFile::Has(QdSectionKind kind) const {
  return kind >= QdTextLines && kind <= QdFrames && ranges_[kind].length != 0;
}

std::span<const std::uint8_t> QdFile::Section(QdSectionKind kind) const {
  if (!Has(kind)) return {};
  const Range& r = ranges_[kind];
  return {bytes_.data() + r.offset + kKindBytes, r.length - kKindBytes};
}

QdResult QdFile::Check() {
  const std::size_t size = bytes_.size();
  const std::uint8_t* b = bytes_.data();
  if (size < sizeof(QdHead)) return QdResult::TooShort;
  if (b[offsetof(QdHead, format)] != kQdFormat || b[offsetof(QdHead, zero)] != 0) return QdResult::BadFormat;
  const std::size_t count = dev::LoadU16(b + offsetof(QdHead, sectionCount));
  const std::size_t tableEnd = sizeof(QdHead) + count * sizeof(QdTableEntry);
  if (size < tableEnd) return QdResult::TooShort;

  std::vector<Range> seen;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = b + sizeof(QdHead) + i * sizeof(QdTableEntry);
    // Widened to 64 bits so the end cannot wrap: offset 0xFFFFFFF0 plus length 0x20 gives
    // 0x100000010, which fails the size test.
    const std::uint64_t offset = dev::LoadU32(e + offsetof(QdTableEntry, offset));
    const std::uint64_t length = dev::LoadU32(e + offsetof(QdTableEntry, length));
    if (length < kKindBytes || offset < tableEnd || offset + length > size) return QdResult::BadTable;
    // Ranges are half-open, so sections at 100 to 150 and 150 to 180 may touch but not overlap.
    for (const Range& o : seen)
      if (offset < o.offset + o.length && o.offset < offset + length) return QdResult::BadTable;
    const std::uint16_t kind = dev::LoadU16(b + offset);
    // A non-zero length means this kind was already seen, so duplicates are refused. This relies
    // on Clear having zeroed ranges_.
    if (kind < QdTextLines || kind > QdFrames || ranges_[kind].length != 0) return QdResult::BadKind;
    const Range r{static_cast<std::size_t>(offset), static_cast<std::size_t>(length)};
    ranges_[kind] = r;
    seen.push_back(r);
    kinds_.push_back(static_cast<QdSectionKind>(kind));
  }
  if (!Has(QdFrames)) return QdResult::NoFrames;

  if (Has(QdTextLines)) {
    if (const QdResult r = ReadLines(Section(QdTextLines)); r != QdResult::Ok) return r;
  }
  if (Has(QdDevInfo)) {
    const auto s = Section(QdDevInfo);
    if (s.size() != dev::kDevInfoSize) return QdResult::BadDevInfo;
    std::memcpy(&info_, s.data(), dev::kDevInfoSize);
  }
  if (Has(QdDevConfig)) {
    const auto s = Section(QdDevConfig);
    // The image must be exactly its section: its own total length says so.
    if (dev::DecodeDevConfig(s.data(), s.size(), nullptr) != static_cast<int>(s.size()) ||
        dev::DecodeDevConfig(s.data(), s.size(), config_.get()) <= 0)
      return QdResult::BadDevConfig;
  }
  return ReadFrames(Section(QdFrames));
}

// Each line is a byte count, then 16-bit units ending in a zero unit that the count includes. A
// count of 6 means two characters, with the terminator 4 bytes in; a count of 2 is an empty line.
QdResult QdFile::ReadLines(std::span<const std::uint8_t> s) {
  std::size_t at = 0;
  while (at < s.size()) {
    if (s.size() - at < 2) return QdResult::BadTextLines;
    const std::size_t bytes = dev::LoadU16(s.data() + at);
    at += 2;
    if (bytes < 2 || bytes % 2 != 0 || bytes > s.size() - at) return QdResult::BadTextLines;
    const std::size_t units = bytes / 2 - 1;
    if (dev::LoadU16(s.data() + at + 2 * units) != 0) return QdResult::BadTextLines;
    std::u16string line(units, u'\0');
    for (std::size_t i = 0; i < units; ++i) line[i] = dev::LoadU16(s.data() + at + 2 * i);
    lines_.push_back(std::move(line));
    at += bytes;
  }
  return QdResult::Ok;
}

// Frames must fill the section exactly: a partial head or data running past the end fails. A
// section with only its head is accepted and yields no frames.
QdResult QdFile::ReadFrames(std::span<const std::uint8_t> s) {
  if (s.size() < kQdFramesHeadSize) return QdResult::BadFrames;
  std::size_t at = kQdFramesHeadSize;
  while (at < s.size()) {
    if (s.size() - at < sizeof(QdFrameHead)) return QdResult::BadFrames;
    const std::uint8_t* h = s.data() + at;
    QdFrame f;
    f.timeStamp = dev::LoadU32(h + offsetof(QdFrameHead, timeStamp));
    f.length = dev::LoadU16(h + offsetof(QdFrameHead, length));
    f.scanMode = h[offsetof(QdFrameHead, scanMode)];
    std::memcpy(f.status, h + offsetof(QdFrameHead, status), dev::kFrameStatusBytes);
    at += sizeof(QdFrameHead);
    // Compared with the bytes left, not by adding to `at`, which never exceeds the size here, so
    // the subtraction cannot wrap.
    if (f.length > s.size() - at) return QdResult::BadFrames;
    f.data = s.data() + at;
    at += f.length;
    frames_.push_back(f);
  }
  return QdResult::Ok;
}

}  // namespace sensor
