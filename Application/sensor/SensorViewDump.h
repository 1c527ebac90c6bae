// A plain-text account of a sensors view's layout, the same on every build:
// caption, status, layout values, each drawn side's rectangle, its first and
// last cell and its board labels. For checking layouts against files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sensor/SensorView.h"

namespace sensor {

std::string DumpLayout(const SensorView& view);

// Loads `image` without device information into a view of the given size
// and dumps it.
std::string DumpLayoutOfImage(const std::vector<std::uint8_t>& image, std::int32_t width, std::int32_t height);

}  // namespace sensor
