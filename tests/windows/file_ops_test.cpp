// The Windows file operations in a scratch folder of their own: what the
// checks before writing see, names in another letter case, the replacement
// and what it keeps, and the identity that tells a changed file.
#include "platform/file_ops.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace voskel {
namespace {

class FileOps : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("voskel-fileops-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(dir_);
  }
  static void Put(const char* name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string Get(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static DWORD Attributes(const char* name) { return GetFileAttributesA(name); }

  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

TEST_F(FileOps, FindsANameInAnyLetterCaseUnderItsOwnSpelling) {
  Put("VoSkEl.CfG", "x");
  Put("voskel.cfg.tmp", "x");
  DosNameSearch names[] = {{.name = "voskel.cfg", .found = {}, .count = -1},
                           {.name = "voskel2.cfg", .found = {}, .count = -1}};
  ASSERT_EQ(OsFindDosNames(names, 2), 0);
  EXPECT_EQ(names[0].count, 1);
  EXPECT_STREQ(names[0].found.text, "VoSkEl.CfG");
  EXPECT_EQ(names[1].count, 0);
}

TEST_F(FileOps, LookUpSeesTheDosAttributes) {
  struct Case {
    const char* name;
    DWORD attributes;
    bool readOnly;
    bool keepAny;
  };
  const Case cases[] = {
      {"plain", FILE_ATTRIBUTE_NORMAL, false, false},
      {"readonly", FILE_ATTRIBUTE_READONLY, true, false},
      {"hidden", FILE_ATTRIBUTE_HIDDEN, false, true},
      {"system", FILE_ATTRIBUTE_SYSTEM, false, true},
  };
  for (const Case& c : cases) {
    Put(c.name, "x");
    ASSERT_TRUE(SetFileAttributesA(c.name, c.attributes));
    EntryToReplace entry;
    ASSERT_EQ(OsLookAtEntryToReplace(c.name, &entry), 0) << c.name;
    EXPECT_TRUE(entry.exists) << c.name;
    EXPECT_FALSE(entry.isDirectory) << c.name;
    EXPECT_EQ(entry.readOnly, c.readOnly) << c.name;
    EXPECT_EQ(entry.keep.any, c.keepAny) << c.name;
    EntryToRemove old;
    ASSERT_EQ(OsLookAtEntryToRemove(c.name, &old), 0) << c.name;
    EXPECT_EQ(old.readOnly, c.readOnly) << c.name;
    EXPECT_FALSE(old.sealed) << c.name;
  }
  EntryToReplace entry;
  ASSERT_EQ(OsLookAtEntryToReplace("missing", &entry), 0);
  EXPECT_FALSE(entry.exists);
  EntryToRemove old;
  ASSERT_EQ(OsLookAtEntryToRemove("missing", &old), 0);
  EXPECT_FALSE(old.readOnly);
  ASSERT_TRUE(CreateDirectoryA("folder", nullptr));
  ASSERT_EQ(OsLookAtEntryToReplace("folder", &entry), 0);
  EXPECT_TRUE(entry.isDirectory);
}

TEST_F(FileOps, CreateNewNeverOpensAnExistingName) {
  Put("taken", "old");
  FileHandle file;
  EXPECT_EQ(OsCreateNew("taken", KeptAttributes{}, &file), 5);
  EXPECT_EQ(Get("taken"), "old");
}

TEST_F(FileOps, ReplacementKeepsHiddenAndSystemAndTakesTheOldSpelling) {
  Put("VOSKEL2.CFG", "old");
  ASSERT_TRUE(SetFileAttributesA("VOSKEL2.CFG", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EntryToReplace old;
  ASSERT_EQ(OsLookAtEntryToReplace("VOSKEL2.CFG", &old), 0);
  FileHandle file;
  ASSERT_EQ(OsCreateNew("new.tmp", old.keep, &file), 0);
  ASSERT_EQ(OsKeepAttributes(file, old.keep), 0);
  ASSERT_EQ(OsWriteAll(file, "new", 3), 0);
  ASSERT_EQ(OsFlushFile(file), 0);
  ASSERT_EQ(OsClose(file), 0);
  ASSERT_EQ(OsRename("new.tmp", "VOSKEL2.CFG"), 0);
  EXPECT_EQ(Get("VOSKEL2.CFG"), "new");
  const DWORD attributes = Attributes("VOSKEL2.CFG");
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
  DosNameSearch search{.name = "voskel2.cfg", .found = {}, .count = 0};
  ASSERT_EQ(OsFindDosNames(&search, 1), 0);
  EXPECT_EQ(search.count, 1);
  EXPECT_STREQ(search.found.text, "VOSKEL2.CFG");
  EXPECT_EQ(Attributes("new.tmp"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileOps, IdentityChangesWithAWriteAndARemovalButNotWithAReopen) {
  Put("cfg", "12345");
  FileHandle file;
  ASSERT_EQ(OsOpenForReading("cfg", &file), 0);
  FileIdentity first;
  ASSERT_EQ(OsIdentify(file, &first), 0);
  ASSERT_EQ(OsClose(file), 0);
  FileIdentity now;
  ASSERT_EQ(OsIdentifyName("cfg", &now), 0);
  EXPECT_TRUE(SameIdentity(first, now));
  EXPECT_EQ(now.size, 5u);
  Sleep(20);
  Put("cfg", "12345");
  ASSERT_EQ(OsIdentifyName("cfg", &now), 0);
  EXPECT_FALSE(SameIdentity(first, now));
  ASSERT_EQ(OsRemove("cfg"), 0);
  EXPECT_EQ(OsIdentifyName("cfg", &now), 2);
}

// While the run reads the file nobody may write it or remove it.
TEST_F(FileOps, AFileBeingReadRefusesWritersForAWhile) {
  Put("cfg", "x");
  FileHandle file;
  ASSERT_EQ(OsOpenForReading("cfg", &file), 0);
  HANDLE writer = CreateFileA("cfg", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  ASSERT_EQ(OsClose(file), 0);
  EXPECT_EQ(OsRemove("cfg"), 0);
}

// A program that holds the file open without sharing it is waited out for a
// few seconds; one that keeps holding it makes the operation fail with 005,
// and the file is still there.
TEST_F(FileOps, ASharingWaitThatRunsOutEndsInAccessDenied) {
  Put("cfg", "x");
  HANDLE holder = CreateFileA("cfg", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(OsRemove("cfg"), 5);
  const ULONGLONG waited = GetTickCount64() - start;
  CloseHandle(holder);
  EXPECT_GE(waited, 4000u);
  EXPECT_EQ(Get("cfg"), "x");
}

TEST_F(FileOps, ReadingGivesEveryByteThenZeroAtTheEnd) {
  Put("cfg", "abc");
  FileHandle file;
  ASSERT_EQ(OsOpenForReading("cfg", &file), 0);
  char buffer[8];
  std::size_t got = 0;
  ASSERT_EQ(OsRead(file, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(std::string(buffer, got), "abc");
  ASSERT_EQ(OsRead(file, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(OsClose(file), 0);
}

// The read-back of a new, flushed file, through a second handle that may read
// past the cache: every byte, in blocks, and the end of the file, with the
// writing handle still open and its position left where the writes left it.
TEST_F(FileOps, AFlushedFileIsReadBackWholeThroughASecondHandle) {
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{5442}, std::size_t{8192},
                                   std::size_t{20000}}) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    DeleteFileA("new.tmp");
    FileHandle file;
    ASSERT_EQ(OsCreateNew("new.tmp", KeptAttributes{}, &file), 0);
    ASSERT_EQ(OsWriteAll(file, bytes.data(), bytes.size()), 0);
    ASSERT_EQ(OsFlushFile(file), 0);
    std::string back(length + 1, '\x55');
    std::size_t got = 99;
    ASSERT_EQ(OsReadBackStored(file, back.data(), back.size(), &got), 0) << length;
    EXPECT_EQ(got, length);
    EXPECT_EQ(back.substr(0, got), bytes) << length;
    // Asked for fewer bytes than the file holds, it gives just those.
    if (length > 1) {
      ASSERT_EQ(OsReadBackStored(file, back.data(), 1, &got), 0);
      EXPECT_EQ(got, 1u);
      EXPECT_EQ(back[0], bytes[0]);
    }
    // The writing handle goes on from where it was.
    ASSERT_EQ(OsWriteAll(file, "z", 1), 0);
    ASSERT_EQ(OsClose(file), 0);
    EXPECT_EQ(Get("new.tmp"), bytes + "z");
  }
}

TEST_F(FileOps, TheRunDirectoryOpensLocksAndFlushes) {
  ASSERT_EQ(OsOpenRunDirectory(), 0);
  bool busy = true;
  ASSERT_EQ(OsLockRunDirectory(0, &busy), 0);
  EXPECT_FALSE(busy);
  bool sealed = true;
  EXPECT_EQ(OsRunDirectorySealed(&sealed), 0);
  EXPECT_FALSE(sealed);
  EXPECT_EQ(OsFlushRunDirectory(), 0);
  EXPECT_EQ(OsCheckDirectoryWritable(), 0);
  Put("cfg", "x");
  for (const char* name : {"cfg", "missing"}) {
    bool removable = false;
    EXPECT_EQ(OsCheckRemovable(name, &removable), 0) << name;
    EXPECT_TRUE(removable) << name;
  }
}

// The run lock's bound, as the seam promises it: a lock that another program
// holds (the holder probe, as a run takes it) is waited for as long as asked
// and no longer, then reported busy; once it is free it is taken at once.
// One second stands for the run's own bound.
TEST_F(FileOps, AnotherHoldersLockIsWaitedForItsBoundThenTakenOnceFree) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const std::filesystem::path probe = std::filesystem::path(self).parent_path() / L"holder_probe.exe";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdOutput = writeEnd;
  start.hStdError = writeEnd;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::wstring command = L"\"" + probe.wstring() + L"\" lock 3000";
  PROCESS_INFORMATION holder{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &holder));
  CloseHandle(writeEnd);
  char ready[16] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(readEnd, ready, sizeof ready - 1, &got, nullptr));
  ASSERT_EQ(std::string(ready, 5), "ready");

  ASSERT_EQ(OsOpenRunDirectory(), 0);
  bool busy = false;
  const ULONGLONG begin = GetTickCount64();
  EXPECT_EQ(OsLockRunDirectory(1, &busy), 0);
  const ULONGLONG waited = GetTickCount64() - begin;
  EXPECT_TRUE(busy);
  EXPECT_GE(waited, 900u);
  EXPECT_LT(waited, 2500u) << "the holder lets go after 3 s; the wait must end before";

  ASSERT_EQ(WaitForSingleObject(holder.hProcess, 30000), WAIT_OBJECT_0);
  CloseHandle(holder.hProcess);
  CloseHandle(holder.hThread);
  CloseHandle(readEnd);
  const ULONGLONG again = GetTickCount64();
  busy = true;
  EXPECT_EQ(OsLockRunDirectory(1, &busy), 0);
  EXPECT_FALSE(busy);
  EXPECT_LT(GetTickCount64() - again, 500u);
}

}  // namespace
}  // namespace voskel
