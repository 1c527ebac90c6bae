// Small text helpers that see outside text: UTF-8 decoding, IPv4 addresses,
// path and case helpers, interface classification and touch-point replies.
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "device/DevRecords.h"
#include "device/Discovery.h"
#include "device/Utilities.h"

// Passes the same bytes to each helper in turn: as UTF-8, as a C string, as UTF-16 units for the
// path helpers and as a raw touch-point reply. Some results are checked; the other calls only have
// to stay inside their buffers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::ExactCopy in(data, size);

  std::u16string wide;
  // A four-byte sequence becomes two units and a shorter one a single unit.
  if (dev::Utf8ToUtf16(in.text(), wide)) fuzz::Check(wide.size() <= in.size, "no more units than bytes");

  // A 0-terminated copy for the C-string helpers.
  std::string cstr(in.text());
  cstr.push_back('\0');
  (void)dev::ParseIPv4Text(cstr.c_str());

  // One unit more than the byte pairs fill, for the terminator: 5 bytes give 3 units, two from
  // pairs and a closing zero, and the odd byte is dropped.
  std::vector<char16_t> path(size / 2 + 1, 0);
  for (std::size_t i = 0; i + 1 < size; i += 2) path[i / 2] = static_cast<char16_t>(data[i] | data[i + 1] << 8);
  path.back() = 0;
  std::vector<char16_t> lower(path.size(), 0);
  dev::CopyLowerCase(path.data(), lower.data());
  const dev::InterfaceKind kind = dev::ClassifyInterfacePath(path.data());
  fuzz::Check(kind == dev::ClassifyLowerCasePath(std::u16string_view(lower.data())), "both classifiers agree");
  std::vector<char16_t> copy(path.size(), 0);
  fuzz::Check(dev::CopyWideText(path.data(), copy.data()) <= copy.size(), "copy stays inside");
  dev::StripLastPathComponent(copy.data());

  dev::TouchPoint storage[16] = {};
  dev::TouchPointList points{};
  points.storage = storage;
  points.storageSize = sizeof storage;
  (void)dev::ParseTouchPoints(in.data(), in.size, points);
  return 0;
}
