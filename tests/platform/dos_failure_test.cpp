// How the DOS program turns a failed DOS call into its code. The function is
// pure, so it is tested here, on the host; DOSBox cannot make a critical
// error (a write-protected disk, a drive not ready) for the end-to-end tests.
#include "platform/dos/error_codes.h"

#include <gtest/gtest.h>

namespace voskel {
namespace {

TEST(DosCodeOfFailure, DosCodesStandAsTheyAre) {
  for (const int code : {2, 3, 4, 5, 6, 12, 15, 32, 80}) {
    EXPECT_EQ(DosCodeOfFailure(static_cast<std::uint16_t>(code), 0), code);
  }
}

TEST(DosCodeOfFailure, CriticalErrorIs150PlusTheDevicesNumber) {
  // The handler keeps the device's number + 1; the call itself says 83.
  struct Case {
    std::uint16_t kept;
    int code;
  };
  for (const Case c : {Case{1, 150}, Case{3, 152}, Case{13, 162}, Case{32, 181}, Case{200, 181}}) {
    EXPECT_EQ(DosCodeOfFailure(83, c.kept), c.code) << "kept " << c.kept;
  }
}

TEST(DosCodeOfFailure, NeverSaysSuccess) { EXPECT_NE(DosCodeOfFailure(0, 0), 0); }

}  // namespace
}  // namespace voskel
