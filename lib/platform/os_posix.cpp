// POSIX implementation of the OS seam. Paths and console text are UTF-8.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <new>

#include "os.h"
#include "utf.h"

namespace vilm::os {
namespace {

class PosixFile final : public File {
  public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override {
        if (fd_ >= 0) ::close(fd_);
    }

    bool read(void* buf, size_t n, size_t* got) noexcept override {
        size_t done = 0;
        while (done < n) {
            const ssize_t r = ::read(fd_, static_cast<char*>(buf) + done, n - done);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            done += static_cast<size_t>(r);
        }
        *got = done;
        return done == n;
    }

    bool write(const void* buf, size_t n) noexcept override {
        size_t done = 0;
        while (done < n) {
            const ssize_t r = ::write(fd_, static_cast<const char*>(buf) + done, n - done);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            done += static_cast<size_t>(r);
        }
        return true;
    }

    bool seek(int64_t offset) noexcept override {
        return offset >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == offset;
    }

    int64_t size() noexcept override {
        struct stat st;
        return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    }

    bool truncate(int64_t length) noexcept override {
        return length >= 0 && ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
    }

    bool flush() noexcept override { return fd_ >= 0 && ::fsync(fd_) == 0; }

    bool close() noexcept override {
        if (fd_ < 0) return false;
        // POSIX leaves the descriptor closed even when close() reports an
        // error (EINTR included), so it is never retried.
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0;
    }

  private:
    int fd_;
};

bool narrow(const Path& path, std::string& name) noexcept {
    try {
        return utf::toUtf8(path, name);
    } catch (...) {
        return false;
    }
}

std::unique_ptr<File> openWith(const Path& path, int flags) noexcept {
    std::string name;
    if (!narrow(path, name)) return nullptr;
    int fd;
    do {
        fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    std::unique_ptr<File> file(new (std::nothrow) PosixFile(fd));
    if (!file) ::close(fd);
    return file;
}

class PosixFileSystem final : public FileSystem {
  public:
    bool listDirectory(const Path& path, std::vector<Entry>& entries) override {
        std::string dirName;
        if (!narrow(path, dirName)) return false;
        DIR* dir = ::opendir(dirName.c_str());
        if (dir == nullptr) return false;
        while (const dirent* d = ::readdir(dir)) {
            const std::string raw = d->d_name;
            if (raw == "." || raw == "..") continue;
            Entry e;
            e.rawName = raw;
            e.validName = utf::toUtf16(raw, e.name);
            struct stat st;
            // Links are followed: a linked file is packed by its content.
            e.isDirectory = ::stat((dirName + "/" + raw).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            entries.push_back(std::move(e));
        }
        ::closedir(dir);
        return true;
    }
    bool exists(const Path& path) noexcept override {
        std::string name;
        struct stat st;
        return narrow(path, name) && ::lstat(name.c_str(), &st) == 0;
    }
    bool isDirectory(const Path& path) noexcept override {
        std::string name;
        struct stat st;
        return narrow(path, name) && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    bool replaceFile(const Path& from, const Path& to) noexcept override {
        std::string a, b;
        return narrow(from, a) && narrow(to, b) && ::rename(a.c_str(), b.c_str()) == 0;
    }
    bool directoryIdentity(const Path& path, uint64_t identity[2]) noexcept override {
        std::string name;
        struct stat st;
        if (!narrow(path, name) || ::stat(name.c_str(), &st) != 0) return false;
        identity[0] = static_cast<uint64_t>(st.st_dev);
        identity[1] = static_cast<uint64_t>(st.st_ino);
        return true;
    }
    std::unique_ptr<File> openRead(const Path& path) noexcept override {
        return openWith(path, O_RDONLY);
    }
    std::unique_ptr<File> create(const Path& path) noexcept override {
        return openWith(path, O_WRONLY | O_CREAT | O_TRUNC);
    }
    bool makeDirectory(const Path& path) noexcept override {
        std::string name;
        return narrow(path, name) && ::mkdir(name.c_str(), 0777) == 0;
    }
    bool removeFile(const Path& path) noexcept override {
        std::string name;
        return narrow(path, name) && ::unlink(name.c_str()) == 0;
    }
};

void print(FILE* stream, const std::u16string& text) {
    std::string bytes;
    if (!utf::toUtf8(text, bytes)) bytes = "?";
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

}  // namespace

FileSystem& systemFileSystem() noexcept {
    static PosixFileSystem instance;
    return instance;
}

bool aliasingFileNames() noexcept { return false; }

size_t maxPathUnits() noexcept { return PATH_MAX - 1; }

bool systemAskYesNo(const std::u16string& caption, const std::u16string& text) {
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (tty == nullptr) {
        printErr(caption + u": " + text + u"\nNo terminal to ask: answered No.\n");
        return false;
    }
    std::string question;
    utf::toUtf8(caption + u": " + text + u" [y/N] ", question);
    std::fputs(question.c_str(), tty);
    std::fflush(tty);
    char answer[64] = {};
    const bool yes =
        std::fgets(answer, sizeof answer, tty) != nullptr && (answer[0] == 'y' || answer[0] == 'Y');
    std::fclose(tty);
    return yes;
}

void setResourceModule(void*) noexcept {}

std::u16string loadString(unsigned, const std::u16string& fallback) { return fallback; }

// POSIX systems have no GB18030 conversion of their own that matches the
// Windows edition the archives use; the library's codec does all of it.
bool systemGb18030(bool, const void*, int32_t, void*, int32_t, int32_t*) noexcept { return false; }

bool gb18030Installed() noexcept { return true; }

void setInvalidParameterError() noexcept { errno = EINVAL; }

bool ansiToWide(const char* text, size_t capacity, Path& out) {
    return utf::toUtf16(text, out) && out.size() < capacity;
}

bool wideToAnsi(const char16_t* text, char* buffer, size_t capacity) noexcept {
    if (capacity == 0) return false;
    buffer[0] = '\0';
    std::string bytes;
    try {
        if (!utf::toUtf8(text, bytes)) return false;
    } catch (...) {
        return false;
    }
    if (bytes.size() >= capacity) return false;
    std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
    return true;
}

void initLocale() { std::setlocale(LC_ALL, ""); }

std::vector<Path> arguments(int argc, char** argv) {
    std::vector<Path> args;
    for (int i = 0; i < argc; ++i) {
        Path arg;
        if (!utf::toUtf16(argv[i], arg)) arg.clear();
        args.push_back(std::move(arg));
    }
    return args;
}

void printOut(const std::u16string& text) { print(stdout, text); }
void printErr(const std::u16string& text) { print(stderr, text); }

namespace {
int descriptor(StandardStream stream) {
    return stream == StandardStream::out ? STDOUT_FILENO : STDERR_FILENO;
}
}  // namespace

bool isTerminal(StandardStream stream) noexcept { return ::isatty(descriptor(stream)) == 1; }

int terminalColumns(StandardStream stream) noexcept {
    struct winsize size;
    if (::ioctl(descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

bool writeOut(const void* data, size_t n) noexcept {
    return std::fwrite(data, 1, n, stdout) == n && std::fflush(stdout) == 0;
}

}  // namespace vilm::os
