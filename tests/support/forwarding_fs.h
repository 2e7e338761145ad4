// A FileSystem that forwards every call to another one; tests derive from it
// and override only the calls whose failure they simulate.
#pragma once

#include "os.h"

namespace vilm::testing {

class ForwardingFileSystem : public os::FileSystem {
  public:
    explicit ForwardingFileSystem(os::FileSystem& inner) : inner_(inner) {}
    std::unique_ptr<os::File> openRead(const os::Path& p) noexcept override {
        return inner_.openRead(p);
    }
    std::unique_ptr<os::File> create(const os::Path& p) noexcept override {
        return inner_.create(p);
    }
    bool makeDirectory(const os::Path& p) noexcept override { return inner_.makeDirectory(p); }
    bool removeFile(const os::Path& p) noexcept override { return inner_.removeFile(p); }
    bool listDirectory(const os::Path& p, std::vector<Entry>& e) override {
        return inner_.listDirectory(p, e);
    }
    bool exists(const os::Path& p) noexcept override { return inner_.exists(p); }
    bool replaceFile(const os::Path& a, const os::Path& b) noexcept override {
        return inner_.replaceFile(a, b);
    }
    bool directoryIdentity(const os::Path& p, uint64_t id[2]) noexcept override {
        return inner_.directoryIdentity(p, id);
    }

  protected:
    os::FileSystem& inner_;
};

// Files are created, then every write fails, as on a full disk.
class FullDisk : public ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;
    std::unique_ptr<os::File> create(const os::Path& p) noexcept override {
        struct Full final : os::File {
            std::unique_ptr<os::File> inner;
            bool read(void*, size_t, size_t* got) noexcept override { return *got = 0, false; }
            bool write(const void*, size_t n) noexcept override { return n == 0; }
            bool seek(int64_t) noexcept override { return false; }
            int64_t size() noexcept override { return 0; }
        };
        auto f = std::make_unique<Full>();
        f->inner = inner_.create(p);
        if (!f->inner) return nullptr;
        return f;
    }
};

// Swaps the file system in for the life of the object.
class FileSystemSwap {
  public:
    explicit FileSystemSwap(os::FileSystem& fs) : previous_(os::setFileSystem(&fs)) {}
    ~FileSystemSwap() { os::setFileSystem(previous_); }

  private:
    os::FileSystem* previous_;
};

}  // namespace vilm::testing
