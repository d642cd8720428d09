// The settings record: every setting of the product, laid out byte for byte
// as the version-2 file "voskel2.cfg", which is exactly one such record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textin/short_text.h"

namespace voskel {

// A 16-bit number, least significant byte first whatever the host's order.
struct Le16 {
  std::uint8_t bytes[2];
};

// Field names carry the version-1 line each one comes from. Arrays are
// numbered from 1 in the file's description and from 0 here.
struct SettingsRecord {
  ShortText Text09;
  Le16 Number03;
  Le16 Number04;
  Le16 Number05;
  Le16 Number06;
  std::uint8_t Byte07;
  std::uint8_t Byte08;
  ShortText Text01;
  ShortText Text02;
  ShortText Text20;
  ShortText Text21;
  ShortText Text24;
  ShortText Text25;
  ShortText Text26;
  ShortText Text27;
  ShortText Text63;
  Le16 Number16;
  Le16 Number17;
  std::uint8_t Byte18;
  std::uint8_t Byte19;
  std::uint8_t Byte22;
  std::uint8_t Byte23;
  std::uint8_t ExtraByte;  // no version-1 line feeds it
  ShortText TextList[6];
  ShortText SlotText[5];
  // The record keeps the slots array by array, and SlotNumber1 before
  // SlotFlag, although the version-1 file has the flag line first.
  Le16 SlotNumber1[5];
  std::uint8_t SlotFlag[5];
  Le16 SlotNumber2[5];
  Le16 SlotNumber3[5];
  std::uint8_t SlotByte1[5];
  std::uint8_t SlotByte2[5];
  std::uint8_t NewFlag1;  // new in version 2
  std::uint8_t NewFlag2;  // new in version 2
};

inline constexpr std::size_t kSettingsRecordSize = 5442;

static_assert(sizeof(Le16) == 2);
static_assert(alignof(SettingsRecord) == 1, "the record is packed: no alignment gaps");
static_assert(sizeof(SettingsRecord) == kSettingsRecordSize);
static_assert(offsetof(SettingsRecord, Text09) == 0);
static_assert(offsetof(SettingsRecord, Number03) == 256);
static_assert(offsetof(SettingsRecord, Number04) == 258);
static_assert(offsetof(SettingsRecord, Number05) == 260);
static_assert(offsetof(SettingsRecord, Number06) == 262);
static_assert(offsetof(SettingsRecord, Byte07) == 264);
static_assert(offsetof(SettingsRecord, Byte08) == 265);
static_assert(offsetof(SettingsRecord, Text01) == 266);
static_assert(offsetof(SettingsRecord, Text02) == 522);
static_assert(offsetof(SettingsRecord, Text20) == 778);
static_assert(offsetof(SettingsRecord, Text21) == 1034);
static_assert(offsetof(SettingsRecord, Text24) == 1290);
static_assert(offsetof(SettingsRecord, Text25) == 1546);
static_assert(offsetof(SettingsRecord, Text26) == 1802);
static_assert(offsetof(SettingsRecord, Text27) == 2058);
static_assert(offsetof(SettingsRecord, Text63) == 2314);
static_assert(offsetof(SettingsRecord, Number16) == 2570);
static_assert(offsetof(SettingsRecord, Number17) == 2572);
static_assert(offsetof(SettingsRecord, Byte18) == 2574);
static_assert(offsetof(SettingsRecord, Byte19) == 2575);
static_assert(offsetof(SettingsRecord, Byte22) == 2576);
static_assert(offsetof(SettingsRecord, Byte23) == 2577);
static_assert(offsetof(SettingsRecord, ExtraByte) == 2578);
static_assert(offsetof(SettingsRecord, TextList) == 2579);
static_assert(offsetof(SettingsRecord, SlotText) == 4115);
static_assert(offsetof(SettingsRecord, SlotNumber1) == 5395);
static_assert(offsetof(SettingsRecord, SlotFlag) == 5405);
static_assert(offsetof(SettingsRecord, SlotNumber2) == 5410);
static_assert(offsetof(SettingsRecord, SlotNumber3) == 5420);
static_assert(offsetof(SettingsRecord, SlotByte1) == 5430);
static_assert(offsetof(SettingsRecord, SlotByte2) == 5435);
static_assert(offsetof(SettingsRecord, NewFlag1) == 5440);
static_assert(offsetof(SettingsRecord, NewFlag2) == 5441);

// Narrowing of a 32-bit number read from version 1 into its stored forms.
constexpr Le16 Low16(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  return Le16{{static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>((bits >> 8) & 0xFF)}};
}
constexpr std::uint8_t Low8(std::int32_t value) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFF);
}
// A flag is set when the low 16 bits are not all zero, so 65536 gives 0.
constexpr std::uint8_t FlagFrom(std::int32_t value) {
  return (static_cast<std::uint32_t>(value) & 0xFFFF) != 0 ? 1 : 0;
}
constexpr std::uint16_t ValueOf(Le16 n) {
  return static_cast<std::uint16_t>(n.bytes[0] | (n.bytes[1] << 8));
}

// Turns the settings as read into the record as it is written: ExtraByte
// zero and both version-2 flags set. In place, as the DOS program has no
// room for a second record.
void MakeOutputRecord(SettingsRecord& settings);

}  // namespace voskel
