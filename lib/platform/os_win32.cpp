// Win32 implementation of the OS seam: wide-character file functions of the
// C runtime and the system's own command line.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <new>

#include "os.h"

namespace vilm::os {
namespace {

const wchar_t* wide(const Path& path) { return reinterpret_cast<const wchar_t*>(path.c_str()); }

class StdioFile final : public File {
public:
    explicit StdioFile(FILE* f) : f_(f) {}
    ~StdioFile() override { std::fclose(f_); }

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

class Win32FileSystem final : public FileSystem {
public:
    std::unique_ptr<File> openRead(const Path& path) noexcept override {
        return openWith(path, L"rb");
    }
    std::unique_ptr<File> create(const Path& path) noexcept override {
        return openWith(path, L"w+b");
    }
};

}  // namespace

FileSystem& systemFileSystem() noexcept {
    static Win32FileSystem instance;
    return instance;
}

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

void printOut(const std::u16string& text) {
    std::fwprintf(stdout, L"%ls", reinterpret_cast<const wchar_t*>(text.c_str()));
    std::fflush(stdout);
}

void printErr(const std::u16string& text) {
    std::fwprintf(stderr, L"%ls", reinterpret_cast<const wchar_t*>(text.c_str()));
    std::fflush(stderr);
}

}  // namespace vilm::os
