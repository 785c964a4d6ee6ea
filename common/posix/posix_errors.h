// Errors on the POSIX platform layer: its one way of recording a failure, every reason the
// report's second line can give, and the descriptor operations the layer shares. A function of
// the layer that can fail returns false (or -1) with the failure recorded, and nothing else; only
// the Os* functions publish it as the last error, and only the end of the run writes its reason.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace posix_layer {

// ---- The reasons the report's second line gives besides the system's own ---------------------

constexpr const char* ForeignLinkReason = "a link owned by another user";
constexpr const char* SharedHardLinkReason = "a file with other links in a folder others can write";
constexpr const char* ReplacedReason = "replaced by another program since it was read";
constexpr const char* InUseReason = "in use by another program";
constexpr const char* NotPlainFileReason = "not a plain file";
constexpr const char* TooLargeReason = "too large for a settings file (over 256 MiB)";
// After the rename, the folder flush failed.
constexpr const char* NotYetOnDiskReason = "the new text is in place but may not be on disk yet";
// Added to the system's reason when a write in place failed after its first changed byte.
constexpr const char* OldTextInBackupReason = "; the old text is in ";
constexpr const char* FileMayBeCutReason = "; the file may be cut short";

// The largest settings file the layer copies or reads: far more than any real one holds, so that
// a planted file cannot make a run fill the disk or the memory.
constexpr uint64_t MaxSettingsFileSize = uint64_t{256} * 1024 * 1024;
// The Win32 code of a file over that size (ERROR_FILE_TOO_LARGE).
constexpr uint32_t FileTooLargeCode = 223;

// ---- Recording failures ----------------------------------------------------------------------

struct Failure {
  uint32_t code = 0;   // the Win32 code
  int error = 0;       // errno; 0 for a failure of the layer's own
  std::string file;    // the file it concerns
  std::string reason;  // what the report names as the reason
};

// Each of these records a failure and returns false. Fail: one of the layer's own, with the
// reason its report names (nullptr: none). FailErrno: the one errno tells of, with the system's
// reason and after it suffix. FailErrnoBecause: the same with reason in place of the system's.
// FailRead: the same for a failed read, where EPIPE is 232 and never the broken pipe 109 that
// ends a pipe's text (a file the layer reads is never a pipe, but a network or FUSE file system
// can give EPIPE). FailAgain: a failure kept from before.
bool Fail(uint32_t code, const char* reason = nullptr);
bool FailErrno(const std::string& suffix = std::string());
bool FailErrnoBecause(const std::string& reason);
bool FailRead();
bool FailAgain(const Failure& failure);

// The failure recorded last, and its errno (0 for a failure of the layer's own).
const Failure& LastFailure();
int FailureErrno();

// Whether the failure recorded last is one that passes (too many open files, exhausted memory,
// an I/O error): it says nothing about the file, so it is never taken for a missing one.
bool FailureIsPassing();

// Names the file that the Os operation under way works on, for the report of its failure.
void NoteFileInUse(const std::string& name);

// Hands the failure recorded last on as the last error (OsGetLastError). Returns false.
bool PublishFailure();

// The report's second line for a run that ends with error number code: the file and the reason of
// the last error, when the last error is that code; else empty.
std::string ReasonLine(uint32_t code);

// ---- Descriptors -----------------------------------------------------------------------------

// A new descriptor from the system, moved above standard input, output and error where it landed
// on one of them (they were closed when the run started): a message written there must never
// reach a file. Returns -1 with the failure recorded when descriptor is -1 or cannot be moved.
int AboveStandardStreams(int descriptor);

// read() that a signal does not cut short.
ssize_t ReadRetrying(int descriptor, void* buffer, size_t size);

// close(), where an interruption is no failure: Linux releases the descriptor even then, and
// closing again could hit one opened meanwhile. Returns false with the failure recorded.
bool CloseDescriptor(int descriptor);

// The first errno of a message that could not be written to standard output or error counts:
// NoteOutputFailure keeps it; OutputFailureCode gives its Win32 code, 0 while none failed.
void NoteOutputFailure(int error);
uint32_t OutputFailureCode();

}  // namespace posix_layer
