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
#include <cstdlib>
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

    bool identity(uint64_t id[2]) noexcept override {
        struct stat st;
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
        id[0] = static_cast<uint64_t>(st.st_dev);
        id[1] = static_cast<uint64_t>(st.st_ino);
        return true;
    }

    int descriptor() const noexcept { return fd_; }

  protected:
    int fd_;
};

// The folder part of `path` ("." for a bare name) and the name itself.
std::string folderOf(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

// A name for a temporary beside `target` that nobody is likely to use:
// "<target>.<random hex>.tmp~".
std::string temporaryName(const std::string& target) {
    return target + "." + uniqueSuffix() + ".tmp~";
}

// Makes the final name of a temporary, in the folder `dir` (AT_FDCWD for
// the current one): exclusively, never through a link.
int createNamed(int dir, const std::string& stem, std::string& name) noexcept {
    for (int attempt = 0; attempt < 100; ++attempt) {
        try {
            name = temporaryName(stem);
        } catch (...) {
            return -1;
        }
        int fd;
        do {
            fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The temporary of a creation or an extraction. On Linux it is opened with
// O_TMPFILE: it has no name until close() links it under a fresh one, which
// replaceTarget() renames over the target, so a process killed while
// writing leaves nothing. Where O_TMPFILE (or /proc, through which it is
// linked) is missing, it is a named file from the start, removed again when
// it is not put in place. Names are taken relative to the folder `dir`: the
// current folder (AT_FDCWD) for a creation's path, the output folder reached
// without links for an extraction, which keeps it open, so renaming lands in
// the folder that was checked whatever is done to the path meanwhile.
class PosixTemporary final : public TemporaryFile {
  public:
    // `stem` starts the names of the temporary: "<stem>.<random hex>.tmp~".
    PosixTemporary(int fd, int dir, std::string target, std::string stem, std::string name)
        : file_(fd),
          dir_(dir),
          target_(std::move(target)),
          stem_(std::move(stem)),
          name_(std::move(name)) {}
    ~PosixTemporary() override {
        file_.close();
        if (!name_.empty() && !placed_) ::unlinkat(dir_, name_.c_str(), 0);
        if (dir_ != AT_FDCWD) ::close(dir_);
    }

    bool read(void* buf, size_t n, size_t* got) noexcept override {
        return file_.read(buf, n, got);
    }
    bool write(const void* buf, size_t n) noexcept override { return file_.write(buf, n); }
    bool seek(int64_t offset) noexcept override { return file_.seek(offset); }
    int64_t size() noexcept override { return file_.size(); }
    bool truncate(int64_t length) noexcept override { return file_.truncate(length); }
    bool flush() noexcept override { return file_.flush(); }
    bool identity(uint64_t id[2]) noexcept override { return file_.identity(id); }

    // An unnamed file gets its name just before it is closed: it cannot be
    // linked once its descriptor is gone.
    bool close() noexcept override {
        if (file_.descriptor() < 0) return false;
        const bool named = !name_.empty() || linkUnnamed();
        closed_ = file_.close() && named;
        return closed_;
    }

    bool replaceTarget() noexcept override {
        if (!closed_ || placed_ || ::renameat(dir_, name_.c_str(), dir_, target_.c_str()) != 0) {
            return false;
        }
        placed_ = true;
        syncFolder();
        return true;
    }

  private:
    bool linkUnnamed() noexcept {
        const std::string self = "/proc/self/fd/" + std::to_string(file_.descriptor());
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name;
            try {
                name = temporaryName(stem_);
            } catch (...) {
                return false;
            }
            if (::linkat(AT_FDCWD, self.c_str(), dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    // The rename itself reaches the disk only with its folder.
    void syncFolder() noexcept {
        if (dir_ != AT_FDCWD) {
            ::fsync(dir_);
            return;
        }
        const int dir = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return;
        ::fsync(dir);
        ::close(dir);
    }

    PosixFile file_;
    int dir_;
    std::string target_;
    std::string stem_;
    std::string name_;  // empty while the file has no name
    bool closed_ = false;
    bool placed_ = false;
};

// Opens a temporary in the folder `dir` (a folder descriptor, or AT_FDCWD
// with `folder` naming it): unnamed where the system can, else named.
// Takes `dir` over, closing it on failure. nullptr when it cannot.
std::unique_ptr<TemporaryFile> openTemporary(int dir, const std::string& folder, std::string target,
                                             std::string stem) noexcept {
    int fd = -1;
    std::string name;
    // The unnamed file can only be linked in place through /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
        do {
            fd = ::openat(dir, folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) fd = createNamed(dir, stem, name);
    if (fd < 0) {
        if (dir != AT_FDCWD) ::close(dir);
        return nullptr;
    }
    std::unique_ptr<TemporaryFile> file;
    try {
        file.reset(new PosixTemporary(fd, dir, std::move(target), std::move(stem), name));
    } catch (...) {
        ::close(fd);
        if (!name.empty()) ::unlinkat(dir, name.c_str(), 0);
        if (dir != AT_FDCWD) ::close(dir);
    }
    return file;
}

// One step down from the folder `dir`: the sub-folder `name`, opened without
// following a link. -1 and *why when it is not a real folder.
int openFolderAt(int dir, const std::string& name, BelowFailure* why) noexcept {
    int fd;
    do {
        fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *why = BelowFailure::failed;
    } else {
        *why = S_ISLNK(st.st_mode)   ? BelowFailure::link
               : S_ISDIR(st.st_mode) ? BelowFailure::failed
                                     : BelowFailure::other;
    }
    return -1;
}

// Walks from `base` down the folders of `relative` ('/'-separated; a '\'
// is part of a name here) without following links. Returns the descriptor
// of the last folder and sets `leaf` to the last component; -1 and *why
// when a step fails.
int walkBelow(std::string base, std::string relative, std::string& leaf, BelowFailure* why) {
    // A base that does not end in '/' ("box/inner\\" beside an archive
    // "box/inner\\good.pak") ends in the start of a name: the output folder
    // is the part up to the last '/'.
    const size_t slash = base.find_last_of('/');
    const size_t folderEnd = slash == std::string::npos ? 0 : slash + 1;
    relative.insert(0, base, folderEnd);
    base.resize(folderEnd);
    int dir;
    do {
        dir = ::open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (dir < 0 && errno == EINTR);
    if (dir < 0) {
        *why = BelowFailure::failed;
        return -1;
    }
    size_t start = 0;
    for (size_t cut; (cut = relative.find('/', start)) != std::string::npos; start = cut + 1) {
        if (cut == start) continue;
        const int next = openFolderAt(dir, relative.substr(start, cut - start), why);
        ::close(dir);
        if (next < 0) return -1;
        dir = next;
    }
    leaf = relative.substr(start);
    return dir;
}

bool narrow(const Path& path, std::string& name) noexcept {
    try {
        return utf::toUtf8(path, name);
    } catch (...) {
        return false;
    }
}

// walkBelow() on the seam's paths: the descriptor of the folder that holds
// `relative` below `base`, and its last component in `leaf`; -1 and *why
// (failed unless the walk says otherwise) when it cannot be had.
int folderBelow(const Path& base, const Path& relative, std::string& leaf,
                BelowFailure* why) noexcept {
    *why = BelowFailure::failed;
    std::string b, r;
    if (!narrow(base, b) || !narrow(relative, r)) return -1;
    try {
        return walkBelow(b, r, leaf, why);
    } catch (...) {
        return -1;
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
    std::unique_ptr<TemporaryFile> createTemporary(const Path& path) noexcept override {
        std::string target;
        if (!narrow(path, target)) return nullptr;
        try {
            const std::string folder = folderOf(target);
            return openTemporary(AT_FDCWD, folder, target, target);
        } catch (...) {
            return nullptr;
        }
    }
    std::unique_ptr<TemporaryFile> createTemporaryBelow(const Path& base, const Path& relative,
                                                        BelowFailure* why,
                                                        Target* target) noexcept override {
        *target = Target();
        std::string leaf;
        const int dir = folderBelow(base, relative, leaf, why);
        if (dir < 0) return nullptr;
        *why = BelowFailure::failed;
        struct stat st;
        if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(st.st_mode)) {
                *why = S_ISLNK(st.st_mode) ? BelowFailure::link : BelowFailure::other;
                ::close(dir);
                return nullptr;
            }
            target->exists = target->identified = true;
            target->identity[0] = static_cast<uint64_t>(st.st_dev);
            target->identity[1] = static_cast<uint64_t>(st.st_ino);
        } else if (errno != ENOENT) {
            ::close(dir);
            return nullptr;
        }
        // A short stem: the entry's own name may already be as long as a
        // name can be.
        std::unique_ptr<TemporaryFile> file;
        try {
            file = openTemporary(dir, ".", leaf, "");
        } catch (...) {
            ::close(dir);
        }
        if (file) *why = BelowFailure::none;
        return file;
    }
    std::unique_ptr<File> createNew(const Path& path) noexcept override {
        return openWith(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    }
    std::unique_ptr<File> openBelow(const Path& base, const Path& relative,
                                    BelowFailure* why) noexcept override {
        std::string leaf;
        const int dir = folderBelow(base, relative, leaf, why);
        if (dir < 0) return nullptr;
        *why = BelowFailure::failed;
        int fd;
        // O_NONBLOCK: opening a FIFO that stands at the name must not wait
        // for a reader; it is refused below like any other non-file.
        do {
            fd = ::openat(dir, leaf.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        const int error = errno;
        struct stat st = {};
        if (fd < 0) {
            // O_NOFOLLOW reports a link at the name as ELOOP.
            if (error == ELOOP || (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                   S_ISLNK(st.st_mode))) {
                *why = BelowFailure::link;
            } else if (error == ENXIO) {
                *why = BelowFailure::other;
            }
            ::close(dir);
            return nullptr;
        }
        ::close(dir);
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            *why = S_ISREG(st.st_mode) ? BelowFailure::failed : BelowFailure::other;
            ::close(fd);
            return nullptr;
        }
        std::unique_ptr<File> file(new (std::nothrow) PosixFile(fd));
        if (!file) ::close(fd);
        *why = file ? BelowFailure::none : BelowFailure::failed;
        return file;
    }
    BelowFailure makeDirectoryBelow(const Path& base, const Path& relative) noexcept override {
        BelowFailure why;
        std::string leaf;
        const int dir = folderBelow(base, relative, leaf, &why);
        if (dir < 0) return why;
        why = BelowFailure::none;
        if (::mkdirat(dir, leaf.c_str(), 0777) != 0) {
            struct stat st;
            if (errno != EEXIST || ::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                why = BelowFailure::failed;
            } else if (S_ISLNK(st.st_mode)) {
                why = BelowFailure::link;
            } else if (!S_ISDIR(st.st_mode)) {
                why = BelowFailure::other;
            }
        }
        ::close(dir);
        return why;
    }
    bool absolutePath(const Path& path, Path& out) noexcept override {
        std::string name;
        if (!narrow(path, name)) return false;
        char* resolved = ::realpath(name.c_str(), nullptr);
        if (resolved == nullptr) return false;
        bool ok = false;
        try {
            ok = utf::toUtf16(resolved, out);
        } catch (...) {
        }
        std::free(resolved);
        return ok;
    }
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
            // Links are followed: a linked file is packed by its content. A
            // name that cannot be followed (a dangling link) counts as a
            // file, whose opening then fails and is reported.
            if (::stat((dirName + "/" + raw).c_str(), &st) == 0) {
                e.isDirectory = S_ISDIR(st.st_mode);
                e.isSpecial = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
            }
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
        // O_NONBLOCK: a FIFO put in place of a file must not hang the open.
        // Regular files ignore the flag, so reads still block as usual.
        return openWith(path, O_RDONLY | O_NONBLOCK);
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
