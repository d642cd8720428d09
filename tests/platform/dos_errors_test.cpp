// The errno values a file operation can meet, and the DOS code each becomes.
#include "platform/posix/errno_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/dos_errors.h"

namespace voskel {
namespace {

struct Mapping {
  int errnoValue;
  int code;
};

constexpr Mapping kMappings[] = {
    {ENOENT, 2},        {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},   {EMFILE, 4},
    {ENFILE, 4},        {EACCES, 5},  {EPERM, 5},        {EISDIR, 5},  {EEXIST, 5},
    {EBUSY, 5},         {ETXTBSY, 5}, {ENOSPC, 101},     {EDQUOT, 101}, {EFBIG, 101},
    {EROFS, 150},       {ENXIO, 152}, {ENODEV, 152},     {ENOMEDIUM, 152}, {EIO, 162},
    {EINVAL, 162},      {EBADF, 162}, {ESTALE, 162},     {0, 162},     {-1, 162},
    {1 << 20, 162},
};

TEST(DosCodeFromErrno, MapsEachKnownValueAndGeneralFailureOtherwise) {
  for (const Mapping& m : kMappings) {
    EXPECT_EQ(DosCodeFromErrno(m.errnoValue), m.code) << "errno " << m.errnoValue;
  }
}

TEST(DosCodeFromErrno, NeverSaysSuccess) {
  for (int e = -5; e < 200; ++e) EXPECT_NE(DosCodeFromErrno(e), 0) << "errno " << e;
}

}  // namespace
}  // namespace voskel
