// A QD file through the reader. A refused file leaves the reader empty. A read
// file hands out exactly the bytes its table names, inside the file; laid out
// again end to end (as the recorder writes it) it reads back the same.
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "device/ByteOrder.h"
#include "sensor/QdFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void CheckEmpty(const sensor::QdFile& q) {
  fuzz::Check(q.Kinds().empty() && q.Frames().empty() && q.TextLines().empty(), "a refused file leaves nothing");
  for (std::uint16_t k = sensor::QdTextLines; k <= sensor::QdFrames; ++k)
    fuzz::Check(q.Section(static_cast<sensor::QdSectionKind>(k)).empty(), "a refused file has no sections");
}

// The file's table entry i: where its section lies.
void Entry(const Bytes& file, std::size_t i, std::size_t& offset, std::size_t& length) {
  const std::uint8_t* e = file.data() + sizeof(sensor::QdHead) + i * sizeof(sensor::QdTableEntry);
  offset = dev::LoadU32(e + offsetof(sensor::QdTableEntry, offset));
  length = dev::LoadU32(e + offsetof(sensor::QdTableEntry, length));
}

// Head, table, then every section in table order with no gap between them.
Bytes Compact(const sensor::QdFile& q) {
  const std::size_t count = q.Kinds().size();
  Bytes out(sizeof(sensor::QdHead) + count * sizeof(sensor::QdTableEntry));
  out[0] = sensor::kQdFormat;
  dev::StoreU16(out.data() + offsetof(sensor::QdHead, sectionCount), static_cast<std::uint16_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const auto kind = q.Kinds()[i];
    const auto s = q.Section(kind);
    std::uint8_t* e = out.data() + sizeof(sensor::QdHead) + i * sizeof(sensor::QdTableEntry);
    dev::StoreU32(e + offsetof(sensor::QdTableEntry, offset), static_cast<std::uint32_t>(out.size()));
    dev::StoreU32(e + offsetof(sensor::QdTableEntry, length), static_cast<std::uint32_t>(s.size() + 2));
    out.push_back(static_cast<std::uint8_t>(kind));
    out.push_back(static_cast<std::uint8_t>(kind >> 8));
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

bool SameFrames(const sensor::QdFile& a, const sensor::QdFile& b) {
  if (a.Frames().size() != b.Frames().size()) return false;
  for (std::size_t i = 0; i < a.Frames().size(); ++i) {
    const sensor::QdFrame& x = a.Frames()[i];
    const sensor::QdFrame& y = b.Frames()[i];
    if (x.timeStamp != y.timeStamp || x.length != y.length || x.scanMode != y.scanMode ||
        std::memcmp(x.status, y.status, sizeof x.status) != 0 || std::memcmp(x.data, y.data, x.length) != 0)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes file(data, data + size);  // exactly its bytes: an over-read leaves the allocation
  sensor::QdFile q;
  if (q.Parse(file) != sensor::QdResult::Ok) {
    CheckEmpty(q);
    return 0;
  }

  // Each section is the table's range of the file, kind code and all.
  const std::size_t count = q.Kinds().size();
  fuzz::Check(count == dev::LoadU16(file.data() + offsetof(sensor::QdHead, sectionCount)), "every entry read");
  std::size_t total = sizeof(sensor::QdHead) + count * sizeof(sensor::QdTableEntry);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t offset = 0, length = 0;
    Entry(file, i, offset, length);
    const auto s = q.Section(q.Kinds()[i]);
    fuzz::Check(offset + length <= size && s.size() + 2 == length, "a section is its table range");
    fuzz::Check(dev::LoadU16(file.data() + offset) == q.Kinds()[i], "the range starts with its kind");
    fuzz::Check(s.empty() || std::memcmp(s.data(), file.data() + offset + 2, s.size()) == 0,
                "a section holds the file's bytes");
    total += length;
  }
  fuzz::Check(total <= size, "sections do not overlap");

  // Frames lie inside the frames section and fill it.
  const auto frames = q.Section(sensor::QdFrames);
  std::size_t inFrames = sensor::kQdFramesHeadSize;
  for (const sensor::QdFrame& f : q.Frames()) {
    fuzz::Check(f.data >= frames.data() && f.data + f.length <= frames.data() + frames.size(),
                "frame inside its section");
    inFrames += sizeof(sensor::QdFrameHead) + f.length;
  }
  fuzz::Check(inFrames == frames.size(), "frame records fill the section");
  if (q.HasDevInfo())
    fuzz::Check(std::memcmp(&q.DevInfo(), q.Section(sensor::QdDevInfo).data(), dev::kDevInfoSize) == 0,
                "device info as stored");

  // Laid out again it reads back the same.
  sensor::QdFile again;
  fuzz::Check(again.Parse(Compact(q)) == sensor::QdResult::Ok, "the compact file reads");
  fuzz::Check(again.Kinds() == q.Kinds() && again.TextLines() == q.TextLines(), "same sections and lines");
  for (auto kind : q.Kinds()) {
    const auto a = q.Section(kind), b = again.Section(kind);
    fuzz::Check(a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0),
                "same section bytes");
  }
  fuzz::Check(SameFrames(q, again), "same frames");
  if (q.HasDevConfig())
    fuzz::Check(std::memcmp(&q.DevConfig(), &again.DevConfig(), sizeof(dev::DevConfig)) == 0, "same configuration");
  return 0;
}
