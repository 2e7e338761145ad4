// The temporaries that creations write: whatever way a creation ends before
// its archive is complete, no temporary is left in the archive's folder.
// Killed and broken-off processes are real ones (temporary_holder), since
// only the system can show what it does with the files of a dead process.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os.h"
#include "scratch.h"

namespace fs = std::filesystem;
using namespace vilm::testing;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A running temporary_holder, its standard output read through a pipe.
class Holder {
  public:
    Holder(const std::string& how, const fs::path& target) {
#if defined(_WIN32)
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd_, &writeEnd, &inherit, 0)) return;
        SetHandleInformation(readEnd_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdOutput = writeEnd;
        start.hStdError = writeEnd;
        std::wstring commandLine =
            L"temporary_holder " + fs::path(how).wstring() + L" \"" + target.wstring() + L"\"";
        started_ =
            CreateProcessW(fs::path(VILM_TEMPORARY_HOLDER).wstring().c_str(), commandLine.data(),
                           nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process_);
        CloseHandle(writeEnd);
#else
        int ends[2];
        if (::pipe(ends) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        const std::string program = VILM_TEMPORARY_HOLDER;
        std::string a0 = "temporary_holder", a1 = how, a2 = target.string();
        char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        started_ = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        readEnd_ = ends[0];
#endif
    }
    ~Holder() {
        kill();
#if defined(_WIN32)
        if (readEnd_ != nullptr) CloseHandle(readEnd_);
#else
        if (readEnd_ >= 0) ::close(readEnd_);
#endif
    }

    // The first line the holder wrote (without its line end), or all it
    // wrote before it ended.
    std::string firstLine() {
        std::string said;
        char buffer[64];
        while (started_ && said.find('\n') == std::string::npos) {
#if defined(_WIN32)
            DWORD got = 0;
            if (!ReadFile(readEnd_, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
#else
            const ssize_t got = ::read(readEnd_, buffer, sizeof buffer);
            if (got <= 0) break;
#endif
            said.append(buffer, static_cast<size_t>(got));
        }
        return said.substr(0, said.find_first_of("\r\n"));
    }

    // Kills the holder (when it still runs) and waits until it is gone.
    void kill() {
        if (!started_) return;
        started_ = false;
#if defined(_WIN32)
        TerminateProcess(process_.hProcess, 9);
        WaitForSingleObject(process_.hProcess, INFINITE);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
#else
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
#endif
    }

  private:
    bool started_ = false;
#if defined(_WIN32)
    HANDLE readEnd_ = nullptr;
    PROCESS_INFORMATION process_{};
#else
    int readEnd_ = -1;
    pid_t pid_ = -1;
#endif
};

class Temporary : public ScratchTest {
  protected:
    Temporary() : ScratchTest("vilm_temporary_") {}

    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(root_))
            found.push_back(e.path().filename().u8string());
        return found;
    }

    // The names in the scratch folder once nothing else is there but
    // `expected`, or after a few seconds: the system may close a dead
    // process's files a moment after the process is gone.
    std::vector<std::string> namesSettled(const std::vector<std::string>& expected) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<std::string> found = names();
        while (found != expected && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            found = names();
        }
        return found;
    }
};

TEST_F(Temporary, AProcessThatEndsUnfinishedLeavesNothing) {
#if !defined(_WIN32)
    {
        // Where this file system has no unnamed files (O_TMPFILE), a
        // temporary has its name from the start and the system cannot
        // remove it for a dead process.
        auto named = vilm::os::fileSystem().createTemporary((root_ / "probe").u16string());
        ASSERT_TRUE(named);
        if (!names().empty()) GTEST_SKIP() << "no unnamed files on this file system";
    }
#endif
    for (const char* how : {"wait", "exit", "below"}) {
        writeFile(root_ / "out.pak", bytesOf("previous archive"));
        Holder holder(how, std::string(how) == "below" ? root_ : root_ / "out.pak");
        ASSERT_EQ(holder.firstLine(), "ready") << how;
        holder.kill();
        EXPECT_EQ(namesSettled({"out.pak"}), std::vector<std::string>{"out.pak"}) << how;
        EXPECT_EQ(readFile(root_ / "out.pak"), bytesOf("previous archive")) << how;
    }
}

// A rename that fails (the target is a folder) leaves the temporary to be
// given up, and that removes it.
TEST_F(Temporary, OneThatCannotTakeItsTargetsPlaceIsRemoved) {
    fs::create_directories(root_ / "out.pak");
    auto temporary = vilm::os::fileSystem().createTemporary((root_ / "out.pak").u16string());
    ASSERT_TRUE(temporary);
    EXPECT_TRUE(temporary->write("complete", 8));
    EXPECT_TRUE(temporary->flush());
    EXPECT_TRUE(temporary->close());
    EXPECT_FALSE(temporary->replaceTarget());
    EXPECT_FALSE(temporary->replaceTarget());
    temporary.reset();
    EXPECT_EQ(names(), std::vector<std::string>{"out.pak"});
    EXPECT_TRUE(fs::is_directory(root_ / "out.pak"));
}

}  // namespace
