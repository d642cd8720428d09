// Number tokens and what they must give, shared by the tests of the pure
// token parser and of ReadNumber, which finds the same tokens in a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voskel::testing {

struct NumberCase {
  std::string token;
  bool valid;
  std::int32_t value;  // 0 when not valid
};

inline std::vector<NumberCase> NumberCases() {
  return {
      // Plain decimal and hexadecimal numbers with their signs.
      {"42", true, 42},
      {"+42", true, 42},
      {"-0", true, 0},
      {"0", true, 0},
      {"$1f", true, 31},
      {"$1F", true, 31},
      {"-$10", true, -16},
      {"+$10", true, 16},
      {"-$0", true, 0},
      {"007", true, 7},
      // Bytes that are no digit of the chosen base, or no digit at all.
      {"42abc", false, 0},
      {"--5", false, 0},
      {"+-5", false, 0},
      {"-+5", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {"$", false, 0},
      {"-$", false, 0},
      {"+$", false, 0},
      {"$G", false, 0},
      {"$1G", false, 0},
      {"$$1", false, 0},
      {"$-5", false, 0},
      {"1$", false, 0},
      {"5-", false, 0},
      {"1.5", false, 0},
      {"1,000", false, 0},
      {"0x1f", false, 0},
      {"1e3", false, 0},
      {"abc", false, 0},
      {"4\x7f", false, 0},
      {"4\xb2", false, 0},
      {"\xff", false, 0},
      // The decimal range.
      {"2147483647", true, 2147483647},
      {"+2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"-2147483647", true, -2147483647},
      {"2147483648", false, 0},
      {"+2147483648", false, 0},
      {"-2147483649", false, 0},
      {"4294967296", false, 0},
      {"4294967338", false, 0},  // would wrap round to 42 in 32 bits
      {"99999999999999999999", false, 0},
      {"00000000000000000000002147483647", true, 2147483647},
      // Hexadecimal: 32 bits of pattern, leading zeros free.
      {"$FFFFFFFF", true, -1},
      {"$ffffffff", true, -1},
      {"$0FFFFFFFF", true, -1},
      {"$000000000FFFFFFFF", true, -1},
      {"$80000000", true, INT32_MIN},
      {"$7FFFFFFF", true, 2147483647},
      {"-$80000000", true, INT32_MIN},
      {"-$FFFFFFFF", true, 1},
      {"-$1", true, -1},
      {"$100000000", false, 0},
      {"$1FFFFFFFF", false, 0},
      {"$FFFFFFFF0", false, 0},
      // Exactly 32 bytes.
      {"-$00000000000000000000007FFFFFFF", true, -2147483647},
      {"+0000000000000000000000000000042", true, 42},
  };
}

}  // namespace voskel::testing
