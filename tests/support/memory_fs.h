// Files and a file system in memory, behind the OS seam, so archive code
// runs on arbitrary bytes without touching the disk (tests, benchmarks and
// fuzz targets): one archive to read, folders, files and links as a small
// tree, and a record of every file and folder the code under test creates.
//
// Paths resolve as a system resolves them: '/' and '\' both separate, "."
// and ".." are folded, a link on the way (and at the end where the call
// follows links) is replaced by its target. A relative path starts at the
// root "/", so ".." of the root is the root. A leading drive letter ("C:")
// names another volume, which is never under any folder of this one. Every
// place that changes is kept in canonical form ("/out/a"), so a test can
// check where writes really landed whatever the names said.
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
    explicit MemoryFile(std::vector<uint8_t> data)
        : data_(std::make_shared<const std::vector<uint8_t>>(std::move(data))) {}
    // Shares the bytes: opening the archive of a file system copies nothing.
    explicit MemoryFile(std::shared_ptr<const std::vector<uint8_t>> data)
        : data_(std::move(data)) {}
    bool read(void* buf, size_t n, size_t* got) noexcept override {
        const size_t avail = pos_ < data_->size() ? data_->size() - pos_ : 0;
        *got = n < avail ? n : avail;
        if (*got != 0) std::memcpy(buf, data_->data() + pos_, *got);
        pos_ += *got;
        return *got == n;
    }
    // Written bytes go nowhere: the tests look at names and places only.
    bool write(const void*, size_t) noexcept override { return true; }
    bool seek(int64_t offset) noexcept override {
        if (offset < 0) return false;
        pos_ = static_cast<size_t>(offset);
        return true;
    }
    int64_t size() noexcept override { return static_cast<int64_t>(data_->size()); }

  private:
    std::shared_ptr<const std::vector<uint8_t>> data_;
    size_t pos_ = 0;
};

class MemoryFileSystem final : public os::FileSystem {
  public:
    // A file system holding the folders on the way to `archiveName` and the
    // archive itself.
    MemoryFileSystem(const os::Path& archiveName, std::vector<uint8_t> archive)
        : archiveName_(archiveName) {
        nodes_[u"/"] = Node{Kind::folder, {}, {}};
        const std::vector<os::Path> parts = split(archiveName);
        os::Path at;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            at += u"/" + parts[i];
            nodes_[at] = Node{Kind::folder, {}, {}};
        }
        Node file{Kind::file, {}, {}};
        file.data = std::make_shared<const std::vector<uint8_t>>(std::move(archive));
        archiveAt_ = at + u"/" + parts.back();
        nodes_[archiveAt_] = std::move(file);
    }

    // Plants a folder, or a link whose stored target is `target` (relative
    // to the link's folder, or absolute), as a user might have left them.
    // The parent must exist.
    bool addFolder(const os::Path& path) { return add(path, Node{Kind::folder, {}, {}}); }
    bool addLink(const os::Path& path, const os::Path& target) {
        return add(path, Node{Kind::link, target, {}});
    }

    // resolve() :
    //   The canonical place `path` names: component by component from the
    //   root, "." and ".." folded, each link on the way replaced by its
    //   target, and the last component's link too when `followLast`.
    //   @return : true with `out` set; false only when links nest deeper
    //             than 40. Nothing on the way need exist.
    bool resolve(const os::Path& path, bool followLast, os::Path& out) const {
        int hops = 0;
        return resolveFrom(u"", path, followLast, out, hops);
    }

    // True when `place` (canonical) is `folder` (canonical) or lies below it.
    static bool isWithin(const os::Path& place, const os::Path& folder) {
        if (place.compare(0, folder.size(), folder) != 0) return false;
        return place.size() == folder.size() || folder == u"/" || place[folder.size()] == u'/';
    }

    std::unique_ptr<os::File> openRead(const os::Path& path) noexcept override {
        // The archive by the name it was given, its usual way in, without a
        // walk; nothing on the way to it is ever replaced.
        os::Path at = archiveAt_;
        if (path != archiveName_ && !resolve(path, true, at)) return nullptr;
        const auto it = nodes_.find(at);
        if (it == nodes_.end() || it->second.kind != Kind::file) return nullptr;
        return std::make_unique<MemoryFile>(it->second.data);
    }
    // Creates or empties a file, following links as the system does; its
    // folder must exist. Written bytes go nowhere.
    std::unique_ptr<os::File> create(const os::Path& path) noexcept override {
        os::Path at;
        if (!resolve(path, true, at)) return nullptr;
        attempted.push_back(at);
        if (!isFolder(parentOf(at))) return nullptr;
        const auto it = nodes_.find(at);
        if (it != nodes_.end() && it->second.kind != Kind::file) return nullptr;
        Node& node = nodes_[at];
        node = Node{Kind::file, {}, std::make_shared<const std::vector<uint8_t>>()};
        created.insert(path);
        changed.push_back(at);
        return std::make_unique<MemoryFile>(node.data);
    }
    // Creates one folder; its parent must exist, and nothing may have the
    // name (a link there is not followed, as mkdir does not).
    bool makeDirectory(const os::Path& path) noexcept override {
        os::Path at;
        if (!resolve(path, false, at)) return false;
        attempted.push_back(at);
        if (!isFolder(parentOf(at)) || nodes_.count(at) != 0) return false;
        nodes_[at] = Node{Kind::folder, {}, {}};
        created.insert(path);
        changed.push_back(at);
        return true;
    }
    bool removeFile(const os::Path& path) noexcept override {
        os::Path at;
        if (!resolve(path, false, at)) return false;
        const auto it = nodes_.find(at);
        if (it == nodes_.end() || it->second.kind == Kind::folder) return false;
        nodes_.erase(it);
        changed.push_back(at);
        return true;
    }
    // Opens base + relative without following a link below `base` (links in
    // `base` itself are followed, as the system follows them): every folder
    // on the way must be a real folder and the name a file or nothing. The
    // file's content is kept; "." and ".." fold as they read, so a name that
    // climbs out of `base` lands where the system would put it.
    std::unique_ptr<os::File> openBelow(const os::Path& base, const os::Path& relative,
                                        os::BelowFailure* why) noexcept override {
        os::Path at;
        bool exists = false;
        *why = fileBelow(base, relative, at, exists);
        if (*why != os::BelowFailure::none) return nullptr;
        if (!exists) {
            nodes_[at] = Node{Kind::file, {}, std::make_shared<const std::vector<uint8_t>>()};
        }
        created.insert(base + relative);
        changed.push_back(at);
        return std::make_unique<MemoryFile>(nodes_[at].data);
    }
    // A temporary for base + relative by the same rule, in the name's
    // folder; put in place, it replaces whatever has the name without
    // following it. Written bytes go nowhere.
    std::unique_ptr<os::TemporaryFile> createTemporaryBelow(const os::Path& base,
                                                            const os::Path& relative,
                                                            os::BelowFailure* why,
                                                            Target* target) noexcept override {
        *target = Target();
        os::Path at;
        *why = fileBelow(base, relative, at, target->exists);
        if (*why != os::BelowFailure::none) return nullptr;
        return std::make_unique<Temporary>(*this, at, base + relative);
    }
    // The folder base + relative by the same rule; an existing one is fine.
    os::BelowFailure makeDirectoryBelow(const os::Path& base,
                                        const os::Path& relative) noexcept override {
        os::Path at;
        const os::BelowFailure why = walkBelow(base, relative, at);
        if (why != os::BelowFailure::none) return why;
        attempted.push_back(at);
        const auto it = nodes_.find(at);
        if (it != nodes_.end()) {
            return it->second.kind == Kind::folder ? os::BelowFailure::none
                                                   : os::BelowFailure::other;
        }
        if (!isFolder(parentOf(at))) return os::BelowFailure::failed;
        nodes_[at] = Node{Kind::folder, {}, {}};
        created.insert(base + relative);
        changed.push_back(at);
        return os::BelowFailure::none;
    }
    bool listDirectory(const os::Path& path, std::vector<Entry>& entries) override {
        os::Path at;
        if (!resolve(path, true, at) || !isFolder(at)) return false;
        const os::Path below = at == u"/" ? at : at + u"/";
        for (auto it = nodes_.upper_bound(below); it != nodes_.end(); ++it) {
            if (it->first.compare(0, below.size(), below) != 0) break;
            const os::Path name = it->first.substr(below.size());
            if (name.find(u'/') != os::Path::npos) continue;
            Entry e;
            e.name = name;
            os::Path target;
            e.isDirectory = resolve(it->first, true, target) && isFolder(target);
            entries.push_back(std::move(e));
        }
        return true;
    }
    bool exists(const os::Path& path) noexcept override {
        os::Path at;
        return resolve(path, false, at) && nodes_.count(at) != 0;
    }
    bool isDirectory(const os::Path& path) noexcept override {
        os::Path at;
        return resolve(path, true, at) && isFolder(at);
    }
    bool replaceFile(const os::Path& from, const os::Path& to) noexcept override {
        os::Path a;
        os::Path b;
        if (!resolve(from, false, a) || !resolve(to, false, b) || !isFolder(parentOf(b))) {
            return false;
        }
        const auto it = nodes_.find(a);
        if (it == nodes_.end() || it->second.kind != Kind::file) return false;
        Node moved = std::move(it->second);
        nodes_.erase(it);
        nodes_[b] = std::move(moved);
        changed.push_back(a);
        changed.push_back(b);
        return true;
    }
    bool directoryIdentity(const os::Path&, uint64_t[2]) noexcept override { return false; }

    // Every path a file or folder was created at, as the caller named it.
    std::set<os::Path> created;
    // Every canonical place that was created, emptied, removed or moved.
    std::vector<os::Path> changed;
    // Every canonical place a file or folder was asked for, made or not.
    std::vector<os::Path> attempted;

  private:
    // Takes its place at `at` (canonical) when put in place.
    class Temporary final : public os::TemporaryFile {
      public:
        Temporary(MemoryFileSystem& fs, os::Path at, os::Path named)
            : fs_(fs), at_(std::move(at)), named_(std::move(named)) {}
        bool read(void*, size_t, size_t* got) noexcept override { return *got = 0, false; }
        bool write(const void*, size_t) noexcept override { return true; }
        bool seek(int64_t) noexcept override { return true; }
        int64_t size() noexcept override { return 0; }
        bool close() noexcept override { return closed_ = true; }
        bool replaceTarget() noexcept override {
            if (!closed_) return false;
            fs_.nodes_[at_] = Node{Kind::file, {}, std::make_shared<const std::vector<uint8_t>>()};
            fs_.created.insert(named_);
            fs_.changed.push_back(at_);
            return true;
        }

      private:
        MemoryFileSystem& fs_;
        os::Path at_;
        os::Path named_;
        bool closed_ = false;
    };

    enum class Kind { folder, file, link };
    struct Node {
        Kind kind;
        os::Path target;                                   // links
        std::shared_ptr<const std::vector<uint8_t>> data;  // files
    };

    static bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

    static std::vector<os::Path> split(const os::Path& path) {
        std::vector<os::Path> parts;
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = start;
            while (end < path.size() && !isSeparator(path[end])) ++end;
            if (end > start) parts.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        return parts;
    }

    static os::Path parentOf(const os::Path& at) {
        const size_t slash = at.rfind(u'/');
        return slash == 0 || slash == os::Path::npos ? os::Path(u"/") : at.substr(0, slash);
    }

    bool isFolder(const os::Path& at) const {
        const auto it = nodes_.find(at);
        return it != nodes_.end() && it->second.kind == Kind::folder;
    }

    // Resolves `path` starting in the canonical folder `base` ("" is the
    // root); an absolute path or a drive letter starts afresh. A missing
    // component cannot be a link, so the rest folds as it reads.
    bool resolveFrom(const os::Path& base, const os::Path& path, bool followLast, os::Path& out,
                     int& hops) const {
        os::Path at = base;
        size_t floor = 0;  // ".." stops at the root of the volume
        std::vector<os::Path> parts;
        if (path.size() >= 2 && path[1] == u':' && (path[0] | 0x20) >= u'a' &&
            (path[0] | 0x20) <= u'z') {
            // Another volume: a root of its own, never below this one's folders.
            at = u"/\x1f" + path.substr(0, 2);
            floor = at.size();
            parts = split(path.substr(2));
        } else {
            if (!path.empty() && isSeparator(path[0])) at.clear();
            if (at.compare(0, 2, u"/\x1f") == 0) floor = 4;
            parts = split(path);
        }
        for (size_t i = 0; i < parts.size(); ++i) {
            const os::Path& part = parts[i];
            if (part == u".") continue;
            if (part == u"..") {
                const size_t slash = at.rfind(u'/');
                at.resize(slash == os::Path::npos || slash < floor ? floor : slash);
                continue;
            }
            const os::Path next = at + u"/" + part;
            const auto it = nodes_.find(next);
            const bool last = i + 1 == parts.size();
            if (it != nodes_.end() && it->second.kind == Kind::link && (!last || followLast)) {
                if (++hops > 40) return false;
                os::Path target;
                if (!resolveFrom(at, it->second.target, true, target, hops)) return false;
                at = target == u"/" ? os::Path() : target;
                continue;
            }
            at = next;
        }
        out = at.empty() ? os::Path(u"/") : at;
        return true;
    }

    // The canonical place of `relative` below the folder `base` names,
    // walked without following any link in `relative`: link when one stands
    // on the way or at the name, failed when a folder on the way is missing
    // or is no folder.
    os::BelowFailure walkBelow(const os::Path& base, const os::Path& relative, os::Path& at) const {
        if (!resolve(base.empty() ? os::Path(u".") : base, true, at)) {
            return os::BelowFailure::failed;
        }
        if (at == u"/") at.clear();
        const std::vector<os::Path> parts = split(relative);
        for (size_t i = 0; i < parts.size(); ++i) {
            if (parts[i] == u".") continue;
            if (parts[i] == u"..") {
                const size_t slash = at.rfind(u'/');
                at.resize(slash == os::Path::npos ? 0 : slash);
                continue;
            }
            const os::Path next = at + u"/" + parts[i];
            const auto it = nodes_.find(next);
            if (it != nodes_.end() && it->second.kind == Kind::link) {
                return os::BelowFailure::link;
            }
            if (i + 1 < parts.size() && (it == nodes_.end() || it->second.kind != Kind::folder)) {
                return os::BelowFailure::failed;
            }
            at = next;
        }
        if (at.empty()) at = u"/";
        return os::BelowFailure::none;
    }

    // The place of a file base + relative by walkBelow()'s rule, recorded
    // as asked for: none when a file is there (`exists`) or may be made
    // there; other when something else has the name, failed when its folder
    // is missing.
    os::BelowFailure fileBelow(const os::Path& base, const os::Path& relative, os::Path& at,
                               bool& exists) {
        const os::BelowFailure why = walkBelow(base, relative, at);
        if (why != os::BelowFailure::none) return why;
        attempted.push_back(at);
        const auto it = nodes_.find(at);
        exists = it != nodes_.end();
        if (exists) return it->second.kind == Kind::file ? why : os::BelowFailure::other;
        return isFolder(parentOf(at)) ? why : os::BelowFailure::failed;
    }

    bool add(const os::Path& path, Node node) {
        os::Path at;
        if (!resolve(path, false, at) || !isFolder(parentOf(at)) || nodes_.count(at) != 0) {
            return false;
        }
        nodes_[at] = std::move(node);
        return true;
    }

    std::map<os::Path, Node> nodes_;
    os::Path archiveName_;
    os::Path archiveAt_;
};

}  // namespace vilm::testing
