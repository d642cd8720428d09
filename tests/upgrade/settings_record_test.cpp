// The version-2 record byte for byte: a record with every field set to a
// value of its own must give exactly the bytes the file layout prescribes.
#include "upgrade/settings_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace voskel {
namespace {

// The expected file, written from the layout's offsets, independent of the struct.
struct ExpectedFile {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(5442, 0);

  void Text(std::size_t offset, const std::string& text) {
    bytes[offset] = static_cast<std::uint8_t>(text.size());
    std::memcpy(bytes.data() + offset + 1, text.data(), text.size());
  }
  void Word(std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  void Byte(std::size_t offset, std::uint8_t value) { bytes[offset] = value; }
};

void SetText(ShortText& field, const std::string& text) {
  field.length = static_cast<std::uint8_t>(text.size());
  std::memcpy(field.chars, text.data(), text.size());
}

std::string Numbered(const char* stem, int n) { return std::string(stem) + std::to_string(n); }

TEST(SettingsRecord, FilledRecordGivesTheExactFile) {
  SettingsRecord s{};
  ExpectedFile e;

  SetText(s.Text09, "nine");                     e.Text(0, "nine");
  s.Number03 = Low16(0x0301);                    e.Word(256, 0x0301);
  s.Number04 = Low16(0x0402);                    e.Word(258, 0x0402);
  s.Number05 = Low16(0x0503);                    e.Word(260, 0x0503);
  s.Number06 = Low16(-2);                        e.Word(262, 0xFFFE);
  s.Byte07 = 7;                                  e.Byte(264, 7);
  s.Byte08 = 8;                                  e.Byte(265, 8);
  SetText(s.Text01, "one");                      e.Text(266, "one");
  SetText(s.Text02, std::string(255, 'b'));      e.Text(522, std::string(255, 'b'));
  SetText(s.Text20, "twenty");                   e.Text(778, "twenty");
  SetText(s.Text21, "");                         e.Text(1034, "");
  SetText(s.Text24, "24");                       e.Text(1290, "24");
  SetText(s.Text25, "25 ");                      e.Text(1546, "25 ");
  SetText(s.Text26, "\t26");                     e.Text(1802, "\t26");
  SetText(s.Text27, std::string("2\0" "7", 3));  e.Text(2058, std::string("2\0" "7", 3));
  SetText(s.Text63, "sixty-three");              e.Text(2314, "sixty-three");
  s.Number16 = Low16(0x1016);                    e.Word(2570, 0x1016);
  s.Number17 = Low16(0x1117);                    e.Word(2572, 0x1117);
  s.Byte18 = 18;                                 e.Byte(2574, 18);
  s.Byte19 = 19;                                 e.Byte(2575, 19);
  s.Byte22 = 22;                                 e.Byte(2576, 22);
  s.Byte23 = 23;                                 e.Byte(2577, 23);
  s.ExtraByte = 0x55;                            // not assigned by the upgrade: written as 0
  for (int i = 0; i < 6; ++i) {
    SetText(s.TextList[i], Numbered("list", i + 1));
    e.Text(2579 + 256 * i, Numbered("list", i + 1));
  }
  for (int k = 0; k < 5; ++k) {
    SetText(s.SlotText[k], Numbered("slot", k + 1));
    e.Text(4115 + 256 * k, Numbered("slot", k + 1));
    s.SlotNumber1[k] = Low16(0x5100 + k);        e.Word(5395 + 2 * k, static_cast<std::uint16_t>(0x5100 + k));
    s.SlotFlag[k] = static_cast<std::uint8_t>(k % 2);  e.Byte(5405 + k, static_cast<std::uint8_t>(k % 2));
    s.SlotNumber2[k] = Low16(0x5200 + k);        e.Word(5410 + 2 * k, static_cast<std::uint16_t>(0x5200 + k));
    s.SlotNumber3[k] = Low16(0x5300 + k);        e.Word(5420 + 2 * k, static_cast<std::uint16_t>(0x5300 + k));
    s.SlotByte1[k] = static_cast<std::uint8_t>(0x60 + k);  e.Byte(5430 + k, static_cast<std::uint8_t>(0x60 + k));
    s.SlotByte2[k] = static_cast<std::uint8_t>(0x70 + k);  e.Byte(5435 + k, static_cast<std::uint8_t>(0x70 + k));
  }
  s.NewFlag1 = 0;                                e.Byte(5440, 1);
  s.NewFlag2 = 0;                                e.Byte(5441, 1);

  // Whatever the record held before must not survive.
  SettingsRecord out;
  std::memset(static_cast<void*>(&out), 0xAA, sizeof out);
  MakeOutputRecord(s, out);
  ASSERT_EQ(sizeof out, e.bytes.size());
  const auto* actual = reinterpret_cast<const std::uint8_t*>(&out);
  for (std::size_t i = 0; i < e.bytes.size(); ++i) {
    ASSERT_EQ(actual[i], e.bytes[i]) << "first difference at byte " << i;
  }
}

TEST(SettingsRecord, EmptyRecordHasOnlyTheTwoNewFlags) {
  const SettingsRecord empty{};
  SettingsRecord out;
  MakeOutputRecord(empty, out);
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
