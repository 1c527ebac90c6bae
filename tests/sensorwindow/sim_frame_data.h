// A raw frame of the simulated finger model as the frame thread hands it to
// the view: a FrameData over storage the caller keeps between frames, with
// a report's slack past the readings.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "device/DevRecords.h"
#include "sim/FingerModel.h"

namespace testsupport {

inline dev::FrameData FrameDataOf(const sim::SimFrame& raw, std::vector<std::uint8_t>& storage) {
  storage.assign(raw.data.size() + 64, 0);
  std::copy(raw.data.begin(), raw.data.end(), storage.begin());
  dev::FrameData fd{};
  fd.length = static_cast<std::uint16_t>(raw.data.size());
  fd.scanMode = raw.scanMode;
  std::copy(raw.status.begin(), raw.status.end(), fd.status);
  fd.capacity = static_cast<std::uint16_t>(storage.size());
  fd.data = fd.writePos = storage.data();
  fd.timeStamp = raw.timeStamp;
  return fd;
}

}  // namespace testsupport
