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
            // Closed for real: Windows renames no file that is still open.
            bool close() noexcept override { return inner->close(); }
        };
        auto f = std::make_unique<Full>();
        f->inner = inner_.create(p);
        if (!f->inner) return nullptr;
        return f;
    }
};

// Files whose writes fail once `budget` bytes have been written to them, as
// on a disk that fills up in the middle of a large file.
class FillingDisk : public ForwardingFileSystem {
  public:
    FillingDisk(os::FileSystem& inner, size_t budget)
        : ForwardingFileSystem(inner), budget_(budget) {}
    std::unique_ptr<os::File> create(const os::Path& p) noexcept override {
        struct Filling final : os::File {
            std::unique_ptr<os::File> inner;
            size_t left = 0;
            bool read(void* b, size_t n, size_t* got) noexcept override {
                return inner->read(b, n, got);
            }
            bool write(const void* b, size_t n) noexcept override {
                if (n > left) return false;
                left -= n;
                return inner->write(b, n);
            }
            bool seek(int64_t o) noexcept override { return inner->seek(o); }
            int64_t size() noexcept override { return inner->size(); }
            bool truncate(int64_t n) noexcept override { return inner->truncate(n); }
            bool flush() noexcept override { return inner->flush(); }
            bool close() noexcept override { return inner->close(); }
        };
        auto f = std::make_unique<Filling>();
        f->inner = inner_.create(p);
        f->left = budget_;
        if (!f->inner) return nullptr;
        return f;
    }

  private:
    size_t budget_;
};

// Files whose written bytes are lost when they are flushed (a disk that
// fills up behind the system's cache) or closed (behind the runtime's
// buffer): that call fails, everything else works.
class LosingFiles : public ForwardingFileSystem {
  public:
    enum class Fails { flush, close };
    LosingFiles(os::FileSystem& inner, Fails fails) : ForwardingFileSystem(inner), fails_(fails) {}
    std::unique_ptr<os::File> create(const os::Path& p) noexcept override {
        struct Losing final : os::File {
            std::unique_ptr<os::File> inner;
            Fails fails;
            bool read(void* b, size_t n, size_t* got) noexcept override {
                return inner->read(b, n, got);
            }
            bool write(const void* b, size_t n) noexcept override { return inner->write(b, n); }
            bool seek(int64_t o) noexcept override { return inner->seek(o); }
            int64_t size() noexcept override { return inner->size(); }
            bool flush() noexcept override { return fails != Fails::flush && inner->flush(); }
            bool close() noexcept override { return inner->close() && fails != Fails::close; }
        };
        auto f = std::make_unique<Losing>();
        f->inner = inner_.create(p);
        f->fails = fails_;
        if (!f->inner) return nullptr;
        return f;
    }

  private:
    Fails fails_;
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
