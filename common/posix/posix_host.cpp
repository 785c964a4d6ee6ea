// The host's main window on the POSIX platform layer, found in /proc.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform.h"
#include "settings_names.h"

namespace {

// How much of a process's command line is read to find its program name.
constexpr size_t MaxCommandWordLength = 4096;

const char ProcessDirectory[] = "/proc";

bool IsProcessId(const char* name) {
  return *name != '\0' && name[std::strspn(name, "0123456789")] == '\0';
}

// The first word of a process's command line (up to its first NUL); empty when it cannot be
// read, as for a process that has ended meanwhile.
std::string FirstCommandWord(const std::string& processPath) {
  std::ifstream commandLine(processPath + "/cmdline", std::ios::binary);
  char word[MaxCommandWordLength + 1] = {};
  commandLine.get(word, sizeof word, '\0');
  return word;
}

// Whether the process whose /proc directory is named runs the host for the given user.
bool IsHostProcess(const char* processId, uid_t user) {
  std::string processPath = std::string(ProcessDirectory) + "/" + processId;
  struct stat status {};
  if (stat(processPath.c_str(), &status) != 0 || status.st_uid != user) {
    return false;
  }
  // The program is the word's last element (all of it when it has no / or \, which under Wine
  // both separate elements).
  std::string word = FirstCommandWord(processPath);
  std::string programName = word.substr(word.find_last_of("/\\") + 1);
  return strcasecmp(programName.c_str(), HostProgramName) == 0;
}

}  // namespace

// The host's main window exists while a process of this user runs Qtv.exe, in any letter case.
// Processes that end or cannot be read while the list is walked are passed over.
bool OsWindowExists(const char* className) {
  if (std::strcmp(className, HostWindowClass) != 0) {
    return false;
  }
  DIR* processes = opendir(ProcessDirectory);
  if (processes == nullptr) {
    return false;
  }
  uid_t user = geteuid();
  bool found = false;
  const dirent* entry = nullptr;
  while (!found && (entry = readdir(processes)) != nullptr) {
    found = IsProcessId(entry->d_name) && IsHostProcess(entry->d_name, user);
  }
  closedir(processes);
  return found;
}
