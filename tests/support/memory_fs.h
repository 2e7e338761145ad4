// Files and a file system in memory, behind the OS seam, so archive code
// runs on arbitrary bytes without touching the disk (tests and fuzz targets):
// one archive to read, and a record of every file and folder the code under
// test creates.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "os.h"

namespace vilm::testing {

class MemoryFile final : public os::File {
  public:
    explicit MemoryFile(std::vector<uint8_t> data) : data_(std::move(data)) {}
    bool read(void* buf, size_t n, size_t* got) noexcept override {
        const size_t avail = pos_ < data_.size() ? data_.size() - pos_ : 0;
        *got = n < avail ? n : avail;
        if (*got != 0) std::memcpy(buf, data_.data() + pos_, *got);
        pos_ += *got;
        return *got == n;
    }
    bool write(const void*, size_t) noexcept override { return true; }
    bool seek(int64_t offset) noexcept override {
        if (offset < 0) return false;
        pos_ = static_cast<size_t>(offset);
        return true;
    }
    int64_t size() noexcept override { return static_cast<int64_t>(data_.size()); }

  private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
};

class MemoryFileSystem final : public os::FileSystem {
  public:
    MemoryFileSystem(os::Path archiveName, std::vector<uint8_t> archive)
        : name_(std::move(archiveName)), archive_(std::move(archive)) {}

    std::unique_ptr<os::File> openRead(const os::Path& path) noexcept override {
        if (path != name_) return nullptr;
        return std::make_unique<MemoryFile>(archive_);
    }
    // Every file created is written into nothing; its name is recorded.
    std::unique_ptr<os::File> create(const os::Path& path) noexcept override {
        created.insert(path);
        return std::make_unique<MemoryFile>(std::vector<uint8_t>());
    }
    bool makeDirectory(const os::Path& path) noexcept override {
        created.insert(path);
        return true;
    }
    bool removeFile(const os::Path&) noexcept override { return true; }
    bool listDirectory(const os::Path&, std::vector<Entry>&) override { return false; }
    bool exists(const os::Path& path) noexcept override { return path == name_; }
    bool replaceFile(const os::Path&, const os::Path&) noexcept override { return false; }
    bool directoryIdentity(const os::Path&, uint64_t[2]) noexcept override { return false; }

    std::set<os::Path> created;

  private:
    os::Path name_;
    std::vector<uint8_t> archive_;
};

}  // namespace vilm::testing
