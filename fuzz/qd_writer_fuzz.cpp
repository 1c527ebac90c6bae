// The diagnosis recorder with outside pieces (scan pattern, status, text
// lines, frames): the sections' lengths add up and every write stays inside.
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "device/DevConfig.h"
#include "device/DevRecords.h"
#include "sensor/DiagRecorder.h"

// Cuts one input into a scan pattern, a status of up to two bytes, a text line and up to three
// frames, hands them to the recorder, then measures and writes its text and frame sections. The
// first four bytes steer the cut, the status size, the number of frames and their full or half
// length. The recorder outlives the call, so Init comes first for each input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static sensor::DiagRecorder recorder;
  fuzz::Check(recorder.Init(), "init");
  // At most 255/256 of the size, so the cut lies inside the input: 200 bytes with a first byte of
  // 128 cut at 100, leaving a 96-byte pattern.
  const std::size_t cut = data[0] * size / 256;
  const fuzz::ExactCopy pattern(data + 4, cut > 4 ? cut - 4 : 0);
  recorder.SetScanPattern(pattern.data(), static_cast<std::int32_t>(pattern.size));
  const fuzz::ExactCopy status(data + 1, data[1] % 3);
  recorder.SetDevStatus(status.data(), static_cast<std::int32_t>(status.size));

  std::u16string line;
  for (std::size_t i = 4; i + 1 < std::min(size, cut + 64); i += 2)
    line.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  recorder.AddTextLine(line);

  const std::size_t rest = size > cut ? size - cut : 0;
  const fuzz::ExactCopy frameBytes(data + cut, rest);
  std::vector<std::uint8_t> storage(frameBytes.data(), frameBytes.data() + frameBytes.size);
  for (int k = 0; k < (data[2] % 4); ++k) {
    dev::FrameData frame{};
    frame.timeStamp = static_cast<std::uint32_t>(k * 5);
    frame.data = storage.empty() ? nullptr : storage.data();
    frame.capacity = static_cast<std::uint16_t>(std::min<std::size_t>(storage.size(), 0xFFFF));
    frame.length = static_cast<std::uint16_t>(data[3] % 2 ? frame.capacity : frame.capacity / 2);
    recorder.AddFrame(frame);
  }

  const std::size_t text = recorder.WriteTextSection(nullptr);
  const std::size_t frames = recorder.WriteFrameSection(nullptr);
  // The spare byte keeps the pointer non-null for an empty section, as null is passed to measure.
  std::vector<std::uint8_t> out(text + 1);
  fuzz::Check(recorder.WriteTextSection(out.data()) == text, "text section length");
  out.assign(frames + 1, 0);
  fuzz::Check(recorder.WriteFrameSection(out.data()) == frames, "frame section length");
  return 0;
}
