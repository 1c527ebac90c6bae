/*
 * Keeps the list of opened devices and turns raw device information into the fields an entry
 * shows. FillFromDevInfo or MarkUnreadable sets an entry's texts, while TouchDeviceList finds and
 * removes entries by path, using SamePath for both. The list shares its entries, so taking one out
 * leaves the object alive for whoever still holds it.
 */
#include "pagelogic/TouchDevice.h"

#include <algorithm>
#include <cstring>

#include "device/ByteOrder.h"

namespace ui {
namespace {
constexpr char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
}  // namespace

std::u16string SerialFileName(std::u16string_view serial) {
  serial = serial.substr(0, serial.find(u'\0'));
  std::u16string name;
  bool dotsOnly = true;
  for (const char16_t c : serial) {
    const bool bad = c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos;
    name.push_back(bad ? u'_' : c);
    dotsOnly = dotsOnly && c == u'.';
  }
  // An empty serial also arrives here and stays empty; ".." becomes "__".
  if (dotsOnly) name.assign(name.size(), u'_');
  return name;
}

// dest needs room for count + 1 units. A 0 byte is copied like the others, so the text then ends
// early.
void FormatInfoText(const char* bytes, std::size_t count, char16_t* dest) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    dest[i] = c == '?' ? u'0' : static_cast<char16_t>(c);
  }
  dest[count] = 0;
}

// Each group of four bits is one part of the date: 0x4C15 gives 20100000 + 4 * 10000 + 12 * 100 +
// 1 * 10 + 5 = 20141215.
std::int32_t FirmwareDate(std::uint32_t imageSignature) {
  const std::uint32_t w = imageSignature & 0xFFFFu;
  return static_cast<std::int32_t>(20100000u + ((w >> 12) & 15u) * 10000u + ((w >> 8) & 15u) * 100u +
                                   ((w >> 4) & 15u) * 10u + (w & 15u));
}

void FillFromDevInfo(TouchDevice& entry, const dev::DevInfo& info) {
  FormatInfoText(info.serialNumber, kSerialChars, entry.m_serialNo);
  FormatInfoText(info.orderNumber, kOrderChars, entry.m_orderNo);
  entry.m_seriesLetter = info.seriesLetter;
  entry.m_fwVersion = dev::LoadField(info, &dev::DevInfo::firmwareVersion);
  entry.m_mfgDate = dev::LoadField(info, &dev::DevInfo::manufactureDate);
  entry.m_fwDate = FirmwareDate(dev::LoadField(info, &dev::DevInfo::imageSignature));
}

void MarkUnreadable(TouchDevice& entry) {
  // FormatInfoText turns '?' into '0', so a serial it has filled never looks like this one.
  std::fill_n(entry.m_serialNo, kSerialChars, u'?');
  entry.m_serialNo[kSerialChars] = 0;
}

bool SamePath(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Lower(x) == Lower(y); });
}

void TouchDeviceList::Insert(const Entry& entry) {
  entry->m_index = counter_++;
  entry->m_id = nextId_++;
  entries_.insert(entries_.begin(), entry);
}

TouchDeviceList::Entry TouchDeviceList::Find(std::u16string_view path) const {
  for (const Entry& e : entries_)
    if (SamePath(e->m_path, path)) return e;
  return nullptr;
}

TouchDeviceList::Entry TouchDeviceList::Unlink(std::u16string_view path) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [path](const Entry& e) { return SamePath(e->m_path, path); });
  if (it == entries_.end()) return nullptr;
  // Copied before the erase, which drops the list's own hold and could otherwise free the entry.
  Entry e = *it;
  entries_.erase(it);
  return e;
}

std::vector<TouchDeviceList::Entry> TouchDeviceList::TakeAll() {
  std::vector<Entry> all;
  all.swap(entries_);
  return all;
}

}  // namespace ui
