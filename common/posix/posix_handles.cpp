// File handles on the POSIX platform layer: CreateFileA's three uses, reads, writes, flushes,
// closes and the type query. A handle is a file descriptor with one record: the name it was
// opened by, the way it was opened, the read-ahead, the new text and where it stands, and the
// first failure of any operation on it.
//
// Windows' share modes become locks: a reader holds a shared lock, a writer an exclusive one, and
// an open that meets the other kind fails with a sharing violation. A file opened for writing
// changes only at its close, and only when every operation on it succeeded: then its new text
// replaces it (posix_replace.h) or, where a new file would change what the user has, goes into it
// in place. A handle the program gives up after a failure is abandoned: the file keeps its text.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform.h"
#include "posix_errors.h"
#include "posix_names.h"
#include "posix_properties.h"
#include "posix_replace.h"

using namespace posix_layer;

namespace {

// How a handle was opened: to read a file, only to flush one, or to write one anew.
enum class Use { Read, Flush, Write };

struct Handle {
  Name* name = nullptr;
  Use use = Use::Read;
  std::string block;         // Read: what the disk gave and the program has not taken yet
  size_t taken = 0;          //   the part of block the program has taken
  uint64_t total = 0;        //   every byte the disk gave
  bool writable = false;     // Write: the old file, open and locked, may be written in place
  bool replaceable = false;  //   a new file may stand in for it, as far as is known yet
  Replacement replacement;   //   the new file, once begun, which the text goes into a block at a
  off_t replaced = 0;        //   time, and how much of it the new file holds
  std::string pending;       //   the rest: all of it, for a write in place
  bool failed = false;       // an operation on it failed: its close abandons it
  Failure failure;           //   the first such failure
};

std::map<int, Handle> Handles;

int Descriptor(FileHandle handle) { return static_cast<int>(handle); }

// The record of an open handle, with the file it works on noted for a failure's report; null for
// a handle the layer did not open.
Handle* Find(FileHandle handle) {
  auto found = Handles.find(Descriptor(handle));
  if (found == Handles.end()) {
    NoteFileInUse("");
    return nullptr;
  }
  NoteFileInUse(found->second.name->given);
  return &found->second;
}

// Marks the handle failed, keeping its first failure: its close abandons it.
void Abandon(Handle* handle) {
  if (!handle->failed) {
    handle->failed = true;
    handle->failure = LastFailure();
  }
}

// Takes a lock on the open descriptor (-1: none) without waiting: LOCK_SH while the file is read,
// LOCK_EX while it is rewritten. A lock another open holds is a sharing violation; a file system
// that keeps no locks lets the open go on without one. Returns the descriptor, or -1 with it
// closed and the failure recorded.
int Locked(int descriptor, int kind) {
  if (descriptor < 0 || flock(descriptor, kind | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
    return descriptor;
  }
  close(descriptor);
  Fail(ERROR_SHARING_VIOLATION_CODE, InUseReason);
  return -1;
}

// Opens the plain file of entry with flags, refusing anything else before it is opened (a device
// such as /dev/zero has no end, a named pipe would keep the open waiting) and a file over the size
// any settings file has. Returns -1 with the failure recorded.
int OpenPlainFile(const Entry& entry, int flags) {
  if (!S_ISREG(entry.status.st_mode)) {
    Fail(ERROR_ACCESS_DENIED_CODE, NotPlainFileReason);
    return -1;
  }
  struct stat opened {};
  int descriptor = OpenEntry(entry, flags, &opened);
  if (descriptor >= 0 && static_cast<uint64_t>(opened.st_size) > MaxSettingsFileSize) {
    Fail(FileTooLargeCode, TooLargeReason);
    close(descriptor);
    return -1;
  }
  return descriptor;
}

// Opens the file of name for reading under a shared lock. Returns -1 with the failure recorded.
int OpenToRead(const Name& name) {
  return Locked(MayUseFile(name) ? OpenPlainFile(name.file, O_RDONLY) : -1, LOCK_SH);
}

// Opens the file of name to write it anew, under the exclusive lock: the file the look found, or
// nothing, since a name swapped meanwhile is never written through. Windows refuses an existing
// file with the read-only attribute, without cutting it; the owner's write bit stands for that
// attribute here (the superuser could write anyway). The file is opened for reading and writing
// where the runner may, else for what the runner may, which decides which ways of writing are
// left. Returns -1 with the failure recorded.
int OpenToWrite(const Name& name, Handle* handle) {
  if (!MayUseFile(name)) {
    return -1;
  }
  const struct stat& status = name.file.status;
  if (S_ISDIR(status.st_mode) || IsReadOnly(status)) {
    Fail(ERROR_ACCESS_DENIED_CODE);
    return -1;
  }
  int descriptor = -1;
  for (int flags : {O_RDWR, O_RDONLY, O_WRONLY}) {
    descriptor = OpenPlainFile(name.file, flags);
    if (descriptor >= 0 || FailureErrno() != EACCES) {
      // A file with other names would lose them to a new file; one the runner cannot read may
      // have properties the runner cannot see.
      handle->replaceable = flags != O_WRONLY && status.st_nlink == 1;
      handle->writable = flags != O_RDONLY;
      break;
    }
  }
  return Locked(descriptor, LOCK_EX);
}

// Opens the entry itself (a link is not followed) only to flush it: Linux flushes a file through
// any descriptor of it, so it is opened for reading only, and takes no lock. Returns -1 with the
// failure recorded.
int OpenToFlush(const Name& name) {
  if (!MayUseItself(name)) {
    return -1;
  }
  if (!name.itself.exists) {
    errno = ENOENT;
    FailErrno();
    return -1;
  }
  return OpenPlainFile(name.itself, O_RDONLY);
}

// Moves the pending text into the new file that is to replace the handle's, made on first use,
// so that a long text is never held whole. Returns false with the failure recorded; where the
// folder refuses a new file, the handle is left to be written in place.
bool MovePendingText(Handle* handle) {
  Replacement* replacement = &handle->replacement;
  bool refused = false;
  if (replacement->descriptor < 0 &&
      !BeginReplacement(&handle->name->file, replacement, &refused)) {
    handle->replaceable = !refused;
    return false;
  }
  const std::string& text = handle->pending;
  if (!WriteAllAt(replacement->descriptor, text.data(), text.size(), handle->replaced)) {
    return false;
  }
  handle->replaced += static_cast<off_t>(text.size());
  handle->pending.clear();
  return true;
}

// Writes the new text of a handle opened to write: a replacement that takes the old file's owner,
// group, mode, ACL and extended attributes, or, where a new file cannot keep what the user has
// (the system refuses the runner one of those, or any new file in the folder), the write in place
// of the text, read back from the new file. Returns false with the failure recorded.
bool WriteNewText(int descriptor, Handle* handle) {
  Replacement* replacement = &handle->replacement;
  bool refused = false;
  bool replaced = handle->replaceable && MovePendingText(handle) &&
                  CommitReplacement(replacement, TakeOverProperties, descriptor, &refused);
  bool inPlace =
      !handle->replaceable || (refused && ReadAllAt(replacement->descriptor, &handle->pending,
                                                    static_cast<size_t>(handle->replaced)));
  DiscardReplacement(replacement);
  if (replaced || !inPlace) {
    return replaced;
  }
  if (!handle->writable) {
    errno = EACCES;
    return FailErrno();
  }
  return WriteInPlace(descriptor, handle->pending, handle->name->copiedTo);
}

}  // namespace

// Supports the three uses the programs make: reading an existing plain file, writing it anew
// (CREATE_ALWAYS on the file just read), and opening an existing plain file only to flush it.
// The first two keep the programs' share mode, "others may read": a writer lets others go on
// reading the old text, which it replaces only at close.
FileHandle OsCreateFile(const char* name, uint32_t access, uint32_t shareMode, uint32_t disposition,
                        uint32_t flags) {
  static_cast<void>(shareMode);
  static_cast<void>(flags);
  NoteFileInUse(name);
  Handle handle;
  handle.name = LookUpName(name);
  int descriptor = -1;
  if (access == GENERIC_READ_ACCESS && disposition == OPEN_EXISTING_DISPOSITION) {
    handle.use = Use::Read;
    descriptor = OpenToRead(*handle.name);
  } else if (access == GENERIC_WRITE_ACCESS && disposition == CREATE_ALWAYS_DISPOSITION) {
    handle.use = Use::Write;
    descriptor = OpenToWrite(*handle.name, &handle);
  } else if (access == GENERIC_WRITE_ACCESS && disposition == OPEN_EXISTING_DISPOSITION) {
    handle.use = Use::Flush;
    descriptor = OpenToFlush(*handle.name);
  } else {
    Fail(ERROR_INVALID_PARAMETER_CODE);
  }
  if (descriptor < 0) {
    PublishFailure();
    return InvalidFileHandle;
  }
  Handles[descriptor] = std::move(handle);
  return descriptor;
}

// Every handle the layer opens is of a plain file: only a failed query says otherwise.
uint32_t OsGetFileType(FileHandle handle) {
  Handle* record = Find(handle);
  struct stat status {};
  if (fstat(Descriptor(handle), &status) == 0) {
    return FILE_TYPE_DISK_VALUE;
  }
  FailErrno();
  if (record != nullptr) {
    Abandon(record);
  }
  PublishFailure();
  return FILE_TYPE_UNKNOWN_VALUE;
}

// As one read() call: it may deliver fewer bytes than asked for, and 0 at the end of the file.
// The file is taken from the disk a block at a time, whatever pieces the program asks for, and no
// further than the size any settings file has, though it grow while it is read.
bool OsReadFile(FileHandle handle, void* buffer, uint32_t size, uint32_t* bytesRead) {
  *bytesRead = 0;
  Handle* record = Find(handle);
  if (record == nullptr || record->use != Use::Read) {
    Fail(ERROR_INVALID_HANDLE_CODE);
    return PublishFailure();
  }
  if (record->taken == record->block.size()) {
    record->block.resize(BlockSize);
    ssize_t count = ReadRetrying(Descriptor(handle), record->block.data(), BlockSize);
    record->block.resize(count > 0 ? static_cast<size_t>(count) : 0);
    record->taken = 0;
    if (count < 0) {
      FailRead();
      Abandon(record);
      return PublishFailure();
    }
    record->total += static_cast<uint64_t>(count);
    if (record->total > MaxSettingsFileSize) {
      Fail(FileTooLargeCode, TooLargeReason);
      Abandon(record);
      return PublishFailure();
    }
  }
  size_t count = std::min<size_t>(size, record->block.size() - record->taken);
  std::memcpy(buffer, record->block.data() + record->taken, count);
  record->taken += count;
  *bytesRead = static_cast<uint32_t>(count);
  return true;
}

// As WriteFile on a disk file, every byte is taken. A text that a new file is to hold goes into
// it a block at a time; a failure there abandons the handle, and its close reports it.
bool OsWriteFile(FileHandle handle, const void* buffer, uint32_t size, uint32_t* bytesWritten) {
  *bytesWritten = 0;
  Handle* record = Find(handle);
  if (record == nullptr || record->use != Use::Write) {
    Fail(ERROR_INVALID_HANDLE_CODE);
    return PublishFailure();
  }
  record->pending.append(static_cast<const char*>(buffer), size);
  *bytesWritten = size;
  if (record->replaceable && !record->failed && record->pending.size() >= BlockSize &&
      !MovePendingText(record) && record->replaceable) {
    Abandon(record);
  }
  return true;
}

// A file being written reaches the disk at its close, which flushes it (and renames a
// replacement into place), and a copy the run made was on disk, with its folder, before the copy
// returned: a flush has nothing to add to either, and a second fsync would only cost time. Any
// other file is flushed at once; a file system that cannot flush (EINVAL) holds nothing to flush.
bool OsFlushFileBuffers(FileHandle handle) {
  Handle* record = Find(handle);
  if (record != nullptr && (record->use == Use::Write || record->name->madeByRun)) {
    return true;
  }
  if (fsync(Descriptor(handle)) == 0 || errno == EINVAL) {
    return true;
  }
  FailErrno();
  if (record != nullptr) {
    Abandon(record);
  }
  return PublishFailure();
}

// A handle on which an operation failed is abandoned: its new file goes, and the old file stays
// as it was.
bool OsCloseHandle(FileHandle handle) {
  Handle* record = Find(handle);
  int descriptor = Descriptor(handle);
  if (record == nullptr) {
    return CloseDescriptor(descriptor) || PublishFailure();
  }
  Handle closing = std::move(*record);
  Handles.erase(descriptor);
  bool done = true;
  if (closing.use == Use::Write) {
    done = closing.failed ? FailAgain(closing.failure) : WriteNewText(descriptor, &closing);
    DiscardReplacement(&closing.replacement);
  }
  if (!done) {
    close(descriptor);
    return PublishFailure();
  }
  return CloseDescriptor(descriptor) || PublishFailure();
}
