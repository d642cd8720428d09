// What the target system allows, where the code above the platform must
// fit it: how much of a file one read brings in at most (the text line
// reader holds one such block, kReadBlockSize) and where that block starts
// (kReadBlockAlignment: on a cache line where the scans load 16 bytes or
// more at a time, so that the loads of a long run, which goes on from the
// start of each block, never straddle two lines), whether names have DOS's
// short form (kShortNamesOnly), how much of a run's output is kept for its
// line among several directories (kChildOutputSize), whether a run takes
// one directory at most (kOneDirectoryARun), whether users share the files,
// with owners, modes, links, locks and sealed files (kFilesSharedByUsers),
// and whether a run may work in another user's directory with rights of its
// own, to be bounded against that user (kRunsInOthersDirectories). The DOS
// program has a single 64 KiB segment for its code, data and stack.
//
// Each system's folder answers in its own platform_limits.h, which the
// build finds on the include path of the platform it picked.
#pragma once

#include "platform_limits.h"
