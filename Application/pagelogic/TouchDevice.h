// One opened frame interface as the main dialog lists it, and the list of
// them. Entries are shared: a page that still holds one after its removal
// finds a closed device (every command answers "not open"), never freed memory.
// The close itself takes no lock: a command still running then would lose its
// port under it, so pages run device commands under their page lock, which
// their WM_DEV_REMOVED handler takes before it returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/DevConfig.h"
#include "device/DevRecords.h"
#include "device/HidDevice.h"

namespace ui {

enum TouchDeviceState : std::uint8_t {
  DeviceOpened = 1,    // also when the information could not be read
  DeviceRemoving = 2,  // between its removal and the close
  DeviceOpenFailed = 5,
};

constexpr std::size_t kSerialChars = 15;
constexpr std::size_t kOrderChars = 12;

// Every file name made from a serial number: the serial ends at its first 0
// unit; '\\', '/', ':', '*', '?', '"', '<', '>', '|' and units below 0x20,
// which no file name may hold here or on Windows, become '_'; the rest is
// kept. A name of dots only would name a folder: its dots become '_' too.
std::u16string SerialFileName(std::u16string_view serial);

struct TouchDevice {
  // Running index, wraps after 255: the wParam of WM_DEV_REMOVED.
  std::uint8_t m_index = 0;
  std::uint8_t m_state = 0;
  // Closed at removal; the object goes with the entry's last holder.
  std::unique_ptr<dev::HidDevice> m_pHidDevice;
  std::u16string m_path;  // lower case
  char16_t m_serialNo[kSerialChars + 1] = {};
  char16_t m_orderNo[kOrderChars + 1] = {};
  std::uint8_t m_tuningDirty = 0;
  dev::ShortSettings m_shortSettings{};
  std::uint8_t m_seriesLetter = 0;
  std::uint32_t m_fwVersion = 0;
  std::uint32_t m_mfgDate = 0;
  std::int32_t m_fwDate = 0;
  // Identity within the program's run; never repeats, unlike m_index, so a
  // removal can tell two entries apart that share an index.
  std::uint64_t m_id = 0;
};

// count bytes as UTF-16 characters, '?' shown as '0', then a terminating 0.
void FormatInfoText(const char* bytes, std::size_t count, char16_t* dest);

// YYYYMMDD from the low 16 bits of the firmware image signature.
std::int32_t FirmwareDate(std::uint32_t imageSignature);

// Serial and order number, series letter, versions and dates from the block.
void FillFromDevInfo(TouchDevice& entry, const dev::DevInfo& info);
// The serial number of a frame whose information is unknown: 15 '?'.
void MarkUnreadable(TouchDevice& entry);

// Interface paths compared with A-Z folded to lower case.
bool SamePath(std::u16string_view a, std::u16string_view b);

// The main dialog's entries, newest first, with the running index counter.
class TouchDeviceList {
 public:
  using Entry = std::shared_ptr<TouchDevice>;

  // Counter to 0 (the dialog's start).
  void ResetCounter() { counter_ = 0; }
  // Gives the entry the counter's index and the next identity, counts up and
  // puts it at the head.
  void Insert(const Entry& entry);
  // The entry with this path, or none.
  Entry Find(std::u16string_view path) const;
  // Takes the entry with this path out of the list; none when there is none.
  Entry Unlink(std::u16string_view path);
  // Every entry, the list emptied.
  std::vector<Entry> TakeAll();

  const std::vector<Entry>& Entries() const { return entries_; }
  std::size_t Size() const { return entries_.size(); }

 private:
  std::vector<Entry> entries_;  // newest first
  std::uint8_t counter_ = 0;
  std::uint64_t nextId_ = 1;
};

}  // namespace ui
