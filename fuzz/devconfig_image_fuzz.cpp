// The configuration image as a frame or a QD file carries it: a decoded image
// re-encodes to an image that decodes to the same record.
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "device/DevConfig.h"
#include "device/DevConfigCodec.h"

namespace {

std::vector<std::uint8_t> Encode(const dev::DevConfig& cfg) {
  const int length = dev::EncodeDevConfig(cfg, nullptr);
  fuzz::Check(length > 0 && static_cast<std::size_t>(length) <= dev::kMaxImageSize, "encoded length");
  std::vector<std::uint8_t> image(static_cast<std::size_t>(length));
  fuzz::Check(dev::EncodeDevConfig(cfg, image.data()) == length, "both passes agree");
  return image;
}

std::unique_ptr<dev::DevConfig> Decode(const std::vector<std::uint8_t>& image) {
  auto cfg = std::make_unique<dev::DevConfig>();
  std::memset(cfg.get(), 0, sizeof *cfg);
  fuzz::Check(dev::DecodeDevConfig(image.data(), image.size(), cfg.get()) == static_cast<int>(sizeof *cfg),
              "an encoded image decodes");
  return cfg;
}

}  // namespace

// What the first decode keeps beyond the counts or past a name's 0 unit does
// not travel, so the fixed point is reached after one round trip: from then on
// images and records stay the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::ExactCopy in(data, size);
  const int probe = dev::DecodeDevConfig(in.data(), in.size, nullptr);
  auto cfg = std::make_unique<dev::DevConfig>();
  std::memset(cfg.get(), 0, sizeof *cfg);
  const int r = dev::DecodeDevConfig(in.data(), in.size, cfg.get());
  if (r <= 0) return 0;
  fuzz::Check(r == static_cast<int>(sizeof(dev::DevConfig)), "decode size");
  fuzz::Check(probe >= 0, "a decodable image has a head");

  const std::vector<std::uint8_t> first = Encode(*cfg);
  const auto once = Decode(first);
  const std::vector<std::uint8_t> second = Encode(*once);
  fuzz::Check(first == second, "re-encoding a decoded image gives the same image");
  const auto twice = Decode(second);
  fuzz::Check(std::memcmp(once.get(), twice.get(), sizeof *once) == 0, "round trip keeps the record");
  return 0;
}
