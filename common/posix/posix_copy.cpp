// CopyFileA on the POSIX platform layer, which makes the backup: the source, open under its shared
// lock, is copied into a new file beside the destination, private until complete, which replaces
// the destination whole only once it is complete and on disk (posix_replace.h). A copy that fails
// midway, or a run that is stopped, leaves the destination as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform.h"
#include "posix_errors.h"
#include "posix_names.h"
#include "posix_properties.h"
#include "posix_replace.h"

using namespace posix_layer;

namespace {

// Whether a copy may replace the entry: not when it is the source itself, a read-only file
// (CopyFileA refuses to overwrite one) or a directory, or, with failIfExists, anything that
// exists. A symbolic link is replaced, never followed. Returns false with the failure recorded.
bool CopyMayReplace(const Entry& destination, const struct stat& source, bool failIfExists) {
  if (!destination.exists) {
    return true;
  }
  const struct stat& existing = destination.status;
  if (failIfExists) {
    return Fail(ERROR_FILE_EXISTS_CODE);
  }
  if (IsSameFile(existing, source)) {
    return Fail(ERROR_SHARING_VIOLATION_CODE);
  }
  if (S_ISDIR(existing.st_mode) || (S_ISREG(existing.st_mode) && IsReadOnly(existing))) {
    return Fail(ERROR_ACCESS_DENIED_CODE);
  }
  return true;
}

// Copies source from *offset to its end, or to end when that is not -1, into destination at the
// same places, and moves *offset past what it copied; no further than the size any settings file
// has, though the source grow while it is copied. Returns false with the failure recorded.
bool CopyRange(int source, int destination, off_t* offset, off_t end) {
  static char buffer[BlockSize];
  while (end < 0 || *offset < end) {
    size_t wanted =
        end < 0 ? BlockSize : static_cast<size_t>(std::min<off_t>(end - *offset, BlockSize));
    ssize_t count = pread(source, buffer, wanted, *offset);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return FailRead();
    }
    if (count == 0) {
      return true;
    }
    if (!WriteAllAt(destination, buffer, static_cast<size_t>(count), *offset)) {
      return false;
    }
    *offset += count;
    if (static_cast<uint64_t>(*offset) > MaxSettingsFileSize) {
      return Fail(FileTooLargeCode, TooLargeReason);
    }
  }
  return true;
}

// Copies every byte of source into destination. A sparse file (fewer blocks than its size needs)
// keeps its holes, as cp --sparse=auto does: only its data is copied, and the copy gets the
// source's length. Returns false with the failure recorded.
bool CopyBytes(int source, int destination, const struct stat& status) {
  constexpr off_t BlockUnit = 512;
  off_t offset = 0;
  if (status.st_size == 0 || status.st_blocks * BlockUnit >= status.st_size) {
    return CopyRange(source, destination, &offset, -1);
  }
  for (;;) {
    off_t data = lseek(source, offset, SEEK_DATA);
    off_t hole = data < 0 ? -1 : lseek(source, data, SEEK_HOLE);
    if (data < 0 && errno == ENXIO) {
      break;  // only a hole is left
    }
    if (hole < 0) {
      // The file system cannot tell holes: the rest is copied as data.
      return CopyRange(source, destination, &offset, -1);
    }
    offset = data;
    if (!CopyRange(source, destination, &offset, hole)) {
      return false;
    }
    if (offset < hole) {
      break;  // the file ended early
    }
  }
  return ftruncate(destination, std::max(offset, status.st_size)) == 0 || FailErrno();
}

// The copy of the open source. Returns false with the failure recorded.
bool CopyFromOpenSource(int source, Name* destination, bool failIfExists) {
  struct stat status {};
  if (fstat(source, &status) != 0) {
    return FailErrno();
  }
  Replacement copy;
  bool refused = false;
  bool copied = MayUseItself(*destination) &&
                CopyMayReplace(destination->itself, status, failIfExists) &&
                BeginReplacement(&destination->itself, &copy, &refused) &&
                CopyBytes(source, copy.descriptor, status) &&
                CommitReplacement(&copy, GiveCopyProperties, source, &refused);
  DiscardReplacement(&copy);
  if (!copied) {
    return false;
  }
  destination->madeByRun = true;
  TakeItselfAsFile(destination);
  return true;
}

}  // namespace

// The source is opened as the programs open a file to read it.
bool OsCopyFile(const char* existingName, const char* newName, bool failIfExists) {
  FileHandle source = OsCreateFile(existingName, GENERIC_READ_ACCESS, FILE_SHARE_READ_MODE,
                                   OPEN_EXISTING_DISPOSITION, FILE_ATTRIBUTE_NORMAL_VALUE);
  if (source == InvalidFileHandle) {
    return false;
  }
  NoteFileInUse(newName);
  bool copied = CopyFromOpenSource(static_cast<int>(source), LookUpName(newName), failIfExists);
  // The copy's failure is the one to report, whatever the close of the source records.
  Failure failure = LastFailure();  // NOLINT(performance-unnecessary-copy-initialization)
  OsCloseHandle(source);
  if (!copied) {
    FailAgain(failure);
    return PublishFailure();
  }
  LookUpName(existingName)->copiedTo = newName;
  return true;
}
