// Reading a QD file back: the head, the section table and every section the
// recorder writes, checked before anything is handed out. A file that does
// not describe itself consistently is refused as a whole; nothing outside the
// bytes it was given is ever read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device/DataFile.h"
#include "device/DevConfig.h"
#include "device/DevRecords.h"
#include "sensor/DiagRecorder.h"

namespace sensor {

enum class QdResult : std::uint8_t {
  Ok,
  Unreadable,    // the file could not be read
  TooShort,      // no room for the head or the section table
  BadFormat,     // format byte not 7, or byte 1 not 0
  BadTable,      // an entry outside the file, shorter than its kind code, or overlapping another
  BadKind,       // a kind code that is not 1-7, or a kind twice
  NoFrames,      // the frames section is missing
  BadTextLines,  // a line length that is odd, zero, past the section or without its NUL
  BadDevInfo,    // not 43 bytes
  BadDevConfig,  // the configuration image does not decode or does not fill its section
  BadFrames,     // a frame record that runs past the section
};

// One frame record of the frames section; data points into the file's bytes.
struct QdFrame {
  std::uint32_t timeStamp = 0;
  std::uint16_t length = 0;
  std::uint8_t scanMode = 0;
  std::uint8_t status[dev::kFrameStatusBytes] = {};
  const std::uint8_t* data = nullptr;
};

class QdFile {
 public:
  // Takes the file's bytes and checks them; on any result but Ok the object is empty.
  QdResult Parse(std::vector<std::uint8_t> bytes);
  // Reads the file through `read` (a regular file of at most 4 GiB, the
  // largest the table can describe) and parses it.
  QdResult Load(const std::filesystem::path& path, dev::FileReader read);

  // The sections in table order.
  const std::vector<QdSectionKind>& Kinds() const { return kinds_; }
  bool Has(QdSectionKind kind) const;
  // A section's bytes after its kind code; empty when the section is absent.
  std::span<const std::uint8_t> Section(QdSectionKind kind) const;

  // Decoded content, valid after a successful parse.
  const std::vector<std::u16string>& TextLines() const { return lines_; }
  bool HasDevInfo() const { return Has(QdDevInfo); }
  const dev::DevInfo& DevInfo() const { return info_; }
  bool HasDevConfig() const { return Has(QdDevConfig); }
  const dev::DevConfig& DevConfig() const { return *config_; }
  const std::vector<QdFrame>& Frames() const { return frames_; }

 private:
  struct Range {
    std::size_t offset = 0;  // of the kind code
    std::size_t length = 0;  // kind code included
  };
  QdResult Check();
  QdResult ReadLines(std::span<const std::uint8_t> s);
  QdResult ReadFrames(std::span<const std::uint8_t> s);
  void Clear();

  std::vector<std::uint8_t> bytes_;
  std::vector<QdSectionKind> kinds_;
  Range ranges_[QdFrames + 1] = {};
  std::vector<std::u16string> lines_;
  dev::DevInfo info_{};
  std::unique_ptr<dev::DevConfig> config_ = std::make_unique<dev::DevConfig>();
  std::vector<QdFrame> frames_;
};

}  // namespace sensor
