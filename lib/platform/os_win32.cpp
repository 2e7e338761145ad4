// Win32 implementation of the OS seam: wide-character file functions of the
// C runtime and the system's own command line.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "os.h"

namespace vilm::os {
namespace {

const wchar_t* wide(const std::u16string& path) {
    return reinterpret_cast<const wchar_t*>(path.c_str());
}

class StdioFile final : public File {
  public:
    explicit StdioFile(FILE* f) : f_(f) {}
    ~StdioFile() override {
        if (f_ != nullptr) std::fclose(f_);
    }

    bool read(void* buf, size_t n, size_t* got) noexcept override {
        *got = std::fread(buf, 1, n, f_);
        return *got == n;
    }
    bool write(const void* buf, size_t n) noexcept override {
        return std::fwrite(buf, 1, n, f_) == n;
    }
    bool seek(int64_t offset) noexcept override {
        return offset >= 0 && _fseeki64(f_, offset, SEEK_SET) == 0;
    }
    int64_t size() noexcept override {
        const int64_t here = _ftelli64(f_);
        if (here < 0 || _fseeki64(f_, 0, SEEK_END) != 0) return -1;
        const int64_t end = _ftelli64(f_);
        _fseeki64(f_, here, SEEK_SET);
        return end;
    }
    bool truncate(int64_t length) noexcept override {
        return length >= 0 && std::fflush(f_) == 0 && _chsize_s(_fileno(f_), length) == 0;
    }
    bool flush() noexcept override {
        if (std::fflush(f_) != 0) return false;
        const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_)));
        return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h) != 0;
    }
    bool close() noexcept override {
        if (f_ == nullptr) return false;
        // fclose writes the runtime's buffer first: a full disk shows here.
        const bool ok = std::fclose(f_) == 0;
        f_ = nullptr;
        return ok;
    }
    bool identity(uint64_t id[2]) noexcept override {
        if (f_ == nullptr) return false;
        const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_)));
        BY_HANDLE_FILE_INFORMATION info;
        if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return false;
        id[0] = info.dwVolumeSerialNumber;
        id[1] = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        return true;
    }

  private:
    FILE* f_;
};

std::unique_ptr<File> openWith(const Path& path, const wchar_t* mode) noexcept {
    FILE* f = _wfopen(wide(path), mode);
    if (f == nullptr) return nullptr;
    std::unique_ptr<File> file(new (std::nothrow) StdioFile(f));
    if (!file) std::fclose(f);
    return file;
}

// A C runtime stream on a handle opened by CreateFileW, so files opened with
// the system's own flags still write through the runtime's buffer.
std::unique_ptr<StdioFile> adopt(HANDLE h) noexcept {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd == -1) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* f = _wfdopen(fd, L"w+b");
    if (f == nullptr) {
        _close(fd);
        return nullptr;
    }
    std::unique_ptr<StdioFile> file(new (std::nothrow) StdioFile(f));
    if (!file) std::fclose(f);
    return file;
}

// Opens a file that must not exist yet. CREATE_NEW fails on any existing
// name, a link or junction included, so nothing is written through one.
std::unique_ptr<StdioFile> createNewFile(const Path& path) noexcept {
    const HANDLE h = CreateFileW(wide(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : adopt(h);
}

// Marks the file for deletion when its last handle is closed, or takes the
// mark off again. The handle needs DELETE access.
bool markForDeletion(HANDLE h, bool remove) noexcept {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) !=
           0;
}

// True when a directory listing shows the name: also a file whose deletion
// is pending, which no one can open any more but whose name is still taken.
bool listed(const Path& path) noexcept {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(wide(path), &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return true;
}

// The temporary of a creation. Windows cannot give a file its name only
// later, so it is marked for deletion as soon as it is made: the system
// removes it when its last handle goes, also when the process is killed or
// ends without finishing. Writing goes through a C runtime stream on a
// second handle of the file; close() closes that one, and the first keeps
// the file, and its mark, until replaceTarget(). Where the mark cannot be
// set, the file is removed by name when it is given up.
class Win32Temporary final : public TemporaryFile {
  public:
    Win32Temporary(HANDLE keep, std::unique_ptr<StdioFile> file, Path name, Path target,
                   bool marked)
        : keep_(keep),
          file_(std::move(file)),
          name_(std::move(name)),
          target_(std::move(target)),
          marked_(marked) {}
    ~Win32Temporary() override {
        file_.reset();
        if (placed_) return;
        if (keep_ != nullptr) {
            if (!marked_) marked_ = markForDeletion(keep_, true);
            CloseHandle(keep_);
        }
        if (!marked_) DeleteFileW(wide(name_));
    }

    bool read(void* buf, size_t n, size_t* got) noexcept override {
        return file_->read(buf, n, got);
    }
    bool write(const void* buf, size_t n) noexcept override { return file_->write(buf, n); }
    bool seek(int64_t offset) noexcept override { return file_->seek(offset); }
    int64_t size() noexcept override { return file_->size(); }
    bool truncate(int64_t length) noexcept override { return file_->truncate(length); }
    bool flush() noexcept override { return file_->flush(); }
    bool close() noexcept override { return closed_ = file_->close(); }
    bool identity(uint64_t id[2]) noexcept override { return file_->identity(id); }

    // No one can open a file whose deletion is pending, the rename neither:
    // the mark comes off and the last handle is closed first, so the rename
    // meets the file as it met any named temporary. Only between these
    // steps does a killed process leave the file behind.
    bool replaceTarget() noexcept override {
        if (!closed_ || placed_) return false;
        if (keep_ != nullptr) {
            if (marked_ && !markForDeletion(keep_, false)) return false;
            marked_ = false;
            CloseHandle(keep_);
            keep_ = nullptr;
        }
        placed_ = MoveFileExW(wide(name_), wide(target_),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        return placed_;
    }

  private:
    HANDLE keep_;  // nullptr once closed
    std::unique_ptr<StdioFile> file_;
    Path name_;
    Path target_;
    bool marked_;  // deletion pending
    bool closed_ = false;
    bool placed_ = false;
};

// Creates the temporary for `target` under the fresh name
// stem + "." + eight hex digits + ".tmp~". CREATE_NEW never opens an
// existing file or goes through a link.
std::unique_ptr<TemporaryFile> createTemporaryFor(const Path& stem, const Path& target) noexcept {
    try {
        for (int attempt = 0; attempt < 100; ++attempt) {
            Path name = stem + u".";
            for (char c : uniqueSuffix()) name += static_cast<char16_t>(c);
            name += u".tmp~";
            const HANDLE keep =
                CreateFileW(wide(name), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (keep == INVALID_HANDLE_VALUE) {
                // Taken, perhaps by a file whose deletion is pending (which
                // answers "access denied"): the next name.
                const DWORD error = GetLastError();
                if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || listed(name)) {
                    continue;
                }
                return nullptr;
            }
            const bool marked = markForDeletion(keep, true);
            HANDLE second = nullptr;
            std::unique_ptr<StdioFile> file;
            if (DuplicateHandle(GetCurrentProcess(), keep, GetCurrentProcess(), &second, 0, FALSE,
                                DUPLICATE_SAME_ACCESS)) {
                file = adopt(second);  // closes `second` when it fails
            }
            std::unique_ptr<TemporaryFile> temporary;
            if (file) {
                temporary.reset(new (std::nothrow)
                                    Win32Temporary(keep, std::move(file), name, target, marked));
            }
            if (!temporary) {
                file.reset();
                CloseHandle(keep);
                if (!marked) DeleteFileW(wide(name));
            }
            return temporary;
        }
    } catch (...) {
    }
    return nullptr;
}

// What stands at `path` when it is not a plain folder: link (a reparse
// point: symbolic link or junction), other, or failed when nothing does.
BelowFailure notAFolder(const Path& path) noexcept {
    const DWORD attributes = GetFileAttributesW(wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return BelowFailure::failed;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return BelowFailure::link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return BelowFailure::other;
    return BelowFailure::none;
}

// Checks every folder of `relative` below `base`, from the top down: each
// must be a plain folder, not a link or junction. Windows opens paths whole,
// so the check and the later open are two steps.
BelowFailure checkFoldersBelow(const Path& base, const Path& relative) noexcept {
    try {
        for (size_t cut = relative.find_first_of(u"\\/"); cut != Path::npos;
             cut = relative.find_first_of(u"\\/", cut + 1)) {
            if (cut == 0 || relative[cut - 1] == u'/' || relative[cut - 1] == u'\\') continue;
            const BelowFailure why = notAFolder(base + relative.substr(0, cut));
            if (why != BelowFailure::none) return why;
        }
    } catch (...) {
        return BelowFailure::failed;
    }
    return BelowFailure::none;
}

// The path of `relative` below `base` once checkFoldersBelow() has passed:
// none with `path` set, or why not.
BelowFailure pathBelow(const Path& base, const Path& relative, Path& path) noexcept {
    const BelowFailure why = checkFoldersBelow(base, relative);
    if (why != BelowFailure::none) return why;
    try {
        path = base + relative;
    } catch (...) {
        return BelowFailure::failed;
    }
    return BelowFailure::none;
}

class Win32FileSystem final : public FileSystem {
  public:
    std::unique_ptr<File> openRead(const Path& path) noexcept override {
        return openWith(path, L"rb");
    }
    std::unique_ptr<File> create(const Path& path) noexcept override {
        return openWith(path, L"w+b");
    }
    std::unique_ptr<File> createNew(const Path& path) noexcept override {
        return createNewFile(path);
    }
    std::unique_ptr<TemporaryFile> createTemporary(const Path& target) noexcept override {
        return createTemporaryFor(target, target);
    }
    std::unique_ptr<File> openBelow(const Path& base, const Path& relative,
                                    BelowFailure* why) noexcept override {
        Path path;
        *why = pathBelow(base, relative, path);
        if (*why != BelowFailure::none) return nullptr;
        *why = BelowFailure::failed;
        // FILE_FLAG_OPEN_REPARSE_POINT opens a link at the name itself, not
        // what it points to; it is then closed untouched.
        const HANDLE h =
            CreateFileW(wide(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (notAFolder(path) == BelowFailure::link) *why = BelowFailure::link;
            return nullptr;
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(h, &info) ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
                0) {
            if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                *why = BelowFailure::link;
            }
            CloseHandle(h);
            return nullptr;
        }
        auto file = adopt(h);
        if (file) *why = BelowFailure::none;
        return file;
    }
    BelowFailure makeDirectoryBelow(const Path& base, const Path& relative) noexcept override {
        Path path;
        const BelowFailure why = pathBelow(base, relative, path);
        if (why != BelowFailure::none) return why;
        if (CreateDirectoryW(wide(path), nullptr)) return BelowFailure::none;
        // An existing plain folder is fine; a link or a file of that name not.
        return notAFolder(path);
    }
    std::unique_ptr<TemporaryFile> createTemporaryBelow(const Path& base, const Path& relative,
                                                        BelowFailure* why,
                                                        Target* target) noexcept override {
        *target = Target();
        Path path;
        *why = pathBelow(base, relative, path);
        if (*why != BelowFailure::none) return nullptr;
        *why = BelowFailure::failed;
        const DWORD attributes = GetFileAttributesW(wide(path));
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
                *why = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? BelowFailure::link
                                                                        : BelowFailure::other;
                return nullptr;
            }
            target->exists = true;
            // The file itself, not what a link put there meanwhile leads to.
            const HANDLE h =
                CreateFileW(wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            BY_HANDLE_FILE_INFORMATION info;
            if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info)) {
                target->identified = true;
                target->identity[0] = info.dwVolumeSerialNumber;
                target->identity[1] = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
            }
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
        // The temporary is named ".<hex>.tmp~" in the target's folder: the
        // target's own name may be as long as a name can be (and under Wine
        // the host's limit is 255 bytes of UTF-8, reached by 64 characters
        // beyond the BMP). That adds up to 14 units to the folder's path,
        // which may pass MAX_PATH where the target does not: such a path is
        // given in the extended form, which the file functions take at any
        // length.
        if (path.size() + 14 > maxPathUnits()) {
            Path full;
            if (!absolutePath(path, full) || full.size() < 3) return nullptr;
            try {
                if (full[0] == u'\\' && full[1] == u'\\') {
                    path = u"\\\\?\\UNC" + full.substr(1);
                } else {
                    path = u"\\\\?\\" + full;
                }
            } catch (...) {
                return nullptr;
            }
        }
        // The rename replaces a link at the name rather than following it.
        std::unique_ptr<TemporaryFile> file;
        try {
            file = createTemporaryFor(path.substr(0, path.find_last_of(u"\\/") + 1), path);
        } catch (...) {
        }
        if (file) *why = BelowFailure::none;
        return file;
    }
    bool absolutePath(const Path& path, Path& out) noexcept override {
        try {
            const DWORD n = GetFullPathNameW(wide(path), 0, nullptr, nullptr);
            if (n == 0) return false;
            std::wstring buffer(n, L'\0');
            const DWORD got = GetFullPathNameW(wide(path), n, &buffer[0], nullptr);
            if (got == 0 || got >= n) return false;
            out.assign(reinterpret_cast<const char16_t*>(buffer.c_str()), got);
            return true;
        } catch (...) {
            return false;
        }
    }
    bool makeDirectory(const Path& path) noexcept override { return _wmkdir(wide(path)) == 0; }
    bool removeFile(const Path& path) noexcept override { return _wremove(wide(path)) == 0; }
    bool listDirectory(const Path& path, std::vector<Entry>& entries) override {
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW(wide(path + u"\\*"), &found);
        if (h == INVALID_HANDLE_VALUE) return false;
        do {
            const std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
            if (name == u"." || name == u"..") continue;
            Entry e;
            e.name = name;
            e.isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            entries.push_back(std::move(e));
        } while (FindNextFileW(h, &found));
        FindClose(h);
        return true;
    }
    bool exists(const Path& path) noexcept override { return listed(path); }
    bool isDirectory(const Path& path) noexcept override {
        const DWORD attributes = GetFileAttributesW(wide(path));
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    // Write-through: the rename is on the disk when this returns.
    bool replaceFile(const Path& from, const Path& to) noexcept override {
        return MoveFileExW(wide(from), wide(to),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    bool directoryIdentity(const Path& path, uint64_t identity[2]) noexcept override {
        HANDLE h =
            CreateFileW(wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        BY_HANDLE_FILE_INFORMATION info;
        const bool ok = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        if (!ok) return false;
        identity[0] = info.dwVolumeSerialNumber;
        identity[1] = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        return true;
    }
};

constexpr UINT kGb18030 = 54936;

// The translation entry of the system's GB18030 code-page library, used when
// code page 54936 itself is not installed.
using NlsTranslation = DWORD(WINAPI*)(DWORD codePage, DWORD flags, LPSTR multiByte,
                                      int multiByteCount, LPWSTR wide, int wideCount,
                                      LPCPINFO info);
constexpr DWORD kNlsToWide = 0x40000000;
constexpr DWORD kNlsToMultiByte = 0x80000000;

// Whether code page 54936 is installed, asked once: every entry name of a
// listing is converted, and where the code page is missing (Wine) each
// IsValidCodePage call looks for its table on disk again, which made a
// 100,000-entry listing take minutes instead of milliseconds.
bool codePageInstalled() noexcept {
    static const bool installed = IsValidCodePage(kGb18030) != 0;
    return installed;
}

NlsTranslation nlsTranslation() noexcept {
    // Bound on first use; the library stays loaded for the life of the process.
    static const NlsTranslation entry = []() -> NlsTranslation {
        HMODULE lib = LoadLibraryW(L"c_g18030.dll");
        if (lib == nullptr) return nullptr;
        return reinterpret_cast<NlsTranslation>(
            reinterpret_cast<void*>(GetProcAddress(lib, "NlsDllCodePageTranslation")));
    }();
    return entry;
}

}  // namespace

FileSystem& systemFileSystem() noexcept {
    static Win32FileSystem instance;
    return instance;
}

bool aliasingFileNames() noexcept { return true; }

size_t maxPathUnits() noexcept { return MAX_PATH - 1; }

bool systemAskYesNo(const std::u16string& caption, const std::u16string& text) {
    const int answer = MessageBoxW(nullptr, wide(text), wide(caption), MB_YESNO | MB_DEFBUTTON2);
    // Windows reports a box it cannot show with 0, Wine with -1.
    if (answer != IDYES && answer != IDNO) {
        // No desktop to show the box on (a service, a bare Wine): say why
        // nothing happens rather than end silently.
        printErr(caption + u": " + text + u"\nThe question cannot be shown: answered No.\n");
    }
    return answer == IDYES;
}

namespace {
HMODULE resourceModule = nullptr;
}

void setResourceModule(void* module) noexcept { resourceModule = static_cast<HMODULE>(module); }

std::u16string loadString(unsigned id, const std::u16string& fallback) {
    const wchar_t* text = nullptr;
    // With a zero buffer size LoadStringW hands out a pointer into the
    // resource itself, so no length limit applies.
    const int n =
        LoadStringW(resourceModule != nullptr ? resourceModule : GetModuleHandleW(nullptr), id,
                    reinterpret_cast<LPWSTR>(&text), 0);
    if (n <= 0 || text == nullptr) return fallback;
    return std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(n));
}

bool systemGb18030(bool toWide, const void* src, int32_t srcLen, void* dst, int32_t dstCap,
                   int32_t* result) noexcept {
    if (codePageInstalled()) {
        // Strict both ways, as the library's codec is: without these flags a
        // sequence that does not convert becomes U+FFFD or '?' and the call
        // succeeds.
        *result =
            toWide ? MultiByteToWideChar(kGb18030, MB_ERR_INVALID_CHARS, static_cast<LPCCH>(src),
                                         srcLen, static_cast<LPWSTR>(dst), dstCap)
                   : WideCharToMultiByte(kGb18030, WC_ERR_INVALID_CHARS, static_cast<LPCWCH>(src),
                                         srcLen, static_cast<LPSTR>(dst), dstCap, nullptr, nullptr);
        return true;
    }
    const NlsTranslation translate = nlsTranslation();
    if (translate == nullptr) return false;
    if (toWide) {
        *result = static_cast<int32_t>(translate(kGb18030, kNlsToWide,
                                                 static_cast<LPSTR>(const_cast<void*>(src)), srcLen,
                                                 static_cast<LPWSTR>(dst), dstCap, nullptr));
    } else {
        *result = static_cast<int32_t>(
            translate(kGb18030, kNlsToMultiByte, static_cast<LPSTR>(dst), dstCap,
                      static_cast<LPWSTR>(const_cast<void*>(src)), srcLen, nullptr));
    }
    return true;
}

bool gb18030Installed() noexcept { return codePageInstalled(); }

void setInvalidParameterError() noexcept { SetLastError(ERROR_INVALID_PARAMETER); }

bool ansiToWide(const char* text, size_t capacity, Path& out) {
    out.assign(capacity, u'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<LPWSTR>(&out[0]),
                                      static_cast<int>(capacity));
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n - 1));
    return true;
}

bool wideToAnsi(const char16_t* text, char* buffer, size_t capacity) noexcept {
    if (capacity == 0) return false;
    // Exact or not at all. Best fit would turn full-width dots and slashes
    // into '.' and '/', handing a host a "../" that passed no name check, and
    // the default character would name another file. UTF-8 as the ANSI code
    // page has neither; there the flag refuses lone surrogates, and the
    // used-default argument must be null.
    const bool utf8 = GetACP() == CP_UTF8;
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(
        CP_ACP, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, reinterpret_cast<LPCWCH>(text),
        -1, buffer, static_cast<int>(capacity), nullptr, utf8 ? nullptr : &usedDefault);
    if (n > 0 && !usedDefault) return true;
    buffer[0] = '\0';  // a failed conversion may leave part of the text behind
    return false;
}

void initLocale() { _wsetlocale(LC_ALL, L""); }

std::vector<Path> arguments(int, char**) {
    std::vector<Path> args;
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (list == nullptr) return args;
    for (int i = 0; i < count; ++i) {
        args.emplace_back(reinterpret_cast<const char16_t*>(list[i]));
    }
    LocalFree(list);
    return args;
}

namespace {

// Console text. A real console gets the UTF-16 text as it is, so Chinese
// names show whatever the code page. Redirected output is converted with the
// C runtime's locale (set by initLocale), as the runtime's wide printf would,
// except that a character the code page lacks becomes '?' instead of
// silently ending the line there, and so does one the runtime would only
// approximate: its best fit prints a full-width "Ａ.txt" as "A.txt", the
// name of another file.
void print(DWORD handleId, FILE* stream, const std::u16string& text) {
    HANDLE handle = GetStdHandle(handleId);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        std::fflush(stream);
        DWORD written = 0;
        WriteConsoleW(handle, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    std::string bytes;
    char buf[MB_LEN_MAX];
    for (char16_t c : text) {
        int n = -1;
        const auto wc = static_cast<wchar_t>(c);
        if (c < 0xD800 || c > 0xDFFF) n = std::wctomb(buf, wc);
        wchar_t back = 0;
        if (n > 0 && c != 0 &&
            (std::mbtowc(&back, buf, static_cast<size_t>(n)) != n || back != wc)) {
            n = -1;  // not exact
        }
        if (n > 0) {
            bytes.append(buf, static_cast<size_t>(n));
        } else {
            bytes.push_back('?');
        }
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

}  // namespace

void printOut(const std::u16string& text) { print(STD_OUTPUT_HANDLE, stdout, text); }
void printErr(const std::u16string& text) { print(STD_ERROR_HANDLE, stderr, text); }

namespace {
HANDLE standardHandle(StandardStream stream) {
    return GetStdHandle(stream == StandardStream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}
}  // namespace

bool isTerminal(StandardStream stream) noexcept {
    DWORD mode = 0;
    const HANDLE handle = standardHandle(stream);
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

int terminalColumns(StandardStream stream) noexcept {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(standardHandle(stream), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool writeOut(const void* data, size_t n) noexcept {
    // Text mode would turn every 0x0A into 0D 0A. The mode is restored after,
    // so text printed later still gets the console's line ends.
    if (std::fflush(stdout) != 0) return false;
    const int previous = _setmode(_fileno(stdout), _O_BINARY);
    const bool ok = std::fwrite(data, 1, n, stdout) == n && std::fflush(stdout) == 0;
    if (previous != -1) _setmode(_fileno(stdout), previous);
    return ok;
}

}  // namespace vilm::os
