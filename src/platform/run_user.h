// Whose rights the run works with. Root upgrading a user's directory reads
// and creates files there as that user, never with its own rights, so that
// nothing the user planted can make root read or hand over what the user
// could not reach; and the user it acts as cannot signal it.
#pragma once

#include "platform/file_ops.h"

namespace voskel {

// How long root's run in another user's directory may take at most, the
// wait for another run included, whatever that user plants or does: a sweep
// over many users' directories must not be held by any of them. The run
// bounds itself by it, the sweep ends a run that outlives it, and the help
// says it.
inline constexpr int kOthersRunSeconds = 60;

// When this process has every right (root) and the current directory belongs
// to another user, works from now on with that user's rights: their groups
// from the user database, their primary group, then the user, for every
// file it opens or makes. Where the system lets the owner of a process
// signal it (Linux), the process is not the user's to signal, stop or trace.
// `*another` tells whether it now acts as another. In a directory of its
// own, or without those rights, nothing changes. 0, or the code to stop with
// when the identity cannot be taken whole; nothing has been opened then.
int OsActAsDirectoryOwner(bool* another);

// Once the settings' file is open, and before anything is opened for
// writing: in a directory that users other than its owner may write, any of
// them may have put the settings there, so root works there with the rights
// of the owner of the settings' file (`source`, from the file opened), taken
// as OsActAsDirectoryOwner takes them; root's own file keeps root's rights,
// and in a user's directory, whose rights the run has already, a file of
// root's changes nothing. From then on, no file there but the acting
// user's is replaced (IsThirdUsersFile); `*forSettings` tells that the run
// is such a one. A user's own run, and a directory that only its owner may
// write, change nothing. 0, or the code to stop with when the identity
// cannot be taken whole; nothing has been written then.
int OsActAsSettingsOwner(const SourceAccess& source, bool* forSettings);

}  // namespace voskel
