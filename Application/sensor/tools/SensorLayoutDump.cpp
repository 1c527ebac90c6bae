// Prints the sensors view layout of a scan-pattern file for a view size:
//   sensor-layout-dump <scan-pattern file> <width> <height>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "sensor/SensorViewDump.h"

// Checks the argument count and both sizes before it opens the file. Bad arguments end it with 2,
// a file that does not open with 1.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <scan-pattern file> <width> <height>\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const long width = std::strtol(argv[2], &end, 10);
  // Taken before the height's strtol moves end; "800x" stops at the x and fails here.
  const bool widthOk = *end == '\0';
  const long height = std::strtol(argv[3], &end, 10);
  // An empty argument parses as 0 and an overflowing one as the limit of long, so the range test
  // refuses both and keeps the 32-bit casts exact.
  if (!widthOk || *end != '\0' || width < 1 || height < 1 || width > 100000 || height > 100000) {
    std::fprintf(stderr, "width and height must be whole numbers from 1 to 100000\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string dump = sensor::DumpLayoutOfImage(image, static_cast<std::int32_t>(width),
                                                     static_cast<std::int32_t>(height));
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  return 0;
}
