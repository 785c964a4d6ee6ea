// The two ways the POSIX platform layer puts new text under a name, and nothing between: a
// replacement, a new file beside the old one, written, flushed, given its properties, renamed over
// the old name and the folder flushed, so that a kill, a crash or a power cut at any moment leaves
// the old text or the new one, whole; and a write in place, for a file a new one cannot stand in
// for, where the room comes first and the old bytes go only once the new ones are sure to fit.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "posix_names.h"

namespace posix_layer {

// Files are read, written and copied in blocks of this size, whatever pieces the program asks for.
constexpr size_t BlockSize = size_t{64} * 1024;

// Whether new files are first made without a name (O_TMPFILE), so that a run that dies leaves
// nothing behind; where the file system has none, they get a temporary name. Tests turn it off to
// take the second road on any file system.
extern bool UseUnnamedFiles;

// The suffix of a temporary name, after the name of the file it is to replace.
constexpr const char* UnfinishedSuffix = ".unfinished-";

// A new file being written beside the entry it is to replace.
struct Replacement {
  Entry* target = nullptr;
  int descriptor = -1;    // the new file, open for reading and writing
  std::string temporary;  // its temporary name; empty while it has none
};

// Gives the new file (descriptor) its properties from the file open as from. Returns false with
// the failure recorded and *refused set when the system refused the runner one of them.
using GiveProperties = bool (*)(int from, int descriptor, bool* refused);

// Makes a new, empty file beside target, in its folder, private to the runner (mode 0600, no ACL
// from the folder's default) until it is complete. Returns false with the failure recorded,
// *refused set when the folder lets the runner make no new file, and what was made left for
// DiscardReplacement.
bool BeginReplacement(Entry* target, Replacement* replacement, bool* refused);

// Flushes the new file, gives it its properties, renames it over the target and flushes the
// folder; the target's record then has the new file's status. Returns false with the failure
// recorded (and *refused as give sets it) and the target as it was, unless only the folder's flush
// failed: the failure then says that the new text is in place. A new file that failed is left for
// DiscardReplacement, open where the rename was not reached.
bool CommitReplacement(Replacement* replacement, GiveProperties give, int from, bool* refused);

// Closes and removes what is left of the new file; the target stays as it was.
void DiscardReplacement(Replacement* replacement);

// pwrite() of all size bytes at offset, over as many calls as it takes. Returns false with the
// failure recorded (a write that stores nothing: a full disk).
bool WriteAllAt(int descriptor, const char* bytes, size_t size, off_t offset);

// pread() of exactly size bytes from the start into *bytes. Returns false with the failure
// recorded (a file shorter than size: an I/O error).
bool ReadAllAt(int descriptor, std::string* bytes, size_t size);

// Writes text in place of the old bytes of the plain file open as descriptor, with the signals
// that would end the run held back until it is whole. A failure midway puts the old text back;
// where it cannot, the failure says where the old text is: in the file named oldTextIn, when that
// is not empty. Returns false with the failure recorded.
bool WriteInPlace(int descriptor, const std::string& text, const std::string& oldTextIn);

}  // namespace posix_layer
