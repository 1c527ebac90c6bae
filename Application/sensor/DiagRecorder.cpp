/*
 * Collects copies of diagnosis data in a block pool and saves them as one QD file: a head, a
 * section table, then the sections. Init must come first; until then the adders, setters and save
 * refuse. Text lines and frames form linked lists in the order added, while the other sections are
 * single replaceable copies. Saving first builds everything before the frame records in an output
 * buffer from the same pool, then streams the records from the stored frames.
 */
#include "sensor/DiagRecorder.h"

#include <cstring>
#include <limits>

#include "device/ByteOrder.h"
#include "device/DevConfigCodec.h"
#include "device/Utilities.h"

namespace sensor {

// ---- System lines ----

namespace {

constexpr std::size_t kMaxHostNameUnits = 255;

// Widens byte by byte, which is right only for ASCII, such as the digits and punctuation passed
// here.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

std::array<std::u16string, 4> SystemInfoLines(const dev::SystemFacts& f) {
  std::array<std::u16string, 4> lines;
  lines[0] = u"计算机名:" + f.hostName.substr(0, kMaxHostNameUnits);
  lines[1] = u"操作系统:" + (f.osName.empty() ? std::u16string(u"未知") : f.osName) + u"(" +
             Ascii(std::to_string(f.osMajor) + "." + std::to_string(f.osMinor) + " " + (f.native64 ? "64" : "32")) +
             u" 位)";
  lines[2] = u"驱动版本:";
  if (f.hasProgramVersion) {
    std::string last = std::to_string(f.programVersion[3]);
    // The fourth number is padded to at least four digits: 1, 2, 3, 45 becomes "1.2.3.0045".
    if (last.size() < 4) last.insert(0, 4 - last.size(), '0');
    lines[2] += Ascii(std::to_string(f.programVersion[0]) + "." + std::to_string(f.programVersion[1]) + "." +
                      std::to_string(f.programVersion[2]) + "." + last);
  }
  const dev::LocalTime& t = f.time;
  lines[3] = Ascii("time:" + std::to_string(t.year) + "/" + std::to_string(t.month) + "/" + std::to_string(t.day) +
                   " " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second));
  return lines;
}

// ---- The recorder ----

bool DiagRecorder::Init() {
  // The copies, both lists and the output buffer live in the pool, so every pointer to them is
  // cleared along with it.
  pool_.Release();
  output_ = nullptr;
  outputCapacity_ = 0;
  scanPattern_ = status_ = devInfo_ = devConfig_ = nullptr;
  scanPatternLength_ = statusLength_ = 0;
  lineCount_ = 0;
  firstLine_ = lastLine_ = nullptr;
  frameCount_ = 0;
  frameLimit_ = kMaxDiagFrames;
  firstFrame_ = lastFrame_ = nullptr;
  ready_ = true;
  return true;
}

void* DiagRecorder::Copy(const void* data, std::size_t size) {
  void* p = pool_.Alloc(size);
  if (p != nullptr) std::memcpy(p, data, size);
  return p;
}

// Takes the pointer by reference to null it: a null pointer is what keeps a section out of the
// file in BuildImage.
void DiagRecorder::Drop(void*& copy) {
  pool_.Free(copy);
  copy = nullptr;
}

bool DiagRecorder::AddSystemInfo(const dev::SystemInfo& info) {
  if (!ready_) return false;
  bool all = true;
  // AddTextLine stands left of && so that the remaining lines are still added after one is
  // refused.
  for (const auto& line : SystemInfoLines(info.Read())) all = AddTextLine(line) && all;
  return all;
}

bool DiagRecorder::AddTextLine(std::u16string_view text) {
  if (!ready_) return false;
  text = text.substr(0, text.find(u'\0'));
  // The limit counts the NUL: 32,766 units take 2 * 32,767 = 65,534 bytes, which fits the 16-bit
  // length field; one unit more would need 65,536.
  if (text.empty() || text.size() > kMaxTextLineUnits) return false;
  // One block holds the node, the text right behind it and the NUL; Text() relies on this layout.
  auto* line = static_cast<TextLine*>(pool_.Alloc(sizeof(TextLine) + (text.size() + 1) * sizeof(char16_t)));
  if (line == nullptr) return false;
  line->next = nullptr;
  line->units = text.size();
  std::memcpy(line->Text(), text.data(), text.size() * sizeof(char16_t));
  line->Text()[text.size()] = u'\0';
  if (lastLine_ != nullptr) {
    lastLine_->next = line;
  } else {
    firstLine_ = line;
  }
  lastLine_ = line;
  ++lineCount_;
  return true;
}

bool DiagRecorder::SetScanPattern(const void* data, std::int32_t size) {
  if (!ready_) return false;
  Drop(scanPattern_);
  scanPatternLength_ = 0;
  if (data != nullptr && size > 0) {
    scanPattern_ = Copy(data, static_cast<std::size_t>(size));
    scanPatternLength_ = static_cast<std::size_t>(size);
  }
  return true;
}

bool DiagRecorder::SetDevStatus(const void* data, std::int32_t size) {
  if (!ready_) return false;
  Drop(status_);
  statusLength_ = 0;
  if (data != nullptr && size > 0) {
    status_ = Copy(data, static_cast<std::size_t>(size));
    statusLength_ = static_cast<std::size_t>(size);
  }
  return true;
}

bool DiagRecorder::SetDevInfo(const dev::DevInfo* info) {
  if (!ready_) return false;
  Drop(devInfo_);
  if (info != nullptr) devInfo_ = Copy(info, sizeof(dev::DevInfo));
  return true;
}

bool DiagRecorder::SetDevConfig(const dev::DevConfig* config) {
  if (!ready_) return false;
  Drop(devConfig_);
  if (config != nullptr) devConfig_ = Copy(config, sizeof(dev::DevConfig));
  return true;
}

bool DiagRecorder::AddFrame(const dev::FrameData& frame) {
  if (!ready_ || frameCount_ >= frameLimit_) return false;
  // Checked before allocating, since the copy below trusts length and data.
  if (frame.length > frame.capacity || (frame.length > 0 && frame.data == nullptr)) return false;
  auto* copy = static_cast<FrameCopy*>(pool_.Alloc(sizeof(FrameCopy) + frame.length));
  if (copy == nullptr) return false;
  auto* data = reinterpret_cast<std::uint8_t*>(copy + 1);
  if (frame.length > 0) std::memcpy(data, frame.data, frame.length);
  copy->next = nullptr;
  copy->frame = frame;
  // The head was copied with the caller's pointers. They now name the bytes behind this node, and
  // the capacity shrinks to what was allocated, so the caller's buffer is no longer needed.
  copy->frame.capacity = frame.length;
  copy->frame.data = data;
  copy->frame.writePos = data + frame.length;
  if (lastFrame_ != nullptr) {
    lastFrame_->next = copy;
  } else {
    firstFrame_ = copy;
  }
  lastFrame_ = copy;
  ++frameCount_;
  return true;
}

// Called twice per save: with null to measure, then to write, so both passes must advance n alike.
// One line of 3 units gives 2 for the kind, 2 for the length and 8 for the text with NUL, 12 in
// all.
std::size_t DiagRecorder::WriteTextSection(std::uint8_t* out) const {
  std::size_t n = 2;
  if (out != nullptr) dev::StoreU16(out, QdTextLines);
  for (const TextLine* l = firstLine_; l != nullptr; l = l->next) {
    const std::size_t bytes = 2 * (l->units + 1);
    if (out != nullptr) {
      dev::StoreU16(out + n, static_cast<std::uint16_t>(bytes));
      // Runs through i == units to write the NUL too.
      for (std::size_t i = 0; i <= l->units; ++i) dev::StoreU16(out + n + 2 + 2 * i, l->Text()[i]);
    }
    n += 2 + bytes;
  }
  return n;
}

// With a non-null out, devInfo_ must be set; BuildImage calls it only then.
std::size_t DiagRecorder::WriteDevInfoSection(std::uint8_t* out) const {
  if (out != nullptr) {
    dev::StoreU16(out, QdDevInfo);
    std::memcpy(out + 2, devInfo_, sizeof(dev::DevInfo));
  }
  return 2 + sizeof(dev::DevInfo);
}

namespace {

void WriteFrameHead(std::uint8_t* r, const dev::FrameData& f) {
  // Clears the reserved fields zero4 and zero10, which are not stored below.
  std::memset(r, 0, sizeof(QdFrameHead));
  dev::StoreU32(r + offsetof(QdFrameHead, timeStamp), f.timeStamp);
  dev::StoreU16(r + offsetof(QdFrameHead, length), f.length);
  r[offsetof(QdFrameHead, scanMode)] = f.scanMode;
  std::memcpy(r + offsetof(QdFrameHead, status), f.status, dev::kFrameStatusBytes);
}

}  // namespace

// Covers the records too. Frames of 100 and 0 bytes give 10 + 130 + 30 = 170.
std::size_t DiagRecorder::WriteFrameSection(std::uint8_t* out) const {
  std::size_t n = 2 + kQdFramesHeadSize;
  if (out != nullptr) {
    dev::StoreU16(out, QdFrames);
    std::memset(out + 2, 0, kQdFramesHeadSize);
  }
  for (const FrameCopy* c = firstFrame_; c != nullptr; c = c->next) {
    const dev::FrameData& f = c->frame;
    if (out != nullptr) {
      std::uint8_t* r = out + n;
      WriteFrameHead(r, f);
      if (f.length > 0) std::memcpy(r + sizeof(QdFrameHead), f.data, f.length);
    }
    n += sizeof(QdFrameHead) + f.length;
  }
  return n;
}

// Measures the sections, then writes head, table and contents. The table describes the complete
// file, although the buffer ends before the frame records that SaveToFile sends after it.
std::size_t DiagRecorder::BuildImage() {
  // The sections in file order; 6 is never written.
  struct Section {
    QdSectionKind kind;
    std::size_t length;
  };
  Section sections[6];
  std::size_t count = 0;
  const int configLength = devConfig_ != nullptr
                               ? dev::EncodeDevConfig(*static_cast<const dev::DevConfig*>(devConfig_), nullptr)
                               : 0;
  if (scanPattern_ != nullptr) sections[count++] = {QdScanPattern, 2 + scanPatternLength_};
  if (status_ != nullptr) sections[count++] = {QdDevStatus, 2 + statusLength_};
  if (lineCount_ > 0) sections[count++] = {QdTextLines, WriteTextSection(nullptr)};
  if (devInfo_ != nullptr) sections[count++] = {QdDevInfo, WriteDevInfoSection(nullptr)};
  if (configLength > 0) sections[count++] = {QdDevConfig, 2 + static_cast<std::size_t>(configLength)};
  // Added even without frames, and always last: the subtraction below and the streaming in
  // SaveToFile depend on that position.
  sections[count++] = {QdFrames, WriteFrameSection(nullptr)};

  std::size_t size = sizeof(QdHead) + count * sizeof(QdTableEntry);
  for (std::size_t i = 0; i < count; ++i) size += sections[i].length;
  // Table offsets and lengths are 32-bit, so a larger file cannot be described.
  if (size > std::numeric_limits<std::uint32_t>::max()) return 0;
  // The frame records, last in the file, are not built here (SaveToFile).
  const std::size_t frameRecords = sections[count - 1].length - (2 + kQdFramesHeadSize);
  // With only a frames section holding one 100-byte frame, the file has 4 + 8 + 140 = 152 bytes;
  // 130 are records, so 22 are built here.
  size -= frameRecords;

  // The buffer is kept between saves and replaced only when too small.
  if (outputCapacity_ < size) {
    pool_.Free(output_);
    output_ = static_cast<std::uint8_t*>(pool_.Alloc(size));
    outputCapacity_ = output_ != nullptr ? size : 0;
    if (output_ == nullptr) return 0;
  }
  std::uint8_t* out = output_;
  out[offsetof(QdHead, format)] = kQdFormat;
  out[offsetof(QdHead, zero)] = 0;
  dev::StoreU16(out + offsetof(QdHead, sectionCount), static_cast<std::uint16_t>(count));
  std::size_t at = sizeof(QdHead) + count * sizeof(QdTableEntry);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* entry = out + sizeof(QdHead) + i * sizeof(QdTableEntry);
    dev::StoreU32(entry + offsetof(QdTableEntry, offset), static_cast<std::uint32_t>(at));
    // For the frames section this is the full length, records included, not just the part in the
    // buffer.
    dev::StoreU32(entry + offsetof(QdTableEntry, length), static_cast<std::uint32_t>(sections[i].length));
    std::uint8_t* s = out + at;
    switch (sections[i].kind) {
      case QdScanPattern:
        dev::StoreU16(s, QdScanPattern);
        std::memcpy(s + 2, scanPattern_, scanPatternLength_);
        break;
      case QdDevStatus:
        dev::StoreU16(s, QdDevStatus);
        std::memcpy(s + 2, status_, statusLength_);
        break;
      case QdTextLines: WriteTextSection(s); break;
      case QdDevInfo: WriteDevInfoSection(s); break;
      case QdDevConfig:
        dev::StoreU16(s, QdDevConfig);
        dev::EncodeDevConfig(*static_cast<const dev::DevConfig*>(devConfig_), s + 2);
        break;
      case QdFrames:
        dev::StoreU16(s, QdFrames);
        std::memset(s + 2, 0, kQdFramesHeadSize);
        break;
      case QdReserved: break;
    }
    // Moves past the buffer's end only after the frames section, when nothing more is written.
    at += sections[i].length;
  }
  return size;
}

bool DiagRecorder::SaveToFile(const std::filesystem::path& path, dev::PieceFileReplacer replace) {
  if (!ready_ || replace == nullptr) return false;
  // The image is complete before the old file is touched, and it replaces
  // that file only once it is written whole.
  // Only the sections before the frame records are built; the records go
  // out as their heads and the stored frame bytes, in batches, so the file
  // is never copied whole.
  const std::size_t size = BuildImage();
  // Returning before replace is called leaves the old file alone.
  if (size == 0) return false;
  return replace(path, [&](dev::FileSink& sink) {
    const dev::FilePiece prefix{output_, size};
    if (!sink.Write(&prefix, 1)) return false;
    constexpr std::size_t kBatch = 256;
    std::uint8_t heads[kBatch][sizeof(QdFrameHead)];
    // Two pieces per frame at most, head and data. 600 frames go out in batches of 256, 256 and
    // 88.
    dev::FilePiece pieces[2 * kBatch];
    std::size_t n = 0;
    std::size_t count = 0;
    for (const FrameCopy* c = firstFrame_; c != nullptr; c = c->next) {
      const dev::FrameData& f = c->frame;
      std::uint8_t* r = heads[n];
      WriteFrameHead(r, f);
      pieces[count++] = {r, sizeof(QdFrameHead)};
      if (f.length > 0) pieces[count++] = {f.data, f.length};
      // The heads array is reused after each batch, so the sink must be done with the pieces when
      // Write returns. The last frame flushes a partial batch.
      if (++n == kBatch || c->next == nullptr) {
        if (!sink.Write(pieces, count)) return false;
        n = 0;
        count = 0;
      }
    }
    return true;
  });
}

}  // namespace sensor
