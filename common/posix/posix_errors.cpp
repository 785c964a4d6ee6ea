#include "posix_errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "platform.h"

namespace posix_layer {
namespace {

// The failure recorded last inside the layer, and the one the last Os* function published.
Failure Recorded;
Failure Published;

std::string FileInUse;
uint32_t OutputFailure = 0;

// The lowest descriptor that is none of the standard streams.
constexpr int FirstOwnDescriptor = 3;

// The errno values with a closer Win32 code than ERROR_GEN_FAILURE_CODE.
constexpr std::pair<int, uint32_t> ErrorCodes[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND_CODE},
    {ENOTDIR, ERROR_PATH_NOT_FOUND_CODE},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES_CODE},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES_CODE},
    {EACCES, ERROR_ACCESS_DENIED_CODE},
    {EPERM, ERROR_ACCESS_DENIED_CODE},
    {EISDIR, ERROR_ACCESS_DENIED_CODE},
    {EROFS, ERROR_WRITE_PROTECT_CODE},
    {EBUSY, ERROR_SHARING_VIOLATION_CODE},
    {ETXTBSY, ERROR_SHARING_VIOLATION_CODE},
    {EEXIST, ERROR_FILE_EXISTS_CODE},
    {ENOSPC, ERROR_DISK_FULL_CODE},
    {EDQUOT, ERROR_DISK_FULL_CODE},
    {EFBIG, ERROR_DISK_FULL_CODE},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE_CODE},
    {EIO, ERROR_IO_DEVICE_CODE},
    {EPIPE, ERROR_BROKEN_PIPE_CODE},
};

// The errno values of failures that pass: too many open files, exhausted memory or buffers, a
// resource busy for now, an I/O error, a stale or timed-out network file.
constexpr int PassingErrors[] = {EMFILE, ENFILE, ENOMEM, ENOBUFS, EAGAIN, EIO, ESTALE, ETIMEDOUT};

// The Win32 error code closest to an errno value.
uint32_t ErrorCodeFromErrno(int error) {
  for (const auto& [knownError, code] : ErrorCodes) {
    if (knownError == error) {
      return code;
    }
  }
  return ERROR_GEN_FAILURE_CODE;
}

}  // namespace

bool Fail(uint32_t code, const char* reason) {
  Recorded = Failure{code, 0, FileInUse, reason != nullptr ? reason : ""};
  return false;
}

bool FailErrno(const std::string& suffix) {
  int error = errno;
  Recorded = Failure{ErrorCodeFromErrno(error), error, FileInUse, std::strerror(error) + suffix};
  return false;
}

bool FailErrnoBecause(const std::string& reason) {
  int error = errno;
  Recorded = Failure{ErrorCodeFromErrno(error), error, FileInUse, reason};
  return false;
}

bool FailRead() {
  bool failed = FailErrno();
  if (Recorded.error == EPIPE) {
    Recorded.code = ERROR_NO_DATA_CODE;
  }
  return failed;
}

const Failure& LastFailure() { return Recorded; }

bool FailAgain(const Failure& failure) {
  Recorded = failure;
  return false;
}

int FailureErrno() { return Recorded.error; }

bool FailureIsPassing() {
  return std::find(std::begin(PassingErrors), std::end(PassingErrors), Recorded.error) !=
         std::end(PassingErrors);
}

void NoteFileInUse(const std::string& name) { FileInUse = name; }

bool PublishFailure() {
  Published = Recorded;
  return false;
}

std::string ReasonLine(uint32_t code) {
  if (code != Published.code || Published.file.empty() || Published.reason.empty()) {
    return std::string();
  }
  return Published.file + ": " + Published.reason;
}

int AboveStandardStreams(int descriptor) {
  if (descriptor < 0) {
    FailErrno();
    return -1;
  }
  if (descriptor >= FirstOwnDescriptor) {
    return descriptor;
  }
  int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, FirstOwnDescriptor);
  if (moved < 0) {
    FailErrno();
  }
  close(descriptor);
  return moved;
}

ssize_t ReadRetrying(int descriptor, void* buffer, size_t size) {
  return TEMP_FAILURE_RETRY(read(descriptor, buffer, size));
}

bool CloseDescriptor(int descriptor) {
  return close(descriptor) == 0 || errno == EINTR || FailErrno();
}

void NoteOutputFailure(int error) {
  if (OutputFailure == 0) {
    OutputFailure = ErrorCodeFromErrno(error);
  }
}

uint32_t OutputFailureCode() { return OutputFailure; }

}  // namespace posix_layer

uint32_t OsGetLastError() { return posix_layer::Published.code; }
