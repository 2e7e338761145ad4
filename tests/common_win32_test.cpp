// The Windows half of the window programs' shared modules, on a real file
// system: start-up as a program meets it (its own path, however long, and
// its command line), version resources read by the system, folder creation
// and its error numbers, whole-file writes that never leave a broken file,
// and the existence test of the setup programs.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mApp.h"
#include "mFSO.h"
#include "scratch.h"
#include "win32_text.h"

namespace {

using namespace vilm::mApp;
using namespace vilm::mFSO;
using vilm::fromWide;
using vilm::wide;

const std::u16string kDescription = u"KZPAK \u6253\u5305\u89E3\u5305\u7A0B\u5E8F";

// The folder of the test programs, where the build puts every binary.
std::u16string buildFolder() {
    static const std::u16string folder = [] {
        EXPECT_TRUE(AppInit());
        return AppDirectory();
    }();
    return folder;
}

// ---- start-up ----

struct ProbeRun {
    DWORD exitCode = 1;
    std::vector<std::u16string> lines;  // known, AppPath, AppExeName, AppDir, CmdArgs,
                                        // FileVer, FileDescription, ArgV...
};

// Starts the probe program as `application` with `commandLine` and collects
// its report.
ProbeRun runProbe(const std::u16string& application, std::u16string commandLine) {
    ProbeRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = writeEnd;
    start.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const bool started =
        CreateProcessW(wide(application), reinterpret_cast<wchar_t*>(commandLine.data()), nullptr,
                       nullptr, TRUE, 0, nullptr, nullptr, &start, &process);
    CloseHandle(writeEnd);
    std::u16string out;
    if (started) {
        char16_t buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
            out.append(buffer, got / sizeof(char16_t));
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    for (size_t at = 0, end; (end = out.find(u'\n', at)) != std::u16string::npos; at = end + 1)
        run.lines.push_back(out.substr(at, end - at));
    return run;
}

TEST(StartUp, ThePathAndTheArgumentsOfAStartedProgram) {
    const std::u16string probe = buildFolder() + u"common_app_probe.exe";
    const struct {
        std::u16string commandLine;
        std::u16string cmdArgs;
        std::vector<std::u16string> argv;
    } cases[] = {
        // As a shell starts the viewer on an archive whose path has a blank.
        {u"\"" + probe + uR"(" "D:\my files\a.pak")",
         uR"("D:\my files\a.pak")",
         {probe, uR"(D:\my files\a.pak)"}},
        // The program token as typed, TABs between the tokens.
        {u"probe\tx\t\"y z\"", u"", {u"probe", u"x", u"y z"}},
        {u"probe", u"", {u"probe"}},
    };
    for (const auto& c : cases) {
        const ProbeRun run = runProbe(probe, c.commandLine);
        ASSERT_EQ(run.exitCode, 0u);
        ASSERT_GE(run.lines.size(), 7u);
        EXPECT_EQ(run.lines[0], u"known");
        EXPECT_EQ(run.lines[1], probe);
        EXPECT_EQ(run.lines[2], u"common_app_probe.exe");
        EXPECT_EQ(run.lines[3], buildFolder());
        EXPECT_EQ(run.lines[4], c.cmdArgs);
        EXPECT_EQ(run.lines[5], u"1.10.0.113");  // the probe's own version resource
        EXPECT_EQ(run.lines[6], u"common probe");
        EXPECT_EQ(std::vector<std::u16string>(run.lines.begin() + 7, run.lines.end()), c.argv);
    }
}

// ---- version information ----

// A string value as the system's own lookup finds it.
std::u16string systemString(const std::vector<uint8_t>& info, const std::u16string& key,
                            const std::u16string& name) {
    wchar_t* value = nullptr;
    UINT units = 0;
    const std::u16string path = u"\\StringFileInfo\\" + key + u"\\" + name;
    if (!VerQueryValueW(info.data(), wide(path), reinterpret_cast<void**>(&value), &units))
        return u"";
    return fromWide(value);
}

TEST(VersionInfo, TheProgramsResourceReadsAsTheSystemReadsIt) {
    const std::u16string kzpak = buildFolder() + u"kzpak.exe";
    const FILEVERINFO v = ReadVersionInfo(kzpak);
    EXPECT_EQ(v.FileVer, u"1.10.0.113");
    EXPECT_EQ(v.FileRevision, 113);
    EXPECT_EQ(v.FileDescription, kDescription);

    for (const char16_t* file : {u"kzpak.exe", u"kzunpak.exe", u"vilmpak.dll", u"vilmpak1.dll"}) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(file)));
        const std::u16string path = buildFolder() + file;
        const FILEVERINFO mine = ReadVersionInfo(path);
        DWORD handle = 0;
        std::vector<uint8_t> info(GetFileVersionInfoSizeW(wide(path), &handle));
        ASSERT_FALSE(info.empty());
        ASSERT_TRUE(
            GetFileVersionInfoW(wide(path), 0, static_cast<DWORD>(info.size()), info.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT size = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
        EXPECT_EQ(mine.FileMajor, HIWORD(fixed->dwFileVersionMS));
        EXPECT_EQ(mine.FileMinor, LOWORD(fixed->dwFileVersionMS));
        EXPECT_EQ(mine.FileBuild, HIWORD(fixed->dwFileVersionLS));
        EXPECT_EQ(mine.FileRevision, LOWORD(fixed->dwFileVersionLS));
        EXPECT_EQ(mine.ProductMajor, HIWORD(fixed->dwProductVersionMS));
        EXPECT_EQ(mine.ProductMinor, LOWORD(fixed->dwProductVersionMS));
        EXPECT_EQ(mine.ProductBuild, HIWORD(fixed->dwProductVersionLS));
        EXPECT_EQ(mine.ProductRevision, LOWORD(fixed->dwProductVersionLS));
        const std::u16string key = u"000004B0";  // the resource script's translation
        for (const auto& [name, field] : kVersionStrings)
            EXPECT_EQ(mine.*field, systemString(info, key, std::u16string(name)))
                << testing::PrintToString(std::u16string(name));
        EXPECT_EQ(mine.OriginalFilename, file);
    }
}

TEST(VersionInfo, FilesWithoutAResourceGiveTheEmptyRecord) {
    for (const std::u16string& path : {buildFolder() + u"common_win32_test.exe",
                                       buildFolder() + u"no such file.exe", std::u16string()}) {
        const FILEVERINFO v = ReadVersionInfo(path);
        EXPECT_EQ(v.FileVer + v.ProductVer + v.FileDescription, u"");
        EXPECT_EQ(v.FileRevision, 0);
    }
}

// ---- the file system ----

class FileSystem : public vilm::testing::ScratchTest {
  protected:
    FileSystem() : ScratchTest("common_") {}
    std::u16string at(const std::u16string& name) const { return root_.u16string() + u"\\" + name; }
    bool isFolder(const std::u16string& name) const {
        return std::filesystem::is_directory(std::filesystem::path(at(name)));
    }
    // Raises the number MakePath raises for `path`, 0 when it raises none.
    static int32_t makePathError(const std::u16string& path) {
        try {
            MakePath(path);
            return 0;
        } catch (const vilm::AppError& e) {
            return e.number;
        }
    }
};

TEST_F(FileSystem, MakePathCreatesEveryFolderOfARelativePath) {
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(wide(root_.u16string())));
    std::filesystem::create_directory(std::filesystem::path(at(u"a")));
    const int32_t relative = makePathError(u"a\\b\\c");
    const int32_t again = makePathError(u"a\\b\\c");  // everything exists already
    const int32_t trailing = makePathError(u"p/q\\");
    SetCurrentDirectoryW(previous);
    EXPECT_EQ(relative, 0);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(trailing, 0);
    EXPECT_TRUE(isFolder(u"a\\b\\c"));
    EXPECT_TRUE(isFolder(u"p\\q"));
}

TEST_F(FileSystem, MakePathCreatesEveryFolderBelowADriveRoot) {
    EXPECT_EQ(makePathError(at(u"x/y\\z")), 0);
    EXPECT_TRUE(isFolder(u"x\\y\\z"));
}

TEST_F(FileSystem, MakePathRaisesTheNumberOfTheFirstFailure) {
    ASSERT_TRUE(vilm::mFSO::WriteBytesToFile(at(u"file"), {}) == 0);
    struct Case {
        std::u16string path;
        int32_t number;
        std::u16string made;  // a folder created before the failure, kept
    };
    std::vector<Case> cases = {
        {at(u"file\\x\\y"), 76, u""},     // a file where a folder should be: path not found
        {at(u"n\\b<c\\d"), 52, u"n"},     // a name the system refuses
        {at(u"m\\f\\file2\\"), 0, u"m"},  // control: all of it can be made
    };
    // A folder the system denies: Wine's view of the host's /sys.
    if (GetFileAttributesW(L"Z:\\sys\\kernel") != INVALID_FILE_ATTRIBUTES)
        cases.push_back({u"Z:\\sys\\vilm_common_test\\x", 70, u""});
    for (const auto& c : cases) {
        EXPECT_EQ(makePathError(c.path), c.number) << testing::PrintToString(c.path);
        if (!c.made.empty()) {
            EXPECT_TRUE(isFolder(c.made));
        }
    }
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST_F(FileSystem, WriteBytesToFileReplacesTheWholeContent) {
    writeFile(at(u"f.bin"), bytes("an old and longer content"));
    EXPECT_EQ(WriteBytesToFile(at(u"f.bin"), bytes("new")), 0u);
    EXPECT_EQ(readFile(at(u"f.bin")), bytes("new"));
    EXPECT_EQ(WriteBytesToFile(at(u"g.bin"), bytes("fresh")), 0u);
    EXPECT_EQ(readFile(at(u"g.bin")), bytes("fresh"));
    EXPECT_EQ(WriteBytesToFile(at(u"f.bin"), {}), 0u);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(at(u"f.bin"))));
    EXPECT_EQ(readFile(at(u"f.bin")), bytes(""));
    // Nothing but the files themselves remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 2);
}

// Failures report the system's error code and change nothing.
TEST_F(FileSystem, AFailedWriteLeavesTheOldFileAsItWas) {
    writeFile(at(u"locked.bin"), bytes("old"));
    std::filesystem::create_directory(std::filesystem::path(at(u"folder")));
    HANDLE lock = CreateFileW(wide(at(u"locked.bin")), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_NE(WriteBytesToFile(at(u"locked.bin"), bytes("new")), 0u);
    CloseHandle(lock);
    EXPECT_EQ(readFile(at(u"locked.bin")), bytes("old"));

    EXPECT_NE(WriteBytesToFile(at(u"folder"), bytes("new")), 0u);
    EXPECT_TRUE(isFolder(u"folder"));
    EXPECT_EQ(WriteBytesToFile(at(u"missing\\x.bin"), bytes("new")), DWORD{ERROR_PATH_NOT_FOUND});
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(at(u"missing"))));

    for (const char16_t* name : {u"locked.bin.tmp~", u"folder.tmp~"})
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(at(name)))) << "left behind";
}

// The disk fills up after the file was created: the case in which writing
// over the old file would have destroyed it. The current folder (not the
// scratch folder) holds old.bin.tmp~ as a link to the host's /dev/full, made
// by CTest before each run (common_full_disk_setup). Wine cannot delete that
// link, so the removal of the temporary file is checked in the test above.
TEST_F(FileSystem, AWriteThatFailsHalfwayKeepsTheOldFile) {
    WIN32_FIND_DATAW found;  // a device's attributes cannot be read, its name can be found
    HANDLE link = FindFirstFileW(L"old.bin.tmp~", &found);
    if (link == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "needs the full-disk link that the CTest fixture makes";
    FindClose(link);
    writeFile("old.bin", bytes("the old content"));
    EXPECT_NE(WriteBytesToFile(u"old.bin", std::vector<uint8_t>(100000, 'x')), 0u);
    EXPECT_EQ(readFile("old.bin"), bytes("the old content"));
}

TEST_F(FileSystem, FileExistsCountsFilesNotBareFolders) {
    writeFile(at(u"file"), bytes("x"));
    std::filesystem::create_directory(std::filesystem::path(at(u"bare")));
    std::filesystem::create_directory(std::filesystem::path(at(u"hidden")));
    ASSERT_TRUE(SetFileAttributesW(wide(at(u"hidden")), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(GetFileAttributesW(wide(at(u"hidden"))),
              DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN});
    EXPECT_TRUE(FileExists(at(u"file")));
    EXPECT_FALSE(FileExists(at(u"bare"))) << "a folder with only the directory bit";
    EXPECT_TRUE(FileExists(at(u"hidden"))) << "a folder with another bit";
    EXPECT_FALSE(FileExists(at(u"missing")));
    EXPECT_FALSE(FileExists(at(u"missing\\file")));
    EXPECT_FALSE(FileExists(u""));
}

}  // namespace
