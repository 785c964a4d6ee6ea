// The POSIX platform layer on real files: attributes, file access, error codes and copies. Each
// test is a run of its own in a scratch folder, which it names files in by their bare names, as
// the programs do.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "native_support.h"
#include "platform.h"
#include "posix_errors.h"
#include "posix_names.h"
#include "posix_replace.h"

namespace {

using native::ReadBytes;
using native::WriteBytes;

// A scratch folder that is the current folder, and a run of the layer's own, while it lasts: the
// path of a name in it is the bare name.
class LayerFolder : public native::ScratchFolder {
 public:
  // Forgets whatever run the layer has recorded, so that each test starts as a fresh run. It then
  // makes the scratch folder the current one, which is why a bare name reaches a file in it.
  LayerFolder() {
    posix_layer::ForgetRun();
    EXPECT_EQ(0, chdir(Path().c_str()));
  }
  // The body of this destructor runs before ScratchFolder's destructor, so the process has already
  // left the scratch folder and dropped the layer's run when the base class tears down.
  ~LayerFolder() {
    posix_layer::ForgetRun();
    EXPECT_EQ(0, chdir("/"));
  }
  // A copy would run ForgetRun and chdir a second time when it was destroyed, so copying is
  // refused.
  LayerFolder(const LayerFolder&) = delete;
  LayerFolder& operator=(const LayerFolder&) = delete;
  // Joins a name to the folder by returning the name unchanged. The scratch folder is the current
  // folder, so folder / "Qtv.ini" is simply "Qtv.ini". Tests still write the join so that each
  // path reads as a file inside the folder.
  std::string operator/(const std::string& name) const { return name; }
};

// The unprivileged user and group a file is given to where a test needs another owner.
constexpr uid_t NobodyUser = 65534;

// stat follows symbolic links, so a link reports its target's mode. The 07777 mask keeps the
// permission, set-ID and sticky bits and drops the file type: a regular file whose st_mode is
// 0100644 gives 0644.
unsigned ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(0, stat(path.c_str(), &status)) << path;
  return status.st_mode & 07777;
}

// The entries of a folder other than . and ..
std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  DIR* directory = opendir(folder.c_str());
  // A folder that cannot be opened yields an empty list, not a crash, and the comparison made by
  // the test then reports the difference.
  while (const dirent* entry = directory != nullptr ? readdir(directory) : nullptr) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.push_back(entry->d_name);
    }
  }
  if (directory != nullptr) {
    closedir(directory);
  }
  // readdir returns entries in whatever order the file system keeps them. Sorting lets two
  // listings be compared with EXPECT_EQ.
  std::sort(names.begin(), names.end());
  return names;
}

// The bytes go in before the chmod, so modes that deny the owner writing, such as 0444 or 0, still
// receive them. An ASSERT in a void helper returns only from the helper; the calling test goes on.
void MakeFile(const std::string& path, unsigned mode, const std::string& bytes = "x") {
  WriteBytes(path, bytes);
  ASSERT_EQ(0, chmod(path.c_str(), mode));
}

// Opens an existing file through the layer's Windows-style call for reading, letting others read
// it as well.
FileHandle OpenForReading(const std::string& path) {
  return OsCreateFile(path.c_str(), GENERIC_READ_ACCESS, FILE_SHARE_READ_MODE,
                      OPEN_EXISTING_DISPOSITION, FILE_ATTRIBUTE_NORMAL_VALUE);
}

// CREATE_ALWAYS on an existing file. The rewrite rows show that the old text stays readable until
// the handle is closed.
FileHandle CreateForWriting(const std::string& path) {
  return OsCreateFile(path.c_str(), GENERIC_WRITE_ACCESS, FILE_SHARE_READ_MODE,
                      CREATE_ALWAYS_DISPOSITION, FILE_ATTRIBUTE_NORMAL_VALUE);
}

// ---- Attributes -------------------------------------------------------------------------------

struct AttributeCase {
  // Names the row and names the file the row makes.
  const char* what;
  bool directory;
  // Given through chmod after the file or folder exists, so umask does not change it.
  unsigned mode;
  uint32_t attributes;
};

// The read-only bit follows only the owner's write bit. 0466 is read-only even though group and
// others may write, and 0200 is not read-only. Files also carry the archive bit; folders carry the
// directory bit instead.
const AttributeCase AttributeCases[] = {
    {"plain file", false, 0644, FILE_ATTRIBUTE_ARCHIVE_BIT},
    {"owner may write only", false, 0200, FILE_ATTRIBUTE_ARCHIVE_BIT},
    {"nobody may write", false, 0444, FILE_ATTRIBUTE_ARCHIVE_BIT | FILE_ATTRIBUTE_READONLY_BIT},
    {"others may write, owner not", false, 0466,
     FILE_ATTRIBUTE_ARCHIVE_BIT | FILE_ATTRIBUTE_READONLY_BIT},
    {"no permission at all", false, 0, FILE_ATTRIBUTE_ARCHIVE_BIT | FILE_ATTRIBUTE_READONLY_BIT},
    {"directory", true, 0755, FILE_ATTRIBUTE_DIRECTORY_BIT},
    {"read-only directory", true, 0555, FILE_ATTRIBUTE_DIRECTORY_BIT | FILE_ATTRIBUTE_READONLY_BIT},
};

using native::RowName;

class AttributeRows : public testing::TestWithParam<AttributeCase> {};

TEST_P(AttributeRows, DirectoryArchiveAndReadOnlyFromTheMode) {
  LayerFolder folder;
  const AttributeCase& row = GetParam();
  std::string path = folder / row.what;
  if (row.directory) {
    // mkdir's mode is cut by umask, so the chmod that follows sets exactly row.mode; 0555, for
    // example, would otherwise depend on the test runner's mask.
    ASSERT_EQ(0, mkdir(path.c_str(), row.mode));
    ASSERT_EQ(0, chmod(path.c_str(), row.mode));
  } else {
    MakeFile(path, row.mode);
  }
  EXPECT_EQ(row.attributes, OsGetFileAttributes(path.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Rows, AttributeRows, testing::ValuesIn(AttributeCases),
                         RowName<AttributeCase>);

TEST(AttributesTest, SpecialFilesAreNoDirectories) {
  LayerFolder folder;
  // A named pipe is not a folder, so it gets only the archive bit, as a plain file does.
  ASSERT_EQ(0, mkfifo((folder / "fifo").c_str(), 0644));
  EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE_BIT, OsGetFileAttributes((folder / "fifo").c_str()));
  // A link to a character device counts as a file as well. The name is bare because the scratch
  // folder is the current folder.
  ASSERT_EQ(0, symlink("/dev/null", "null"));
  EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE_BIT, OsGetFileAttributes("null"));
}

// A name inside the scratch folder, or, when empty, the empty name itself.
struct MissingNameCase {
  const char* what;
  std::string name;
  uint32_t error;
};

// 300 characters is longer than any one name may be on Linux (255 bytes), so that row expects the
// range error and not "not found". An empty name is a missing file, as on Windows.
const MissingNameCase MissingNameCases[] = {
    {"missing", "missing", ERROR_FILE_NOT_FOUND_CODE},
    {"empty name", "", ERROR_FILE_NOT_FOUND_CODE},
    {"name too long", std::string(300, 'n'), ERROR_FILENAME_EXCED_RANGE_CODE},
};

class MissingNameRows : public testing::TestWithParam<MissingNameCase> {};

// The three calls that look up a name (get attributes, set attributes, find first) must each leave
// the same code as the last error.
TEST_P(MissingNameRows, MissingNamesFailWithTheirErrorCode) {
  LayerFolder folder;
  WriteBytes(folder / "file", "x");
  const MissingNameCase& row = GetParam();
  std::string name = row.name.empty() ? std::string() : folder / row.name;
  EXPECT_EQ(INVALID_ATTRIBUTES_VALUE, OsGetFileAttributes(name.c_str()));
  EXPECT_EQ(row.error, OsGetLastError());
  EXPECT_FALSE(OsSetFileAttributes(name.c_str(), FILE_ATTRIBUTE_NORMAL_VALUE));
  EXPECT_EQ(row.error, OsGetLastError());
  FoundEntry entry{};
  EXPECT_FALSE(OsFindFirstEntry(name.c_str(), &entry));
  EXPECT_EQ(row.error, OsGetLastError());
}

INSTANTIATE_TEST_SUITE_P(Rows, MissingNameRows, testing::ValuesIn(MissingNameCases),
                         RowName<MissingNameCase>);

struct SetAttributeCase {
  unsigned before;
  uint32_t attributes;
  unsigned after;
};

// Setting read-only clears every write bit: 0644 becomes 0444 and 0755 becomes 0555. Clearing it
// gives back only the owner's write bit: 0444 becomes 0644, 0 becomes 0200, and 0464 keeps its
// group write bit and becomes 0664. The hidden and system bits change no permission.
const SetAttributeCase SetAttributeCases[] = {
    {0644, FILE_ATTRIBUTE_READONLY_BIT, 0444},
    {0666, FILE_ATTRIBUTE_READONLY_BIT | FILE_ATTRIBUTE_ARCHIVE_BIT, 0444},
    {0755, FILE_ATTRIBUTE_READONLY_BIT, 0555},
    {0600, FILE_ATTRIBUTE_READONLY_BIT, 0400},
    {0444, FILE_ATTRIBUTE_READONLY_BIT, 0444},
    {0444, FILE_ATTRIBUTE_NORMAL_VALUE, 0644},
    {0444, FILE_ATTRIBUTE_ARCHIVE_BIT, 0644},
    {0400, 0, 0600},
    {0000, FILE_ATTRIBUTE_NORMAL_VALUE, 0200},
    {0464, FILE_ATTRIBUTE_ARCHIVE_BIT, 0664},
    {0644, FILE_ATTRIBUTE_ARCHIVE_BIT, 0644},
    {0644, FILE_ATTRIBUTE_HIDDEN_BIT | FILE_ATTRIBUTE_SYSTEM_BIT, 0644},
    {0444, FILE_ATTRIBUTE_HIDDEN_BIT | FILE_ATTRIBUTE_SYSTEM_BIT | FILE_ATTRIBUTE_READONLY_BIT,
     0444},
};

class SetAttributeRows : public testing::TestWithParam<SetAttributeCase> {};

// Only the mode may change; the check on "content" proves the call never opened the file for
// writing or cut it.
TEST_P(SetAttributeRows, SettingChangesOnlyWritePermission) {
  LayerFolder folder;
  std::string path = folder / "Qtv.ini";
  const SetAttributeCase& row = GetParam();
  MakeFile(path, row.before, "content");
  EXPECT_TRUE(OsSetFileAttributes(path.c_str(), row.attributes));
  EXPECT_EQ(row.after, ModeOf(path));
  EXPECT_EQ("content", ReadBytes(path));
}

// A row is named by the mode before, in octal, and the attributes set, in hexadecimal.
INSTANTIATE_TEST_SUITE_P(Rows, SetAttributeRows, testing::ValuesIn(SetAttributeCases),
                         [](const testing::TestParamInfo<SetAttributeCase>& row) {
                           // The name looks like "Mode0644_Attributes" followed by four
                           // hexadecimal digits. gtest refuses two rows with the same name, so no
                           // two rows may share both before and attributes.
                           char name[32];
                           std::snprintf(name, sizeof name, "Mode%04o_Attributes%04X",
                                         row.param.before,
                                         static_cast<unsigned>(row.param.attributes));
                           return std::string(name);
                         });

// ---- Opening, reading, writing ----------------------------------------------------------------

TEST(FileAccessTest, ReadsAnExistingFileInOneCallPerRead) {
  LayerFolder folder;
  WriteBytes(folder / "Qtv.ini", "0123456789");
  FileHandle handle = OpenForReading(folder / "Qtv.ini");
  ASSERT_NE(InvalidFileHandle, handle) << OsGetLastError();
  EXPECT_EQ(FILE_TYPE_DISK_VALUE, OsGetFileType(handle));
  char buffer[128] = {};
  // Starts the count at a value no read returns, so each check proves that the layer set the count
  // itself.
  uint32_t count = 99;
  EXPECT_TRUE(OsReadFile(handle, buffer, 4, &count));
  EXPECT_EQ(4u, count);
  // Asks for 128 bytes but receives the 6 that remain after the first 4, all in one call.
  EXPECT_TRUE(OsReadFile(handle, buffer, sizeof buffer, &count));
  EXPECT_EQ(6u, count);
  EXPECT_EQ("456789", std::string(buffer, count));
  // At the end of the file a read succeeds with a count of 0, which is the Windows sign of end of
  // file.
  EXPECT_TRUE(OsReadFile(handle, buffer, sizeof buffer, &count));
  EXPECT_EQ(0u, count);
  EXPECT_TRUE(OsCloseHandle(handle));
}

struct RewriteCase {
  const char* what;
  std::string before;
  std::vector<std::string> writes;
};

// The ways a file opened for writing is rewritten: replaced whole at close by a new file made
// without a name or under a temporary one; in place, for a file with a second hard link; or
// through a symbolic link, whose target is replaced.
enum class Way { Unnamed, Named, HardLinked, ThroughLink };

// The "as long" row writes 10 + 5 bytes over 15, so neither length changes. The "many blocks long"
// row writes 200003 bytes, more than three 64 KiB blocks. The "shorter" row must cut 1000 bytes
// down to 2.
const RewriteCase RewriteCases[] = {
    {"shorter", std::string(1000, 'o'), {"ab"}},
    {"as long", "LISTWIDTH=100\r\n", {"LISTWIDTH=", "430\r\n"}},
    {"longer", "old", {std::string(300, 'n'), std::string(300, 'm')}},
    {"nothing written", "old", {}},
    {"empty before", "", {"new"}},
    {"many blocks long", "old", {std::string(100000, 'a'), std::string(100000, 'b'), "end"}},
};

// WayNames is indexed by the numeric value of Way, so both arrays must keep the enum's order.
const Way Ways[] = {Way::Unnamed, Way::Named, Way::HardLinked, Way::ThroughLink};
const char* const WayNames[] = {"Unnamed", "Named", "HardLinked", "ThroughLink"};

class RewriteRows : public testing::TestWithParam<std::tuple<RewriteCase, Way>> {};

TEST_P(RewriteRows, RewritingShowsTheOldTextUntilCloseThenJustTheNewBytes) {
  const RewriteCase& row = std::get<0>(GetParam());
  const Way way = std::get<1>(GetParam());
  LayerFolder folder;
  std::string path = folder / "Qtv.ini";
  // Through a link, the file that is replaced and checked is target.ini; Qtv.ini must stay a link
  // to it.
  std::string file = way == Way::ThroughLink ? folder / "target.ini" : path;
  // 0640 gives the group a permission, so the checks after the close show that the new file gets
  // the old mode rather than the private 0600.
  MakeFile(file, 0640, row.before);
  // Wine keeps a file's DOS attributes in this extended attribute.
  ASSERT_EQ(0, setxattr(file.c_str(), "user.DOSATTRIB", "0x20", 4, 0));
  if (way == Way::ThroughLink) {
    ASSERT_EQ(0, symlink("target.ini", path.c_str()));
  }
  if (way == Way::HardLinked) {
    ASSERT_EQ(0, link(path.c_str(), (folder / "second").c_str()));
  }
  // Listed before the open, so that every name made while the handle is open can be told apart
  // from the names that were already there.
  const std::vector<std::string> entries = EntriesOf(folder.Path());
  struct stat before {};
  ASSERT_EQ(0, stat(file.c_str(), &before));
  // A process-wide switch: only the Named way forces the temporary-name road, and it is switched
  // back to true after the close.
  posix_layer::UseUnnamedFiles = way != Way::Named;
  FileHandle handle = CreateForWriting(path);
  ASSERT_NE(InvalidFileHandle, handle) << OsGetLastError();
  std::string expected;
  for (const std::string& piece : row.writes) {
    uint32_t written = 0;
    EXPECT_TRUE(OsWriteFile(handle, piece.data(), static_cast<uint32_t>(piece.size()), &written));
    EXPECT_EQ(piece.size(), written);
    expected += piece;
    // Even in place, the old bytes stay until the whole new text goes in at close.
    EXPECT_EQ(row.before, ReadBytes(path));
  }
  // Any entry that was not there before is a new file under a temporary name. It must be 0600
  // while the text in it is incomplete.
  for (const std::string& entry : EntriesOf(folder.Path())) {
    bool made = std::find(entries.begin(), entries.end(), entry) == entries.end();
    EXPECT_TRUE(!made || ModeOf(entry) == 0600) << entry << ": not private before it is complete";
  }
  EXPECT_TRUE(OsCloseHandle(handle)) << OsGetLastError();
  posix_layer::UseUnnamedFiles = true;
  EXPECT_EQ(expected, ReadBytes(path));
  // After the close the folder holds exactly the names it held before, so no temporary name is
  // left behind.
  EXPECT_EQ(entries, EntriesOf(folder.Path()));
  struct stat after {};
  ASSERT_EQ(0, stat(file.c_str(), &after));
  // Only a file with a second hard link is written in place and keeps its inode. Each other way
  // puts a new file, with a new inode, under the name (the link's target, for ThroughLink).
  EXPECT_EQ(way == Way::HardLinked, before.st_ino == after.st_ino);
  EXPECT_EQ(0640u, after.st_mode & 07777);
  EXPECT_EQ(before.st_uid, after.st_uid);
  EXPECT_EQ(before.st_gid, after.st_gid);
  char attribute[16] = {};
  // The extended attribute is copied over to the new file along with owner, group and mode, so it
  // reads back as the same 4 bytes.
  EXPECT_EQ(4, getxattr(file.c_str(), "user.DOSATTRIB", attribute, sizeof attribute));
  EXPECT_STREQ("0x20", attribute);
  // The second hard link shares the inode, so it shows the new text as well.
  if (way == Way::HardLinked) {
    EXPECT_EQ(expected, ReadBytes(folder / "second"));
  }
  if (way == Way::ThroughLink) {
    struct stat link {};
    ASSERT_EQ(0, lstat(path.c_str(), &link));
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link became a file";
  }
}

// A row is named by its case and its way: ShorterUnnamed.
INSTANTIATE_TEST_SUITE_P(Rows, RewriteRows,
                         testing::Combine(testing::ValuesIn(RewriteCases), testing::ValuesIn(Ways)),
                         [](const testing::TestParamInfo<std::tuple<RewriteCase, Way>>& row) {
                           return support::TitleName(std::get<0>(row.param).what) +
                                  WayNames[static_cast<int>(std::get<1>(row.param))];
                         });

struct StopCase {
  const char* what;
  void (*stop)();
  // A row either expects death by signal with exitCode -1, or exit with a code and signal 0.
  int signal;    // the signal that ends the run, or 0
  int exitCode;  // else its exit code
};

// Each stop runs at the first fsync, while the new file is complete under its temporary name. A
// signal must go through the layer's handler, which removes that file and then dies by the same
// signal. OsExitProcess must remove it on the way out.
const StopCase StopCases[] = {
    {"SIGINT", [] { raise(SIGINT); }, SIGINT, -1},
    {"SIGTERM", [] { raise(SIGTERM); }, SIGTERM, -1},
    {"SIGHUP", [] { raise(SIGHUP); }, SIGHUP, -1},
    {"SIGUSR1", [] { raise(SIGUSR1); }, SIGUSR1, -1},
    {"SIGALRM", [] { raise(SIGALRM); }, SIGALRM, -1},
    {"runtime error", [] { OsExitProcess(112); }, 0, 112},
    // The moment of the stop is the one where the new file is complete under its temporary
    // name: it is still the runner's alone (0600), and it is removed as the run ends.
    {"new file private until complete",
     [] {
       std::vector<std::string> entries = EntriesOf(".");
       // Two entries means the old Qtv.ini plus the new file; the mode checked is that of
       // whichever one is not Qtv.ini.
       bool private600 =
           entries.size() == 2 && ModeOf(entries[0] == "Qtv.ini" ? entries[1] : entries[0]) == 0600;
       OsExitProcess(private600 ? 42 : 43);
     },
     0, 42},
};

class StopRows : public testing::TestWithParam<StopCase> {};

// Installs a system-call filter in this process, for good. Returns false when the system refuses
// it.
template <size_t Count>
bool InstallFilter(sock_filter (&filter)[Count]);

// The stop of the row under way, for the handler of the signal that stands in for the moment.
void (*StopNow)() = nullptr;

// Makes the first fsync of this process stop the run instead, at the moment the new file of a
// rewrite is complete under its temporary name. Returns false when the system refuses.
bool StopAtTheFirstFlush(void (*stop)()) {
  // A signal handler can capture nothing, so the row's stop is passed to it through this global.
  StopNow = stop;
  struct sigaction action {};
  // A lambda that captures nothing converts to the plain function pointer that sa_handler takes.
  action.sa_handler = [](int) { StopNow(); };
  // Loads the system call number. fsync jumps to the next instruction, SECCOMP_RET_TRAP, which
  // raises SIGSYS. Any other call skips one instruction and is allowed.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  // The SIGSYS handler goes in before the filter: otherwise the first trapped fsync would end the
  // process with SIGSYS's default action, not the row's stop.
  return sigaction(SIGSYS, &action, nullptr) == 0 && InstallFilter(filter);
}

TEST_P(StopRows, RewriteUnderATemporaryNameLeavesNothingWhenTheRunFailsOrIsStopped) {
  const StopCase& row = GetParam();
  LayerFolder folder;
  std::string path = folder / "Qtv.ini";
  WriteBytes(path, "old");
  // The filter stays for good in the process that installs it, so each row runs in a child and the
  // test runner is untouched.
  native::ChildResult result = native::RunInChild([&] {
    // Forces the named road, so there is a temporary name for the handler or the exit to remove.
    posix_layer::UseUnnamedFiles = false;
    // The signals' handlers are the ones the layer's program entry installed.
    FileHandle handle = CreateForWriting(path);
    uint32_t written = 0;
    // 100 means the setup failed. 101 means the close came back, so the stop never happened.
    // Neither code matches any row.
    if (handle == InvalidFileHandle || !OsWriteFile(handle, "new", 3, &written) ||
        !StopAtTheFirstFlush(row.stop)) {
      return 100;
    }
    OsCloseHandle(handle);
    return 101;
  });
  EXPECT_EQ(row.signal, result.signal);
  EXPECT_EQ(row.exitCode, result.exitCode);
  // Only Qtv.ini, still holding "old": the rename never happened and the temporary file is gone.
  EXPECT_EQ(std::vector<std::string>{"Qtv.ini"}, EntriesOf(folder.Path()));
  EXPECT_EQ("old", ReadBytes(path));
}

INSTANTIATE_TEST_SUITE_P(Rows, StopRows, testing::ValuesIn(StopCases), RowName<StopCase>);

// Installs a system-call filter in this process, for good. Returns false when the system refuses
// it.
template <size_t Count>
bool InstallFilter(sock_filter (&filter)[Count]) {
  // The program length is the number of instructions in the array.
  sock_fprog program{static_cast<unsigned short>(Count), filter};
  // The kernel lets a process without privilege install a seccomp filter only after
  // PR_SET_NO_NEW_PRIVS has been set.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Makes every open with O_TMPFILE fail with EOPNOTSUPP from now on in this process, as on a file
// system that has no unnamed files. Returns false when the system refuses the filter.
bool RefuseUnnamedFiles() {
  // For openat, the filter loads the flags argument. O_TMPFILE includes the O_DIRECTORY bit, so
  // only its other bits are tested. A plain open of a folder with O_DIRECTORY still passes, and
  // only unnamed-file opens get EOPNOTSUPP, which the layer takes as "no unnamed files".
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return InstallFilter(filter);
}

TEST(FileAccessTest, RewritingOnAFileSystemWithoutUnnamedFilesTakesATemporaryName) {
  LayerFolder folder;
  std::string path = folder / "Qtv.ini";
  WriteBytes(path, "old");
  struct stat before {};
  ASSERT_EQ(0, stat(path.c_str(), &before));
  native::ChildResult result = native::RunInChild([&] {
    // Exit code 100 means the filter was refused. Any other failure exits with the layer's
    // last-error code, which the expectation then shows.
    if (!RefuseUnnamedFiles()) {
      return 100;
    }
    FileHandle handle = CreateForWriting(path);
    uint32_t written = 0;
    if (handle == InvalidFileHandle || !OsWriteFile(handle, "new", 3, &written)) {
      return static_cast<int>(OsGetLastError());
    }
    return OsCloseHandle(handle) ? 0 : static_cast<int>(OsGetLastError());
  });
  EXPECT_EQ(0, result.exitCode) << "100: no filter";
  EXPECT_EQ("new", ReadBytes(path));
  EXPECT_EQ(std::vector<std::string>{"Qtv.ini"}, EntriesOf(folder.Path()));
  struct stat after {};
  ASSERT_EQ(0, stat(path.c_str(), &after));
  // A new inode proves the text went into a new file that replaced the old one, here under a
  // temporary name.
  EXPECT_NE(before.st_ino, after.st_ino) << "written in place, not replaced by a named new file";
}

// Makes every call of the system call number call fail with error (defined below).
bool FailCalls(int call, int error, uint32_t spared = UINT32_MAX);

TEST(FileAccessTest, ARewriteWhoseRenameFailsLeavesNoNewFileBehind) {
  LayerFolder folder;
  WriteBytes("Qtv.ini", "old");
  native::ChildResult result = native::RunInChild([&] {
    posix_layer::UseUnnamedFiles = false;
    FileHandle handle = CreateForWriting("Qtv.ini");
    uint32_t written = 0;
    if (handle == InvalidFileHandle || !OsWriteFile(handle, "new", 3, &written) ||
        !FailCalls(__NR_renameat, EIO)) {
      return 100;
    }
    // Counted before the run ends, whose clean-up would hide a file the close left.
    return OsCloseHandle(handle) ? 101 : static_cast<int>(EntriesOf(".").size());
  });
  // 1 is the number of entries the child counted after the failed close: only Qtv.ini, with no
  // leftover new file.
  EXPECT_EQ(1, result.exitCode) << "100: no filter; 101: the close succeeded";
  EXPECT_EQ("old", ReadBytes("Qtv.ini"));
}

struct LongTextCase {
  const char* what;
  int call;     // the system call that fails from the open on
  int error;    //   and its error
  bool closed;  // the close succeeds, and the file has the new text
};

// A text of many blocks goes into its new file as it is written.
const LongTextCase LongTextCases[] = {
    {"properties refused, written in place", __NR_fchmod, EPERM, true},
    {"disk full while written", __NR_pwrite64, ENOSPC, false},
};

class LongTextRows : public testing::TestWithParam<LongTextCase> {};

TEST_P(LongTextRows, ALongTextGoesInWholeOrNotAtAll) {
  const LongTextCase& row = GetParam();
  LayerFolder folder;
  WriteBytes("Qtv.ini", "old");
  // 300000 bytes, written as three pieces of 100000, each longer than one 64 KiB block.
  const std::string text = std::string(200000, 'a') + std::string(100000, 'b');
  native::ChildResult result = native::RunInChild([&] {
    FileHandle handle = CreateForWriting("Qtv.ini");
    uint32_t written = 0;
    // The filter goes in after the open, so the open itself is not hit by it.
    if (handle == InvalidFileHandle || !FailCalls(row.call, row.error)) {
      return 100;
    }
    for (size_t at = 0; at < text.size(); at += 100000) {
      if (!OsWriteFile(handle, text.data() + at, 100000, &written)) {
        return 101;
      }
    }
    // On a failed close the child exits with the number of entries, which the expectation wants to
    // be 1.
    return OsCloseHandle(handle) ? 0 : static_cast<int>(EntriesOf(".").size());
  });
  EXPECT_EQ(row.closed ? 0 : 1, result.exitCode) << "100: no filter; 101: a write failed";
  EXPECT_EQ(row.closed ? text : "old", ReadBytes("Qtv.ini"));
}

INSTANTIATE_TEST_SUITE_P(Rows, LongTextRows, testing::ValuesIn(LongTextCases),
                         RowName<LongTextCase>);

TEST(FileAccessTest, RewritingAFileWithALongNameTakesAShorterTemporaryName) {
  LayerFolder folder;
  // The temporary name keeps at most NAME_MAX minus 12 (".unfinished-") minus 6 random letters of
  // the target's name: 255 - 12 - 6 = 237 of these 250 letters. It is then 237 + 12 + 6 = 255
  // characters, the most a name may have.
  std::string path = folder / std::string(250, 'n');
  WriteBytes(path, "old");
  posix_layer::UseUnnamedFiles = false;
  FileHandle handle = CreateForWriting(path);
  posix_layer::UseUnnamedFiles = true;
  ASSERT_NE(InvalidFileHandle, handle) << OsGetLastError();
  uint32_t written = 0;
  EXPECT_TRUE(OsWriteFile(handle, "new", 3, &written));
  EXPECT_TRUE(OsCloseHandle(handle)) << OsGetLastError();
  EXPECT_EQ("new", ReadBytes(path));
  EXPECT_EQ(std::vector<std::string>{std::string(250, 'n')}, EntriesOf(folder.Path()));
}

// Only the superuser can give a file to nobody. It can also give the new file that owner and
// group, which the checks after the close require, together with mode 0604.
TEST(FileAccessTest, RewritingKeepsAnOwnerAndGroupOfAnotherUser) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user needs the superuser";
  }
  LayerFolder folder;
  std::string path = folder / "Qtv.ini";
  MakeFile(path, 0604, "old");
  ASSERT_EQ(0, chown(path.c_str(), NobodyUser, NobodyUser));
  FileHandle handle = CreateForWriting(path);
  ASSERT_NE(InvalidFileHandle, handle) << OsGetLastError();
  uint32_t written = 0;
  EXPECT_TRUE(OsWriteFile(handle, "new", 3, &written));
  EXPECT_TRUE(OsCloseHandle(handle)) << OsGetLastError();
  struct stat after {};
  ASSERT_EQ(0, stat(path.c_str(), &after));
  EXPECT_EQ("new", ReadBytes(path));
  EXPECT_EQ(NobodyUser, after.st_uid);
  EXPECT_EQ(NobodyUser, after.st_gid);
  EXPECT_EQ(0604u, after.st_mode & 07777);
}

class ReadOnlyModeRows : public testing::TestWithParam<unsigned> {};

// Each mode denies the owner writing, so CREATE_ALWAYS is refused before anything is cut, and the
// text "keep me" survives.
TEST_P(ReadOnlyModeRows, CreatingRefusesAReadOnlyFileAndLeavesItWhole) {
  LayerFolder folder;
  std::string path = folder / "Qtv.ini";
  MakeFile(path, GetParam(), "keep me");
  EXPECT_EQ(InvalidFileHandle, CreateForWriting(path));
  EXPECT_EQ(ERROR_ACCESS_DENIED_CODE, OsGetLastError());
  EXPECT_EQ("keep me", ReadBytes(path));
  ASSERT_EQ(0, chmod(path.c_str(), 0644));
}

// A row is named by its mode, in octal: Mode0444.
INSTANTIATE_TEST_SUITE_P(Rows, ReadOnlyModeRows, testing::Values(0444u, 0466u, 0000u),
                         [](const testing::TestParamInfo<unsigned>& row) {
                           // The name is "Mode" followed by four octal digits: Mode0444, Mode0466,
                           // Mode0000.
                           char name[16];
                           std::snprintf(name, sizeof name, "Mode%04o", row.param);
                           return std::string(name);
                         });

// A folder opened either to read or to write fails with access denied.
TEST(FileAccessTest, DirectoriesAreRefusedBothWays) {
  LayerFolder folder;
  ASSERT_EQ(0, mkdir((folder / "Qtv.ini").c_str(), 0755));
  EXPECT_EQ(InvalidFileHandle, OpenForReading(folder / "Qtv.ini"));
  EXPECT_EQ(ERROR_ACCESS_DENIED_CODE, OsGetLastError());
  EXPECT_EQ(InvalidFileHandle, CreateForWriting(folder / "Qtv.ini"));
  EXPECT_EQ(ERROR_ACCESS_DENIED_CODE, OsGetLastError());
}

// The backup's flush opens it for writing, OPEN_EXISTING: only an existing plain file opens, is
// flushed and stays as it was; nothing else is opened, followed or waited on.
struct FlushOpenCase {
  const char* what;
  int (*make)(const std::string& path);
  // 0 means the open must succeed; otherwise it is the error the open must fail with.
  uint32_t error;  // 0: the open succeeds
};

// Each make returns 0 on success. WriteBytes returns nothing, so its row uses a comma expression
// to return 0. A link is refused even when its target is a plain file, and a named pipe is refused
// rather than waited on.
const FlushOpenCase FlushOpenCases[] = {
    {"plain file", [](const std::string& path) { return (WriteBytes(path, "keep"), 0); }, 0},
    {"missing", [](const std::string&) { return 0; }, ERROR_FILE_NOT_FOUND_CODE},
    {"folder", [](const std::string& path) { return mkdir(path.c_str(), 0755); },
     ERROR_ACCESS_DENIED_CODE},
    {"named pipe", [](const std::string& path) { return mkfifo(path.c_str(), 0644); },
     ERROR_ACCESS_DENIED_CODE},
    {"link to a plain file",
     [](const std::string& path) { return symlink("/etc/passwd", path.c_str()); },
     ERROR_ACCESS_DENIED_CODE},
};

class FlushOpenRows : public testing::TestWithParam<FlushOpenCase> {};

TEST_P(FlushOpenRows, OnlyAnExistingPlainFileOpensToBeFlushed) {
  LayerFolder folder;
  const FlushOpenCase& row = GetParam();
  std::string path = folder / "Qtv.ini_widthBack";
  // A missing row makes nothing and returns 0, so the open meets no file at all.
  ASSERT_EQ(0, row.make(path));
  FileHandle handle = OsCreateFile(path.c_str(), GENERIC_WRITE_ACCESS, FILE_SHARE_READ_MODE,
                                   OPEN_EXISTING_DISPOSITION, FILE_ATTRIBUTE_NORMAL_VALUE);
  if (row.error != 0) {
    EXPECT_EQ(InvalidFileHandle, handle);
    EXPECT_EQ(row.error, OsGetLastError());
    return;
  }
  ASSERT_NE(InvalidFileHandle, handle) << OsGetLastError();
  EXPECT_TRUE(OsFlushFileBuffers(handle)) << OsGetLastError();
  EXPECT_TRUE(OsCloseHandle(handle)) << OsGetLastError();
  // The open for writing with OPEN_EXISTING, the flush and the close leave the old bytes as they
  // were.
  EXPECT_EQ("keep", ReadBytes(path));
  // Nothing opens a descriptor between the close and this call, so the handle's number is still
  // free, and the flush meets a closed descriptor.
  EXPECT_FALSE(OsFlushFileBuffers(handle)) << "a closed handle was flushed";
  EXPECT_EQ(ERROR_GEN_FAILURE_CODE, OsGetLastError());
}

INSTANTIATE_TEST_SUITE_P(Rows, FlushOpenRows, testing::ValuesIn(FlushOpenCases),
                         RowName<FlushOpenCase>);

TEST(FileAccessTest, CloseFailsForAClosedHandle) {
  int ends[2];
  // A pipe gives a descriptor that belongs to no file the layer opened. Its write end is closed at
  // once because only the read end is used.
  ASSERT_EQ(0, pipe(ends));
  close(ends[1]);
  EXPECT_TRUE(OsCloseHandle(ends[0]));
  // The second close meets a closed descriptor and fails with the general code.
  EXPECT_FALSE(OsCloseHandle(ends[0]));
  EXPECT_EQ(ERROR_GEN_FAILURE_CODE, OsGetLastError());
}

// ---- Error codes ------------------------------------------------------------------------------

struct ErrorCase {
  const char* what;
  bool (*failingOperation)(const LayerFolder& folder);
  uint32_t error;
};

// Opens name for reading and, when that works, reads from it.
bool OpenAndRead(const std::string& name) {
  FileHandle handle = OpenForReading(name);
  if (handle == InvalidFileHandle) {
    return false;
  }
  char buffer[128];
  uint32_t count = 0;
  // The read decides the result. The close that follows is there only so that no descriptor is
  // left open.
  bool read = OsReadFile(handle, buffer, sizeof buffer, &count);
  OsCloseHandle(handle);
  return read;
}

// Opens name afresh for writing and, when that works, writes to it.
bool CreateAndWrite(const std::string& name) {
  FileHandle handle = CreateForWriting(name);
  if (handle == InvalidFileHandle) {
    return false;
  }
  uint32_t count = 0;
  // The write decides the result. For a rewrite, the new text only goes under the name when the
  // handle is closed.
  bool written = OsWriteFile(handle, "data", 4, &count);
  OsCloseHandle(handle);
  return written;
}

// Fails the way a system call that set errno to Error fails, for the errors no operation here
// can be made to meet (a read-only file system, a full quota, a busy device...).
template <int Error>
bool FailsWith(const LayerFolder&) {
  // Sets errno as a failed call would and records it. The test expects PublishFailure to return
  // false and OsGetLastError to give the mapped code.
  errno = Error;
  posix_layer::FailErrno();
  return posix_layer::PublishFailure();
}

const ErrorCase ErrorCases[] = {
    {"missing file", [](const LayerFolder& folder) { return OpenAndRead(folder / "missing"); },
     ERROR_FILE_NOT_FOUND_CODE},
    {"directory opened to write",
     [](const LayerFolder& folder) { return CreateAndWrite(folder / "dir"); },
     ERROR_ACCESS_DENIED_CODE},
    {"name too long",
     [](const LayerFolder& folder) { return OpenAndRead(folder / std::string(300, 'n')); },
     ERROR_FILENAME_EXCED_RANGE_CODE},
    {"file another program reads, opened to write",
     [](const LayerFolder& folder) { return CreateAndWrite(folder / "read"); },
     ERROR_SHARING_VIOLATION_CODE},
    {"file another program rewrites, opened to read",
     [](const LayerFolder& folder) { return OpenAndRead(folder / "rewritten"); },
     ERROR_SHARING_VIOLATION_CODE},
    {"file another program rewrites, copied",
     [](const LayerFolder& folder) {
       // The copy's source is held under an exclusive lock by SetUp, so the copy fails as a
       // sharing violation.
       return OsCopyFile((folder / "rewritten").c_str(), (folder / "c").c_str(), false);
     },
     ERROR_SHARING_VIOLATION_CODE},
    {"file replaced since it was read",
     [](const LayerFolder& folder) {
       // The file is read once and then replaced by rename. Writing to the name now meets a file
       // other than the one that was read, which the row expects to be refused as a sharing
       // violation.
       OsCloseHandle(OpenForReading(folder / "file"));
       WriteBytes(folder / "other", "x");
       rename((folder / "other").c_str(), (folder / "file").c_str());
       return CreateAndWrite(folder / "file");
     },
     ERROR_SHARING_VIOLATION_CODE},
    {"file swapped for a link since it was read",
     [](const LayerFolder& folder) {
       OsCloseHandle(OpenForReading(folder / "read"));
       WriteBytes(folder / "elsewhere", "keep");
       symlink("elsewhere", (folder / "link").c_str());
       rename((folder / "link").c_str(), (folder / "read").c_str());
       // The row also fails if the file the link points to was changed, so it catches a write that
       // went through the planted link.
       return CreateAndWrite(folder / "read") || ReadBytes(folder / "elsewhere") != "keep";
     },
     ERROR_SHARING_VIOLATION_CODE},
    {"file swapped for a named pipe since it was looked at, read without waiting",
     [](const LayerFolder& folder) {
       // The attributes are read, and then a named pipe takes the file's place. The read must fail
       // at once, not wait for a writer.
       OsGetFileAttributes((folder / "file").c_str());
       mkfifo((folder / "pipe").c_str(), 0644);
       rename((folder / "pipe").c_str(), (folder / "file").c_str());
       return OpenAndRead(folder / "file");
     },
     ERROR_SHARING_VIOLATION_CODE},
    {"file that fails to read",
     [](const LayerFolder&) {
       // A read at offset 0 of /proc/self/mem fails with EIO, because that address is not mapped
       // in the process. The link makes the device appear under a plain name.
       symlink("/proc/self/mem", "mem");
       return OpenAndRead("mem");
     },
     ERROR_IO_DEVICE_CODE},
    {"named pipe nobody reads, opened to write, without waiting",
     [](const LayerFolder& folder) {
       // A named pipe with no reader: an open for writing that waited would block for good, and
       // the row expects access denied instead.
       mkfifo((folder / "pipe").c_str(), 0644);
       return CreateAndWrite(folder / "pipe");
     },
     ERROR_ACCESS_DENIED_CODE},
    {"copy onto an existing file",
     [](const LayerFolder& folder) {
       // With failIfExists true, a copy onto any existing name fails as "file exists", even onto
       // the source itself.
       return OsCopyFile((folder / "file").c_str(), (folder / "file").c_str(), true);
     },
     ERROR_FILE_EXISTS_CODE},
    {"reading a handle open for writing",
     [](const LayerFolder& folder) {
       // The handle is open only for writing, so a read of it is an invalid handle, as on Windows.
       FileHandle handle = CreateForWriting(folder / "file");
       char buffer[4];
       uint32_t count = 0;
       bool read = OsReadFile(handle, buffer, sizeof buffer, &count);
       OsCloseHandle(handle);
       return read;
     },
     ERROR_INVALID_HANDLE_CODE},
    {"ENOENT", FailsWith<ENOENT>, ERROR_FILE_NOT_FOUND_CODE},
    {"ENOTDIR", FailsWith<ENOTDIR>, ERROR_PATH_NOT_FOUND_CODE},
    {"EMFILE", FailsWith<EMFILE>, ERROR_TOO_MANY_OPEN_FILES_CODE},
    {"ENFILE", FailsWith<ENFILE>, ERROR_TOO_MANY_OPEN_FILES_CODE},
    {"EACCES", FailsWith<EACCES>, ERROR_ACCESS_DENIED_CODE},
    {"EPERM", FailsWith<EPERM>, ERROR_ACCESS_DENIED_CODE},
    {"EISDIR", FailsWith<EISDIR>, ERROR_ACCESS_DENIED_CODE},
    {"EROFS, a read-only file system", FailsWith<EROFS>, ERROR_WRITE_PROTECT_CODE},
    {"EBUSY", FailsWith<EBUSY>, ERROR_SHARING_VIOLATION_CODE},
    {"ETXTBSY", FailsWith<ETXTBSY>, ERROR_SHARING_VIOLATION_CODE},
    {"EEXIST", FailsWith<EEXIST>, ERROR_FILE_EXISTS_CODE},
    {"ENOSPC", FailsWith<ENOSPC>, ERROR_DISK_FULL_CODE},
    {"EDQUOT", FailsWith<EDQUOT>, ERROR_DISK_FULL_CODE},
    {"EFBIG", FailsWith<EFBIG>, ERROR_DISK_FULL_CODE},
    {"ENAMETOOLONG", FailsWith<ENAMETOOLONG>, ERROR_FILENAME_EXCED_RANGE_CODE},
    {"EIO", FailsWith<EIO>, ERROR_IO_DEVICE_CODE},
    // A closed output pipe.
    {"EPIPE", FailsWith<EPIPE>, ERROR_BROKEN_PIPE_CODE},
    {"EINVAL, any other", FailsWith<EINVAL>, ERROR_GEN_FAILURE_CODE},
};

// Each row's test has a plain file and a folder, and two files another program has open: one it
// reads, with a shared lock, and one it rewrites, with an exclusive lock.
class ErrorRows : public testing::TestWithParam<ErrorCase> {
 protected:
  // The folder member is built before SetUp runs, so the bare names here are already inside the
  // scratch folder.
  void SetUp() override {
    WriteBytes(folder / "file", "x");
    ASSERT_EQ(0, mkdir((folder / "dir").c_str(), 0755));
    WriteBytes(folder / "read", "x");
    WriteBytes(folder / "rewritten", "x");
    reader = open((folder / "read").c_str(), O_RDONLY | O_CLOEXEC);
    // flock does not depend on the access mode, so a read-only descriptor can hold the exclusive
    // lock that makes "rewritten" look like a file another program is rewriting.
    writer = open((folder / "rewritten").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(0, flock(reader, LOCK_SH));
    ASSERT_EQ(0, flock(writer, LOCK_EX));
  }

  // Closing the descriptors releases both locks before the folder is left.
  void TearDown() override {
    close(reader);
    close(writer);
  }

  LayerFolder folder;
  int reader = -1;
  int writer = -1;
};

TEST_P(ErrorRows, SystemErrorsBecomeTheirWin32Codes) {
  const ErrorCase& row = GetParam();
  EXPECT_FALSE(row.failingOperation(folder));
  EXPECT_EQ(row.error, OsGetLastError());
}

INSTANTIATE_TEST_SUITE_P(Rows, ErrorRows, testing::ValuesIn(ErrorCases), RowName<ErrorCase>);

TEST(ErrorCodeTest, AFileTheUserMayNotReadIsAccessDenied) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user needs the superuser";
  }
  LayerFolder folder;
  // Search permission for others on the folder lets nobody reach the file. Without it, the refusal
  // would come from the folder instead of from the file's 0600.
  ASSERT_EQ(0, chmod(folder.Path().c_str(), 0755));
  MakeFile(folder / "Qtv.ini", 0600);
  std::string name = folder / "Qtv.ini";
  native::ChildResult result = native::RunInChild([&] {
    // The group is changed first: once the user is nobody, setgid would be refused.
    if (setgid(NobodyUser) != 0 || setuid(NobodyUser) != 0) {
      return 100;
    }
    return OpenForReading(name) == InvalidFileHandle ? static_cast<int>(OsGetLastError()) : 101;
  });
  EXPECT_EQ(static_cast<int>(ERROR_ACCESS_DENIED_CODE), result.exitCode);
}

// Makes every call of the system call number call from now on in this process fail with error,
// except those whose first argument is spared (a descriptor). Returns false when the system
// refuses the filter.
bool FailCalls(int call, int error, uint32_t spared) {
  // A call with another number skips three instructions to ALLOW. For this call the first argument
  // is loaded: if it equals spared, one instruction is skipped to ALLOW; otherwise the call
  // returns error. With the default UINT32_MAX, the loaded word matches no open descriptor, so no
  // call is spared.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, spared, 1, 0),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return InstallFilter(filter);
}

TEST(ErrorCodeTest, AReadThatFailsWithABrokenPipeIsAFailureNotTheEnd) {
  // A network or FUSE file system may give EPIPE: that is no end of the text, which the broken
  // pipe 109 would be.
  LayerFolder folder;
  WriteBytes(folder / "file", "x");
  std::string name = folder / "file";
  native::ChildResult result = native::RunInChild([&] {
    FileHandle handle = OpenForReading(name);
    char buffer[4];
    uint32_t count = 0;
    // The filter goes in after the open, so only the read meets EPIPE. The row expects "no data",
    // not the broken-pipe code that would mean the end of the text.
    if (handle == InvalidFileHandle || !FailCalls(__NR_read, EPIPE)) {
      return 100;
    }
    return OsReadFile(handle, buffer, sizeof buffer, &count) ? 101
                                                             : static_cast<int>(OsGetLastError());
  });
  EXPECT_EQ(static_cast<int>(ERROR_NO_DATA_CODE), result.exitCode);
}

TEST(ErrorCodeTest, AFolderThatCannotBeFlushedAfterTheRenameSaysTheNewTextIsInPlace) {
  LayerFolder folder;
  std::string path = folder / "Qtv.ini";
  WriteBytes(path, "old");
  native::ChildResult result = native::RunInChild([&] {
    FileHandle handle = CreateForWriting(path);
    uint32_t written = 0;
    // The new file is made at close, on the lowest descriptor free: the one after the handle's.
    if (handle == InvalidFileHandle || !OsWriteFile(handle, "new", 3, &written) ||
        !FailCalls(__NR_fsync, EIO, static_cast<uint32_t>(handle + 1))) {
      return 100;
    }
    if (OsCloseHandle(handle)) {
      return 101;
    }
    std::string reason = posix_layer::ReasonLine(OsGetLastError());
    // An exit code keeps only 8 bits, so only the low byte of the error code is passed back and
    // compared.
    return reason.find(posix_layer::NotYetOnDiskReason) != std::string::npos
               ? static_cast<int>(OsGetLastError() & 0xFF)
               : 102;
  });
  EXPECT_EQ(static_cast<int>(ERROR_IO_DEVICE_CODE & 0xFF), result.exitCode)
      << "100: no filter; 101: the close succeeded; 102: the reason does not say so";
  EXPECT_EQ("new", ReadBytes(path));
}

TEST(ErrorCodeTest, TooManyOpenFiles) {
  LayerFolder folder;
  WriteBytes(folder / "file", "x");
  std::string name = folder / "file";
  native::ChildResult result = native::RunInChild([&] {
    // Allow no descriptor beyond those already open.
    int lowestFree = dup(STDIN_FILENO);
    close(lowestFree);
    rlimit limit{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      return 100;
    }
    // A presence test that cannot look says nothing about the file: the run ends with the
    // report, never with "not found".
    FoundEntry entry{};
    // The lookup must not return: the run ends with a runtime error report and the error code as
    // its exit code. 101 and 102 show which way it went wrong.
    return OsFindFirstEntry(name.c_str(), &entry) ? 101 : 102;
  });
  EXPECT_EQ(static_cast<int>(ERROR_TOO_MANY_OPEN_FILES_CODE), result.exitCode)
      << "101: found; 102: taken for missing";
  EXPECT_NE(std::string::npos, result.err.find("Runtime error   4 at ")) << result.err;
  EXPECT_NE(std::string::npos, result.err.find("file: Too many open files")) << result.err;
}

// ---- Copies -----------------------------------------------------------------------------------

struct CopyCase {
  const char* name;
  std::string bytes;
  unsigned mode;
};

std::string EveryByteValue() {
  std::string big;
  // 7 shares no factor with 256, so any 256 consecutive values of i give every byte value once: i
  // = 0..255 covers 0..255. 100000 bytes is also more than one 64 KiB block.
  for (int i = 0; i < 100000; ++i) {
    big += static_cast<char>(i * 7 % 256);
  }
  return big;
}

class CopyRows : public testing::TestWithParam<CopyCase> {};

TEST_P(CopyRows, CopiesBytesModeAndTime) {
  const CopyCase& row = GetParam();
  LayerFolder folder;
  // A umask of 022 would strip group and other write, so the 0666 row shows that the copy takes
  // the source's mode whatever the mask.
  mode_t oldMask = umask(022);
  MakeFile(folder / "Qtv.ini", row.mode, row.bytes);
  // A time with 700 nanoseconds shows that the copy keeps the last-write time to the nanosecond,
  // not just to the second.
  native::SetModificationTime(folder / "Qtv.ini", native::UtcSeconds(2001, 2, 3, 4, 5, 6), 700);
  bool copied = OsCopyFile((folder / "Qtv.ini").c_str(), (folder / "copy").c_str(), false);
  // The mask is restored before the ASSERT, so a failed copy does not leave it changed for later
  // tests.
  umask(oldMask);
  ASSERT_TRUE(copied) << OsGetLastError();
  EXPECT_EQ(row.bytes, ReadBytes(folder / "copy"));
  EXPECT_EQ(row.mode, ModeOf(folder / "copy"));
  struct stat status {};
  ASSERT_EQ(0, stat((folder / "copy").c_str(), &status));
  EXPECT_EQ(native::UtcSeconds(2001, 2, 3, 4, 5, 6), status.st_mtim.tv_sec);
  EXPECT_EQ(700, status.st_mtim.tv_nsec);
}

// The control row gives its length, 14 bytes (9 + 2 + 1 + 1 + 1), because of its NUL.
INSTANTIATE_TEST_SUITE_P(
    Rows, CopyRows,
    testing::Values(CopyCase{"Empty", std::string(), 0640},
                    CopyCase{"ControlBytesAndNul", std::string("[DESKTOP]\r\n\x1A\0z", 14), 0666},
                    CopyCase{"EveryByteValue", EveryByteValue(), 0604}),
    [](const testing::TestParamInfo<CopyCase>& row) { return std::string(row.param.name); });

// The copy cuts the 5000-byte destination down to the source's 5 bytes and gives it the source's
// mode, 0600 over 0664.
TEST(CopyFileTest, ReplacesALongerDestinationWithTheSourcesMode) {
  LayerFolder folder;
  MakeFile(folder / "Qtv.ini", 0600, "short");
  MakeFile(folder / "Qtv.ini_widthBack", 0664, std::string(5000, 'L'));
  ASSERT_TRUE(
      OsCopyFile((folder / "Qtv.ini").c_str(), (folder / "Qtv.ini_widthBack").c_str(), false));
  EXPECT_EQ("short", ReadBytes(folder / "Qtv.ini_widthBack"));
  EXPECT_EQ(0600u, ModeOf(folder / "Qtv.ini_widthBack"));
}

TEST(CopyFileTest, FailIfExistsCopiesOnlyToANewName) {
  LayerFolder folder;
  WriteBytes(folder / "Qtv.ini", "source");
  ASSERT_TRUE(OsCopyFile((folder / "Qtv.ini").c_str(), (folder / "new").c_str(), true));
  EXPECT_EQ("source", ReadBytes(folder / "new"));
  WriteBytes(folder / "old", "old");
  EXPECT_FALSE(OsCopyFile((folder / "Qtv.ini").c_str(), (folder / "old").c_str(), true));
  EXPECT_EQ(ERROR_FILE_EXISTS_CODE, OsGetLastError());
  EXPECT_EQ("old", ReadBytes(folder / "old"));
}

// A copy of a 0444 source is itself read-only. A second copy onto it is refused with access
// denied, as CopyFile refuses a read-only destination, and the first text stays.
TEST(CopyFileTest, ReadOnlySourceGivesAReadOnlyCopyThatIsNotOverwritten) {
  LayerFolder folder;
  MakeFile(folder / "Qtv.ini", 0444, "first");
  ASSERT_TRUE(OsCopyFile((folder / "Qtv.ini").c_str(), (folder / "back").c_str(), false));
  EXPECT_EQ(0444u, ModeOf(folder / "back"));
  EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE_BIT | FILE_ATTRIBUTE_READONLY_BIT,
            OsGetFileAttributes((folder / "back").c_str()));
  MakeFile(folder / "Qtv.ini", 0644, "second");
  EXPECT_FALSE(OsCopyFile((folder / "Qtv.ini").c_str(), (folder / "back").c_str(), false));
  EXPECT_EQ(ERROR_ACCESS_DENIED_CODE, OsGetLastError());
  EXPECT_EQ("first", ReadBytes(folder / "back"));
}

// A copy that must be refused, by names in a folder holding the file Qtv.ini, the folder dir and
// a link zero to /dev/zero.
struct FailedCopyCase {
  const char* name;
  std::string source;
  std::string destination;
  uint32_t error;
};

class FailedCopyRows : public testing::TestWithParam<FailedCopyCase> {};

TEST_P(FailedCopyRows, LeaveTheDestinationAlone) {
  const FailedCopyCase& row = GetParam();
  LayerFolder folder;
  WriteBytes(folder / "Qtv.ini", "source");
  ASSERT_EQ(0, mkdir("dir", 0755));
  ASSERT_EQ(0, symlink("/dev/zero", "zero"));
  EXPECT_FALSE(OsCopyFile(row.source.c_str(), row.destination.c_str(), false));
  EXPECT_EQ(row.error, OsGetLastError());
  EXPECT_EQ("source", ReadBytes(folder / "Qtv.ini"));
  // A refused copy never creates "dest".
  EXPECT_NE(0, access((folder / "dest").c_str(), F_OK));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailedCopyRows,
    testing::Values(
        FailedCopyCase{"MissingSource", "missing", "dest", ERROR_FILE_NOT_FOUND_CODE},
        FailedCopyCase{"DirectoryAsSource", "dir", "dest", ERROR_ACCESS_DENIED_CODE},
        FailedCopyCase{"EndlessDeviceAsSource", "zero", "dest", ERROR_ACCESS_DENIED_CODE},
        FailedCopyCase{"DirectoryAsDestination", "Qtv.ini", "dir", ERROR_ACCESS_DENIED_CODE},
        FailedCopyCase{"FileOntoItself", "Qtv.ini", "Qtv.ini", ERROR_SHARING_VIOLATION_CODE},
        FailedCopyCase{"FileOntoItselfByAnotherName", "Qtv.ini", "QTV.INI",
                       ERROR_SHARING_VIOLATION_CODE}),
    [](const testing::TestParamInfo<FailedCopyCase>& row) { return std::string(row.param.name); });

}  // namespace

namespace {

// ---- What a planted entry can cost -------------------------------------------------------------

// A ground the look must judge: how it is laid in the scratch folder (the current one), and the
// error a read of Qtv.ini and a copy of it to Qtv.ini_widthBack fail with (0: they work).
struct GroundCase {
  const char* what;
  void (*lay)();
  uint32_t error;
};

// A link owned by nobody on the way to the file is refused, while the runner's own link is
// followed. A second hard link to a symbolic link, in a folder anyone may write, is refused. A 300
// MiB file is larger than any settings file.
const GroundCase GroundCases[] = {
    {"link of another user on the way",
     [] {
       WriteBytes("Qtv.real", "x");
       ASSERT_EQ(0, symlink(".", "sub"));
       ASSERT_EQ(0, lchown("sub", NobodyUser, NobodyUser));
       ASSERT_EQ(0, symlink("sub/Qtv.real", "Qtv.ini"));
     },
     ERROR_ACCESS_DENIED_CODE},
    {"own link on the way",
     [] {
       WriteBytes("Qtv.real", "x");
       ASSERT_EQ(0, symlink(".", "sub"));
       ASSERT_EQ(0, symlink("sub/Qtv.real", "Qtv.ini"));
     },
     0},
    {"hard-linked link in a folder others can write",
     [] {
       WriteBytes("secret", "x");
       ASSERT_EQ(0, symlink("secret", "planted"));
       // linkat without AT_SYMLINK_FOLLOW gives the symbolic link itself a second name, so Qtv.ini
       // is the same link as planted.
       ASSERT_EQ(0, linkat(AT_FDCWD, "planted", AT_FDCWD, "Qtv.ini", 0));
       ASSERT_EQ(0, chmod(".", 0777));
     },
     ERROR_ACCESS_DENIED_CODE},
    {"file larger than any settings file",
     [] {
       WriteBytes("Qtv.ini", "x");
       // Extending with truncate makes a 300 MiB file that takes almost no disk, so the size check
       // costs nothing to set up.
       ASSERT_EQ(0, truncate("Qtv.ini", off_t{300} * 1024 * 1024));
     },
     posix_layer::FileTooLargeCode},
};

class GroundRows : public testing::TestWithParam<GroundCase> {};

TEST_P(GroundRows, TheLookJudgesEveryLinkAndWhatAFileCosts) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving a link to another user needs the superuser";
  }
  const GroundCase& row = GetParam();
  LayerFolder folder;
  row.lay();
  FileHandle handle = OpenForReading("Qtv.ini");
  // 0 stands for an open that worked; otherwise the expected error must be the last error.
  EXPECT_EQ(row.error, handle == InvalidFileHandle ? OsGetLastError() : 0);
  if (handle != InvalidFileHandle) {
    OsCloseHandle(handle);
  }
  EXPECT_EQ(row.error == 0, OsCopyFile("Qtv.ini", "Qtv.ini_widthBack", false));
  // The backup exists only where the copy was allowed, so a refused copy leaves nothing.
  EXPECT_EQ(row.error == 0, access("Qtv.ini_widthBack", F_OK) == 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, GroundRows, testing::ValuesIn(GroundCases), RowName<GroundCase>);

TEST(CopyFileTest, ASparseFileKeepsItsHoles) {
  LayerFolder folder;
  WriteBytes("Qtv.ini", "[DESKTOP]\r\n");
  ASSERT_EQ(0, truncate("Qtv.ini", off_t{64} * 1024 * 1024));
  ASSERT_TRUE(OsCopyFile("Qtv.ini", "Qtv.ini_widthBack", false)) << OsGetLastError();
  struct stat copy {};
  ASSERT_EQ(0, stat("Qtv.ini_widthBack", &copy));
  EXPECT_EQ(off_t{64} * 1024 * 1024, copy.st_size);
  // st_blocks counts 512-byte units. Under 1 MiB of the 64 MiB on disk means the holes stayed
  // holes.
  EXPECT_LT(copy.st_blocks * 512, off_t{1024} * 1024) << "the holes were filled";
  EXPECT_EQ(ReadBytes("Qtv.ini"), ReadBytes("Qtv.ini_widthBack"));
}

TEST(FileAccessTest, AFileIsNeverOpenedAsAStandardStream) {
  LayerFolder folder;
  WriteBytes("Qtv.ini", "x");
  native::ChildResult result = native::RunInChild([&] {
    // The run's folder and the name's record are open already, as after a presence test.
    OsGetFileAttributes("Qtv.ini");
    close(STDERR_FILENO);
    FileHandle handle = OpenForReading("Qtv.ini");
    return handle == InvalidFileHandle ? 100 : static_cast<int>(handle);
  });
  // The handle the child returns must be above descriptor 2 and not the 100 that marks a failed
  // open.
  EXPECT_LT(STDERR_FILENO, result.exitCode);
  EXPECT_NE(100, result.exitCode);
}

TEST(CopyFileTest, AFolderTheUserMayWriteButNotListServesFully) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving a folder to another user needs the superuser";
  }
  LayerFolder folder;
  MakeFile("Qtv.ini", 0644);
  ASSERT_EQ(0, chown("Qtv.ini", NobodyUser, NobodyUser));
  ASSERT_EQ(0, chown(".", NobodyUser, NobodyUser));
  // 0300 lets the owner (nobody, after the chown) write in the folder and pass through it, but not
  // list it.
  ASSERT_EQ(0, chmod(".", 0300));
  native::ChildResult result = native::RunInChild([&] {
    // The run is forgotten before the privileges are dropped, so the copy starts afresh as nobody.
    posix_layer::ForgetRun();
    if (setgid(NobodyUser) != 0 || setuid(NobodyUser) != 0) {
      return 100;
    }
    return OsCopyFile("Qtv.ini", "Qtv.ini_widthBack", false) ? 0
                                                             : static_cast<int>(OsGetLastError());
  });
  // The parent, still the superuser, gives the folder a listable mode back before it reads the
  // copy and leaves.
  ASSERT_EQ(0, chmod(".", 0755));
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ("x", ReadBytes("Qtv.ini_widthBack"));
}

}  // namespace
