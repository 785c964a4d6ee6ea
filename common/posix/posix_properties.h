// File properties on the POSIX platform layer: Windows' attributes as permission bits, and what a
// new file takes from the one it stands in for.
#pragma once

#include <sys/stat.h>

#include "posix_names.h"

namespace posix_layer {

// Gives a new file every property of model, the open file it replaces: its owner, group, extended
// attributes (its ACL among them) and permission bits. Returns false with the failure recorded and
// *refused telling whether the system refused the runner one (a write in place keeps those).
bool TakeOverProperties(int model, int descriptor, bool* refused);

// Gives a copy what CopyFileA gives, and nothing more: the source's permission bits without set-ID
// and sticky bits; its group and ACL where the runner can give that group, else no group or other
// permission and no ACL; its last-write time. Returns false with the failure recorded.
bool GiveCopyProperties(int source, int descriptor, bool* refused);

// Drops the ACL a new file got from its folder's default. Returns false with the failure recorded.
bool DropAcl(int descriptor);

// What Windows calls the read-only attribute: the owner may not write.
bool IsReadOnly(const struct stat& status);

}  // namespace posix_layer
