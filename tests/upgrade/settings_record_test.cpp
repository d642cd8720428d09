// The output record and the narrowing of numbers into its fields.
#include "upgrade/settings_record.h"

#include <gtest/gtest.h>


namespace voskel {
namespace {

// Where each field lies in the file is pinned by the record's static_asserts
// and, independently, by the layout the end-to-end tests read the output with
// (tests/lib/v2_record.py). Here: what the output record holds besides the
// settings copied into it.
TEST(SettingsRecord, OutputHasOnlyTheTwoNewFlagsOverAnEmptyRecord) {
  SettingsRecord out{};
  // Not assigned by the upgrade: written as 0.
  out.ExtraByte = 0x55;
  MakeOutputRecord(out);
  ASSERT_EQ(sizeof out, 5442u);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&out);
  for (std::size_t i = 0; i < 5440; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  EXPECT_EQ(bytes[5440], 1);
  EXPECT_EQ(bytes[5441], 1);
}

TEST(Narrowing, KeepsTheLowBits) {
  struct Case {
    std::int32_t value;
    std::uint8_t low, high, byte, flag;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {1, 1, 0, 1, 1},
      {-1, 255, 255, 255, 1},
      {255, 255, 0, 255, 1},
      {300, 44, 1, 44, 1},
      {65535, 255, 255, 255, 1},
      {65536, 0, 0, 0, 0},  // no bit in the low 16, so the flag is clear
      {65537, 1, 0, 1, 1},
      {-32768, 0, 128, 0, 1},
      {2147483647, 255, 255, 255, 1},
      {-2147483647 - 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const Le16 word = Low16(c.value);
    EXPECT_EQ(word.bytes[0], c.low) << c.value;
    EXPECT_EQ(word.bytes[1], c.high) << c.value;
    EXPECT_EQ(ValueOf(word), c.low | (c.high << 8)) << c.value;
    EXPECT_EQ(Low8(c.value), c.byte) << c.value;
    EXPECT_EQ(FlagFrom(c.value), c.flag) << c.value;
  }
}

}  // namespace
}  // namespace voskel
