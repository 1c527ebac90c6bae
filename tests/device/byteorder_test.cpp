/*
 * Checks that the 16-bit and 32-bit helpers store the low byte first and read the same value back
 * at odd buffer offsets.
 */
#include "device/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>

TEST(ByteOrder, LittleEndianRoundTripAtAnyAlignment) {
  std::array<std::uint8_t, 9> buf{};
  dev::StoreU32(buf.data() + 1, 0x12345678u);
  EXPECT_EQ((std::array<std::uint8_t, 4>{buf[1], buf[2], buf[3], buf[4]}),
            (std::array<std::uint8_t, 4>{0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(dev::LoadU32(buf.data() + 1), 0x12345678u);
  dev::StoreI16(buf.data() + 5, -2);
  EXPECT_EQ(buf[5], 0xFE);
  EXPECT_EQ(buf[6], 0xFF);
  EXPECT_EQ(dev::LoadI16(buf.data() + 5), -2);
  // The bytes FE FF read unsigned give 65534, not -2.
  EXPECT_EQ(dev::LoadU16(buf.data() + 5), 0xFFFEu);
}
