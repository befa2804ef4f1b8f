// The Windows platform layer against the real system calls (under Wine in CI): the attach hook,
// read-only file access with its sharing rule and error codes, the user name and local time;
// and the built DLL's screen resources as the Windows loader sees them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

// A temporary file with the given bytes, removed at the end of the test.
class TempFile {
 public:
  explicit TempFile(const std::string &bytes) {
    char directory[MAX_PATH];
    GetTempPathA(MAX_PATH, directory);
    GetTempFileNameA(directory, "qel", 0, path_);
    HANDLE file = CreateFileA(path_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }
  ~TempFile() { DeleteFileA(path_); }
  const char *path() const { return path_; }

 private:
  char path_[MAX_PATH] = {};
};

TEST(WindowsAttach, ProcessAttachStoresTheInstanceHandle) {
  void *saved = moduleHandle;
  auto *instance = reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr));
  moduleHandle = nullptr;
  for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH}) {
    EXPECT_EQ(DllMain(instance, reason, nullptr), TRUE);
    EXPECT_EQ(moduleHandle, nullptr) << "reason " << reason;
  }
  EXPECT_EQ(DllMain(instance, DLL_PROCESS_ATTACH, nullptr), TRUE);
  EXPECT_EQ(moduleHandle, instance);
  moduleHandle = saved;
}

TEST(WindowsFile, ReadsAWholeFile) {
  const std::string bytes = "[default]\r\ndpi.x = 600\n\0tail";
  TempFile temp(bytes);
  PlatformFile file = PlatformFileOpenRead(temp.path());
  ASSERT_NE(file, PlatformInvalidFile);
  uint32_t size = 0;
  ASSERT_EQ(PlatformFileSize(file, &size), 1);
  EXPECT_EQ(size, bytes.size());
  std::string buffer(size + 4, 'x');
  uint32_t got = 0;
  EXPECT_EQ(PlatformFileRead(file, buffer.data(), size + 4, &got), 1);
  EXPECT_EQ(got, size);  // asked for more than there is: a short read, no failure
  EXPECT_EQ(buffer.substr(0, got), bytes);
  PlatformFileClose(file);
}

TEST(WindowsFile, AnEmptyFileHasSizeZero) {
  TempFile temp("");
  PlatformFile file = PlatformFileOpenRead(temp.path());
  ASSERT_NE(file, PlatformInvalidFile);
  uint32_t size = 7;
  EXPECT_EQ(PlatformFileSize(file, &size), 1);
  EXPECT_EQ(size, 0u);
  PlatformFileClose(file);
}

TEST(WindowsFile, OthersMayReadButNotWriteWhileOpen) {
  TempFile temp("key=value\n");
  PlatformFile file = PlatformFileOpenRead(temp.path());
  ASSERT_NE(file, PlatformInvalidFile);
  HANDLE reader = CreateFileA(temp.path(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  HANDLE writer = CreateFileA(temp.path(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  PlatformFileClose(file);
}

struct OpenFailureCase {
  const char *name;
  std::string path;
  int32_t error;
};

TEST(WindowsFile, AFailedOpenReportsTheSystemErrorAndCreatesNothing) {
  char directory[MAX_PATH];
  GetTempPathA(MAX_PATH, directory);
  const std::string missing = std::string(directory) + "qel-no-such-file.ini";
  DeleteFileA(missing.c_str());
  const OpenFailureCase cases[] = {
      {"missing file", missing, ERROR_FILE_NOT_FOUND},
      {"missing folder", std::string(directory) + "qel-no-such-folder\\x.ini", ERROR_PATH_NOT_FOUND},
      {"a folder", directory, ERROR_ACCESS_DENIED},
  };
  for (const OpenFailureCase &c : cases) {
    SetLastError(0);
    EXPECT_EQ(PlatformFileOpenRead(c.path.c_str()), PlatformInvalidFile) << c.name;
    EXPECT_EQ(PlatformLastError(), c.error) << c.name;
  }
  EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(PlatformFileOpenRead(nullptr), PlatformInvalidFile);
  EXPECT_EQ(PlatformLastError(), ERROR_INVALID_PARAMETER);
}

TEST(WindowsSystem, UserNameIsTheSystemsAndIsCutToTheBuffer) {
  char expected[257];
  DWORD length = sizeof expected;
  ASSERT_TRUE(GetUserNameA(expected, &length));
  char name[64];
  ASSERT_EQ(PlatformGetUserName(name, sizeof name), 1);
  EXPECT_STREQ(name, expected);

  char shortBuffer[3] = {'x', 'x', 'x'};
  ASSERT_EQ(PlatformGetUserName(shortBuffer, sizeof shortBuffer), 1);
  EXPECT_EQ(std::string(shortBuffer), std::string(expected).substr(0, 2));
  EXPECT_EQ(PlatformGetUserName(name, 0), 0);
  EXPECT_EQ(PlatformGetUserName(nullptr, 8), 0);
}

TEST(WindowsSystem, LocalTimeIsTheSystemsLocalTime) {
  SYSTEMTIME before{};
  GetLocalTime(&before);
  PlatformTime now{};
  ASSERT_EQ(PlatformLocalTime(&now), 1);
  // Equal to the minute unless the clock passed a minute between the two readings.
  if (now.second != 0) {
    EXPECT_EQ(now.year, before.wYear);
    EXPECT_EQ(now.month, before.wMonth);
    EXPECT_EQ(now.day, before.wDay);
    EXPECT_EQ(now.hour, before.wHour);
    EXPECT_EQ(now.minute, before.wMinute);
  }
  EXPECT_GE(now.second, 0);
  EXPECT_LE(now.second, 59);
}

// The built DLL through the Windows loader: its six screen files are resources that the
// resource functions find by type and quoted upper-case name, in US English, byte for byte the
// files of module/resources.
TEST(WindowsModule, TheLoaderFindsTheScreenResources) {
  HMODULE module = LoadLibraryA("qelrender.dll");
  ASSERT_NE(module, nullptr) << "LoadLibrary error " << GetLastError();
  EXPECT_NE(GetProcAddress(module, "QelInitialize"), nullptr);
  EXPECT_NE(GetProcAddress(module, "QelDeinitialize"), nullptr);
  struct Screen {
    const char *file;
    DWORD size;
  };
  const Screen screens[] = {
      {"OFF.1200x600.hft", 117108},  {"OFF.600x600.hft", 82028},  {"PHOTO.1200x600.hft", 18460},
      {"PHOTO.600x600.hft", 16412},  {"TEXT.1200x600.hft", 8220}, {"TEXT.600x600.hft", 5653},
  };
  for (const Screen &screen : screens) {
    std::string name = screen.file;
    for (char &c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    name = "\"" + name + "\"";
    // The type as the module names it for the host ("Halftones"): Windows compares names
    // without regard to case.
    HRSRC found = FindResourceExA(module, "Halftones", name.c_str(),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_NE(found, nullptr) << name;
    ASSERT_EQ(SizeofResource(module, found), screen.size) << name;
    const auto *data = static_cast<const char *>(LockResource(LoadResource(module, found)));
    ASSERT_NE(data, nullptr) << name;
    // Wine's drive Z: is the build machine's root.
    std::ifstream in(std::string("Z:") + QEL_RESOURCE_DIR + "/" + screen.file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::string(data, screen.size), bytes) << name;
  }
  // Another language or the bare loader name finds nothing.
  EXPECT_EQ(FindResourceExA(module, "HALFTONES", "\"OFF.600X600.HFT\"",
                            MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN)),
            nullptr);
  EXPECT_EQ(FindResourceExA(module, "HALFTONES", "OFF.600x600.hft",
                            MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
            nullptr);
  FreeLibrary(module);
}

}  // namespace
