// The process on the POSIX platform layer: the program entry, the command line as Windows would
// give it, the exit code and the place of the code in the executable.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "native_help.h"
#include "platform.h"
#include "posix_errors.h"
#include "posix_names.h"
#include "posix_signals.h"
#include "posix_terminal.h"
#include "settings_names.h"

using namespace posix_layer;

namespace {

constexpr uint32_t ExitCodeMask = 0xFF;

// The exit statuses of a run that ends by itself, done or stopped by a check (or a No to the
// backup question), which a shell tells apart; a Windows program ends with 0 either way.
constexpr int DoneStatus = 0;
constexpr int RefusedStatus = 1;
constexpr int OtherErrorStatus = 255;

std::string CommandLine;

// Whether an argument stands in double quotes: when it is empty or holds a byte at or below 0x20
// (Wine quotes only blanks and tabs, but the command-line splitter splits at the others too).
bool NeedsQuotes(std::string_view argument) {
  auto isBlankOrControl = [](char byte) { return static_cast<unsigned char>(byte) <= ' '; };
  return argument.empty() || std::any_of(argument.begin(), argument.end(), isBlankOrControl);
}

// The command line Wine gives a Windows program started with these arguments (the program name
// first), one blank apart: an argument that needs quotes stands in them, and a double quote in it
// is escaped with a backslash, the backslashes right before it (or before a closing quote)
// doubled, so that panefix '45"0' gets the command line wine Panefix.exe '45"0' would.
std::string CommandLineFromArguments(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) {
      line += ' ';
    }
    bool quoted = NeedsQuotes(argv[i]);
    if (quoted) {
      line += '"';
    }
    size_t backslashes = 0;
    for (const char* p = argv[i]; *p != '\0'; ++p) {
      if (*p == '"') {
        line.append(backslashes + 1, '\\');
      }
      backslashes = *p == '\\' ? backslashes + 1 : 0;
      line += *p;
    }
    if (quoted) {
      line.append(backslashes, '\\');
      line += '"';
    }
  }
  return line;
}

// The exit status of an error number: its low 8 bits, which POSIX keeps, or OtherErrorStatus
// where they read as done or refused.
int StatusOfError(uint32_t errorNumber) {
  auto status = static_cast<int>(errorNumber & ExitCodeMask);
  return status == DoneStatus || status == RefusedStatus ? OtherErrorStatus : status;
}

// Ends the process with status once no unfinished file is left and pending output is out, adding
// the line the Windows programs cannot show: the file and reason of the error number, or what a
// Linux user does about a settings file not found. A run that ends by itself with a message
// unwritten ends with that write's error: what the user did not see is neither success nor refusal.
[[noreturn]] void EndProcess(int status, bool endedByItself, uint32_t errorNumber) {
  RemoveUnfinishedFiles();
  std::string reason = ReasonLine(errorNumber);
  if (errorNumber != 0 && !reason.empty()) {
    ShowLine(reason);
  } else if (status == RefusedStatus && ShowedMissing(SettingsFileName)) {
    ShowLine(std::string("Run ") + NativeProgramName + " in the folder that holds " +
             SettingsFileName + ".");
  }
  for (std::FILE* stream : {stdout, stderr}) {
    if (std::fflush(stream) != 0) {
      NoteOutputFailure(errno);
    }
  }
  if (endedByItself && OutputFailureCode() != 0) {
    status = StatusOfError(OutputFailureCode());
  }
  _exit(status);
}

}  // namespace

const char* OsGetCommandLine() { return CommandLine.c_str(); }

// Error number 0 ends the process as a run that did its work.
[[noreturn]] void OsExitProcess(uint32_t exitCode) {
  if (exitCode == 0) {
    EndProcess(DoneStatus, true, 0);
  }
  EndProcess(StatusOfError(exitCode), false, exitCode);
}

// The executable's ELF header, which the linker places at its load address: the offset from it
// is the place of any of the programs' code, all of which is linked into the executable.
extern "C" const char __ehdr_start[];  // NOLINT(bugprone-reserved-identifier)

uint32_t OsImageOffset(const void* codeAddress) {
  uintptr_t offset =
      reinterpret_cast<uintptr_t>(codeAddress) - reinterpret_cast<uintptr_t>(__ehdr_start);
  return static_cast<uint32_t>(offset);
}

// The program entry. A closed pipe on standard output or error, or a file-size limit (ulimit -f)
// reached by the backup or the rewrite, is a failed write rather than a signal that ends the run
// wherever it stands: the question, the report and the exit code then say what happened, and no
// half-made copy is left. -h, --help, -V or --version is answered, touching no file, only as the
// one argument: in any other command line it is an argument like any other word.
int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  RemoveUnfinishedFilesOnInterrupt();
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(NativeUsage, stdout);
    OsExitProcess(0);
  }
  if (argc == 2 && (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    std::fputs(NativeVersion, stdout);
    OsExitProcess(0);
  }
  CommandLine = CommandLineFromArguments(argc, argv);
  EndProcess(ProgramMain() ? DoneStatus : RefusedStatus, true, 0);
}
