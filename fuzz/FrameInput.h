// The layout of the frame-path fuzz inputs, read by the targets and written
// by the seed maker, so the seeds always parse as the targets expect.
//
// Engine intake: u8 flags, u8 maximum touches, u32 image length, the image,
// u16 configuration image length (0: the series default), the configuration
// image, then frames. Live view: u8 series, u8 flags, then frames. A frame:
// u16 length, u8 scan mode, 16 status bytes, then its data (shorter when the
// input ends first).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/DevRecords.h"
#include "drawing/DisplayList.h"

namespace fuzz {

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), left_(size) {}
  std::size_t left() const { return left_; }
  std::uint32_t Uint(std::size_t bytes) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < bytes && left_ > 0; ++i, ++p_, --left_) v |= std::uint32_t{*p_} << (8 * i);
    return v;
  }
  // At most `n` bytes, fewer when the input ends.
  const std::uint8_t* Take(std::size_t n, std::size_t& got) {
    got = n < left_ ? n : left_;
    const std::uint8_t* at = p_;
    p_ += got;
    left_ -= got;
    return at;
  }

 private:
  const std::uint8_t* p_;
  std::size_t left_;
};

struct FrameBytes {
  std::uint8_t scanMode = 0;
  std::uint8_t status[dev::kFrameStatusBytes] = {};
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
};

inline bool NextFrame(Reader& in, FrameBytes& f) {
  if (in.left() == 0) return false;
  const std::size_t want = in.Uint(2);
  f.scanMode = static_cast<std::uint8_t>(in.Uint(1));
  std::size_t got = 0;
  std::memcpy(f.status, in.Take(sizeof f.status, got), got);
  std::memset(f.status + got, 0, sizeof f.status - got);
  f.data = in.Take(want, f.length);
  return true;
}

// The display list's section in plain memory.
class PlainSection : public drawing::SectionMaker {
 public:
  drawing::SectionView Create(const std::string&, std::size_t size) override {
    bytes_ = std::make_unique<std::byte[]>(size);
    return {bytes_.get(), true};
  }
  void Destroy(const std::string&, const drawing::SectionView&, std::size_t) override { bytes_.reset(); }

 private:
  std::unique_ptr<std::byte[]> bytes_;
};

class Writer {
 public:
  void Uint(std::uint32_t v, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Bytes(const std::vector<std::uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }
  void Frame(std::uint8_t scanMode, const std::uint8_t* status, const std::vector<std::uint8_t>& data) {
    Uint(static_cast<std::uint32_t>(data.size()), 2);
    Uint(scanMode, 1);
    out.insert(out.end(), status, status + dev::kFrameStatusBytes);
    Bytes(data);
  }
  std::vector<std::uint8_t> out;
};

}  // namespace fuzz
