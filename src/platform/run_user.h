// Whose rights the run works with. Root upgrading a user's directory reads
// and creates files there as that user, never with its own rights, so that
// nothing the user planted can make root read or hand over what the user
// could not reach.
#pragma once

namespace voskel {

// When this process has every right (root) and the current directory belongs
// to another user, takes that user's identity for good: their groups from the
// user database, their primary group, then the user. In a directory of its
// own, or without those rights, nothing changes. 0, or the code to stop with
// when the identity cannot be taken whole; nothing has been opened then.
int OsActAsDirectoryOwner();

}  // namespace voskel
