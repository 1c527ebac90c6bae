// The diagnosis recorder: what a diagnosis of one touch frame consists of
// (system lines, scan pattern, device information, configuration, status and
// up to 3,000 raw frames), written in one go as a QD file.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "device/DevConfig.h"
#include "device/DevRecords.h"
#include "device/FileReplacer.h"
#include "device/Pools.h"
#include "device/SystemInfo.h"

namespace sensor {

// ---- The QD file ----

enum QdSectionKind : std::uint16_t {
  QdTextLines = 1,
  QdDevInfo = 2,
  QdDevConfig = 3,
  QdDevStatus = 4,
  QdScanPattern = 5,
  QdReserved = 6,  // never written
  QdFrames = 7,
};

inline constexpr std::uint8_t kQdFormat = 7;

#pragma pack(push, 1)
struct QdHead {
  std::uint8_t format;  // 7
  std::uint8_t zero;
  std::uint16_t sectionCount;  // followed by that many table entries
};
struct QdTableEntry {
  std::uint32_t offset;  // from the start of the file
  std::uint32_t length;  // the kind code included
};
// One frame in the frames section, followed by its data bytes.
struct QdFrameHead {
  std::uint32_t timeStamp;
  std::uint32_t zero4;
  std::uint16_t length;
  std::uint8_t zero10[3];
  std::uint8_t scanMode;
  std::uint8_t status[dev::kFrameStatusBytes];
};
#pragma pack(pop)

static_assert(sizeof(QdHead) == 4);
static_assert(offsetof(QdHead, format) == 0);
static_assert(offsetof(QdHead, zero) == 1);
static_assert(offsetof(QdHead, sectionCount) == 2);
static_assert(sizeof(QdTableEntry) == 8);
static_assert(offsetof(QdTableEntry, offset) == 0);
static_assert(offsetof(QdTableEntry, length) == 4);
static_assert(sizeof(QdFrameHead) == 30);
static_assert(offsetof(QdFrameHead, timeStamp) == 0);
static_assert(offsetof(QdFrameHead, zero4) == 4);
static_assert(offsetof(QdFrameHead, length) == 8);
static_assert(offsetof(QdFrameHead, zero10) == 10);
static_assert(offsetof(QdFrameHead, scanMode) == 13);
static_assert(offsetof(QdFrameHead, status) == 14);

inline constexpr std::size_t kQdFramesHeadSize = 8;  // two u32 words 0 after the kind code

// ---- System information ----

// The four system lines: computer, operating system, program version, time.
std::array<std::u16string, 4> SystemInfoLines(const dev::SystemFacts& facts);

// ---- The recorder ----

inline constexpr std::int32_t kMaxDiagFrames = 3000;
inline constexpr std::size_t kMaxTextLineUnits = 32766;  // its byte length must fit 16 bits

class DiagRecorder {
 public:
  DiagRecorder() = default;
  ~DiagRecorder() = default;
  DiagRecorder(const DiagRecorder&) = delete;
  DiagRecorder& operator=(const DiagRecorder&) = delete;

  // Drops everything held and starts empty.
  bool Init();
  // Adds the four system lines.
  bool AddSystemInfo(const dev::SystemInfo& info);
  // Copies a text up to its first NUL; refuses an empty one and one of more
  // than 32,766 units.
  bool AddTextLine(std::u16string_view text);

  // Each setter replaces the stored copy; no data (or a size of 0 or less)
  // leaves the section out. All return false before Init.
  bool SetScanPattern(const void* data, std::int32_t size);
  bool SetDevInfo(const dev::DevInfo* info);
  bool SetDevConfig(const dev::DevConfig* config);
  bool SetDevStatus(const void* data, std::int32_t size);

  // Copies a frame's head and its `length` data bytes; false at 3,000 frames,
  // or for a frame whose length exceeds its capacity or that has no data.
  bool AddFrame(const dev::FrameData& frame);

  // Writes the QD file through `replace`, flushed; false when it
  // can't be created, written whole or flushed.
  bool SaveToFile(const std::filesystem::path& path, dev::PieceFileReplacer replace);

  // Each writes its section at `out` (when not null) and returns its length.
  std::size_t WriteTextSection(std::uint8_t* out) const;
  std::size_t WriteDevInfoSection(std::uint8_t* out) const;
  std::size_t WriteFrameSection(std::uint8_t* out) const;

  std::int32_t frameCount() const { return frameCount_; }
  std::int32_t lineCount() const { return lineCount_; }

 private:
  struct TextLine {
    TextLine* next;
    std::size_t units;  // without the NUL, which follows the text
    char16_t* Text() { return reinterpret_cast<char16_t*>(this + 1); }
    const char16_t* Text() const { return reinterpret_cast<const char16_t*>(this + 1); }
  };
  struct FrameCopy {
    FrameCopy* next;
    dev::FrameData frame;  // its data pointers name the bytes that follow
  };

  void* Copy(const void* data, std::size_t size);
  void Drop(void*& copy);
  // Fills the output buffer with the file image up to the frame records; its
  // size, or 0 when it can't be described.
  std::size_t BuildImage();

  bool ready_ = false;
  dev::BlockPool pool_{dev::kPoolChunkSize};
  std::uint8_t* output_ = nullptr;
  std::size_t outputCapacity_ = 0;
  void* scanPattern_ = nullptr;
  std::size_t scanPatternLength_ = 0;
  void* status_ = nullptr;
  std::size_t statusLength_ = 0;
  std::int32_t lineCount_ = 0;
  TextLine* firstLine_ = nullptr;
  TextLine* lastLine_ = nullptr;
  std::int32_t frameCount_ = 0;
  std::int32_t frameLimit_ = kMaxDiagFrames;
  FrameCopy* firstFrame_ = nullptr;
  FrameCopy* lastFrame_ = nullptr;
  void* devInfo_ = nullptr;
  void* devConfig_ = nullptr;
};

}  // namespace sensor
