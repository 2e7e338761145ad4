// An in-memory file system that keeps what is written: folders and files
// only (no links), '/' and '\' both separators. Packing into it and
// unpacking from it round-trips a tree without touching the disk. Calls may
// come from several threads.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "os.h"

namespace vilm::testing {

// Keeps every node in one map from canonical path to Data: a null Data marks a folder and a
// non-null one a file. One mutex guards the map and the contents of every file, and each MemFile
// locks that same mutex.
class WritableFileSystem final : public os::FileSystem {
  public:
    using Data = std::shared_ptr<std::vector<uint8_t>>;

    // Having the root present lets isFolder accept "/" as the parent of top-level names.
    WritableFileSystem() { nodes_[u"/"] = nullptr; }

    // Plants a file; its folders are made on the way.
    void addFile(const os::Path& path, std::vector<uint8_t> content) {
        const std::lock_guard<std::mutex> hold(mutex_);
        const os::Path at = canonical(path);
        // Visits each '/' after the leading one, so "/a/b/c" adds "/a" and "/a/b". emplace leaves
        // existing nodes as they are, so a file already at one of those paths stays a file.
        for (size_t slash = at.find(u'/', 1); slash != os::Path::npos;
             slash = at.find(u'/', slash + 1)) {
            nodes_.emplace(at.substr(0, slash), nullptr);
        }
        // Overwrites whatever node was there, a folder included.
        nodes_[at] = std::make_shared<std::vector<uint8_t>>(std::move(content));
    }

    // The file's bytes; nullptr when there is no file of that name.
    Data file(const os::Path& path) {
        const std::lock_guard<std::mutex> hold(mutex_);
        const auto it = nodes_.find(canonical(path));
        // A folder maps to null, so a folder also gives nullptr.
        return it == nodes_.end() ? nullptr : it->second;
    }

    // Every file below `folder`, by canonical path.
    std::vector<os::Path> filesBelow(const os::Path& folder) {
        const std::lock_guard<std::mutex> hold(mutex_);
        // The trailing '/' keeps "/ab" from counting as below "/a". Files at every depth match,
        // not only direct children.
        const os::Path below = canonical(folder) + u"/";
        std::vector<os::Path> out;
        for (const auto& [path, data] : nodes_) {
            if (data && path.compare(0, below.size(), below) == 0) out.push_back(path);
        }
        return out;
    }

    std::unique_ptr<os::File> openRead(const os::Path& path) noexcept override {
        const std::lock_guard<std::mutex> hold(mutex_);
        const auto it = nodes_.find(canonical(path));
        if (it == nodes_.end() || !it->second) return nullptr;
        // The MemFile shares the Data. Reads therefore see later writes, and the bytes stay alive
        // after the file is removed or replaced.
        return std::make_unique<MemFile>(it->second, mutex_);
    }
    std::unique_ptr<os::File> create(const os::Path& path) noexcept override {
        const std::lock_guard<std::mutex> hold(mutex_);
        const os::Path at = canonical(path);
        // Folders are never made here: the parent must already exist as a folder.
        if (!isFolder(parentOf(at))) return nullptr;
        const auto it = nodes_.find(at);
        // Refuses a path that names a folder. An existing file gets a fresh empty vector, while
        // open MemFiles keep the old one.
        if (it != nodes_.end() && !it->second) return nullptr;
        Data& data = nodes_[at];
        data = std::make_shared<std::vector<uint8_t>>();
        return std::make_unique<MemFile>(data, mutex_);
    }
    bool makeDirectory(const os::Path& path) noexcept override {
        const std::lock_guard<std::mutex> hold(mutex_);
        const os::Path at = canonical(path);
        // Fails when the path already exists, as a file or as a folder.
        if (!isFolder(parentOf(at)) || nodes_.count(at) != 0) return false;
        nodes_[at] = nullptr;
        return true;
    }
    bool removeFile(const os::Path& path) noexcept override {
        const std::lock_guard<std::mutex> hold(mutex_);
        const auto it = nodes_.find(canonical(path));
        // Only files can be removed; a folder path returns false.
        if (it == nodes_.end() || !it->second) return false;
        nodes_.erase(it);
        return true;
    }
    bool listDirectory(const os::Path& path, std::vector<Entry>& entries) override {
        const std::lock_guard<std::mutex> hold(mutex_);
        const os::Path at = canonical(path);
        if (!isFolder(at)) return false;
        // The root already ends in '/'.
        const os::Path below = at == u"/" ? at : at + u"/";
        // The map is ordered, so every path starting with `below` follows in one run, and the loop
        // stops at the first path that does not. Entries are appended to what the caller passed;
        // the vector is not cleared first.
        for (auto it = nodes_.upper_bound(below); it != nodes_.end(); ++it) {
            if (it->first.compare(0, below.size(), below) != 0) break;
            const os::Path name = it->first.substr(below.size());
            // Skips anything deeper than a direct child.
            if (name.find(u'/') != os::Path::npos) continue;
            Entry e;
            e.name = name;
            e.isDirectory = !it->second;
            entries.push_back(std::move(e));
        }
        return true;
    }
    bool exists(const os::Path& path) noexcept override {
        const std::lock_guard<std::mutex> hold(mutex_);
        // True for files and folders alike.
        return nodes_.count(canonical(path)) != 0;
    }
    bool isDirectory(const os::Path& path) noexcept override {
        const std::lock_guard<std::mutex> hold(mutex_);
        return isFolder(canonical(path));
    }
    bool replaceFile(const os::Path& from, const os::Path& to) noexcept override {
        const std::lock_guard<std::mutex> hold(mutex_);
        const os::Path a = canonical(from);
        const os::Path b = canonical(to);
        const auto it = nodes_.find(a);
        if (it == nodes_.end() || !it->second || !isFolder(parentOf(b))) return false;
        // Moves the shared Data itself, so open MemFiles keep writing to it under the new name.
        Data moved = it->second;
        nodes_.erase(it);
        nodes_[b] = std::move(moved);
        return true;
    }
    // Never reports an identity.
    bool directoryIdentity(const os::Path&, uint64_t[2]) noexcept override { return false; }

  private:
    class MemFile final : public os::File {
      public:
        MemFile(Data data, std::mutex& mutex) : data_(std::move(data)), mutex_(mutex) {}
        bool read(void* buf, size_t n, size_t* got) noexcept override {
            const std::lock_guard<std::mutex> hold(mutex_);
            // A position past the end leaves nothing to read, so *got is 0.
            const size_t avail = pos_ < data_->size() ? data_->size() - pos_ : 0;
            *got = std::min(n, avail);
            if (*got != 0) std::memcpy(buf, data_->data() + pos_, *got);
            pos_ += *got;
            // A short read returns false, with *got still holding the count copied.
            return *got == n;
        }
        bool write(const void* buf, size_t n) noexcept override {
            const std::lock_guard<std::mutex> hold(mutex_);
            try {
                // Writing past the end grows the file, and any gap before the write position is
                // filled with zeros. If resize throws, the file is left unchanged and false is
                // returned.
                if (data_->size() < pos_ + n) data_->resize(pos_ + n);
            } catch (...) {
                return false;
            }
            if (n != 0) std::memcpy(data_->data() + pos_, buf, n);
            pos_ += n;
            return true;
        }
        bool seek(int64_t offset) noexcept override {
            if (offset < 0) return false;
            // The position may pass the end; a later write fills the gap. pos_ belongs to this
            // MemFile alone, so no lock is taken.
            pos_ = static_cast<size_t>(offset);
            return true;
        }
        int64_t size() noexcept override {
            const std::lock_guard<std::mutex> hold(mutex_);
            return static_cast<int64_t>(data_->size());
        }
        bool truncate(int64_t length) noexcept override {
            const std::lock_guard<std::mutex> hold(mutex_);
            try {
                // Also extends the file with zeros. The position is left unchanged.
                data_->resize(static_cast<size_t>(length));
            } catch (...) {
                return false;
            }
            return true;
        }

      private:
        Data data_;
        // Refers to the file system's mutex, so a MemFile must not outlive its WritableFileSystem.
        std::mutex& mutex_;
        size_t pos_ = 0;
    };

    // '/' separated, one leading '/', no empty or "." components.
    static os::Path canonical(const os::Path& path) {
        os::Path out;
        size_t start = 0;
        // The `<=` handles the last component after the final separator. For example "a\\.\\b//"
        // becomes "/a/b", and "" becomes "/". ".." is kept as a plain component.
        while (start <= path.size()) {
            size_t end = start;
            while (end < path.size() && path[end] != u'/' && path[end] != u'\\') ++end;
            const os::Path part = path.substr(start, end - start);
            if (!part.empty() && part != u".") out += u"/" + part;
            start = end + 1;
        }
        return out.empty() ? os::Path(u"/") : out;
    }
    static os::Path parentOf(const os::Path& at) {
        const size_t slash = at.rfind(u'/');
        // "/a" gives "/", and "/a/b" gives "/a".
        return slash == 0 || slash == os::Path::npos ? os::Path(u"/") : at.substr(0, slash);
    }
    bool isFolder(const os::Path& at) const {
        // Expects a canonical path; the caller already holds the mutex.
        const auto it = nodes_.find(at);
        return it != nodes_.end() && !it->second;
    }

    std::mutex mutex_;
    std::map<os::Path, Data> nodes_;
};

}  // namespace vilm::testing
