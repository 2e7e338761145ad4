#include "archive.h"

#include <algorithm>
#include <map>
#include <new>

#include "format.h"
#include "lzss.h"
#include "names.h"

namespace vilm {
namespace {

// An LZSS token of one or two stream bytes yields at most 17 bytes, and a
// group of a flag byte and eight matches (17 bytes) yields at most 136, so no
// stream unpacks to more than eight times its size.
constexpr uint64_t kMaxExpansion = 8;

// Stored data is copied through a buffer of this size.
constexpr size_t kPiece = 1 << 16;

std::unique_ptr<uint8_t[]> allocate(size_t n) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n != 0 ? n : 1]);
}

uint8_t foldAscii(uint8_t c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}

// Byte-wise order of two zero-terminated names with A-Z folded: <0, 0, >0.
int compareFolded(const char* a, const char* b) noexcept {
    for (;; ++a, ++b) {
        const uint8_t x = foldAscii(static_cast<uint8_t>(*a));
        const uint8_t y = foldAscii(static_cast<uint8_t>(*b));
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

// Writes an extracted file through the OS seam.
class FileSink final : public Sink {
  public:
    explicit FileSink(os::File& file) : file_(file) {}
    bool write(const uint8_t* data, size_t n) override { return file_.write(data, n); }

  private:
    os::File& file_;
};

}  // namespace

int32_t readpakentry(os::File& archive, void* buffer, uint32_t bufLen, uint32_t offset,
                     uint32_t storedSize, int32_t method) noexcept {
    if (bufLen == 0) return 0;
    size_t got = 0;
    switch (method) {
        case kMethodStored:
            if (!archive.seek(offset)) return 0;
            archive.read(buffer, std::min(bufLen, storedSize), &got);
            return static_cast<int32_t>(got);
        case kMethodLzss:
        case kMethodLzssXor: {
            // The temporary holds only the stored bytes that exist, however
            // large a damaged record says the stream is.
            const int64_t fileSize = archive.size();
            if (fileSize <= int64_t{offset}) return 0;
            const uint32_t n =
                static_cast<uint32_t>(std::min<int64_t>(storedSize, fileSize - int64_t{offset}));
            const auto stored = allocate(n);
            if (!stored || !archive.seek(offset)) return 0;
            archive.read(stored.get(), n, &got);
            const auto variant =
                method == kMethodLzssXor ? lzss::Variant::masked : lzss::Variant::plain;
            return static_cast<int32_t>(lzss::decode(stored.get(), static_cast<uint32_t>(got),
                                                     static_cast<uint8_t*>(buffer), bufLen,
                                                     variant));
        }
        default:
            return 0;
    }
}

Archive::Status Archive::open(const os::Path& path) noexcept {
    std::unique_ptr<os::File> file;
    try {
        file = os::fileSystem().openRead(path);
    } catch (...) {
        // The seam's path conversion could not allocate: as unopenable.
    }
    return open(std::move(file));
}

Archive::Status Archive::open(std::unique_ptr<os::File> file) noexcept {
    entries_.clear();
    names_.clear();
    byName_.clear();
    indexed_ = false;
    declaredCount_ = damagedIndex_ = 0;
    complete_ = true;
    fileSize_ = 0;
    file_ = std::move(file);
    if (!file_) return Status::cannotOpen;
    const Status status = load();
    if (status != Status::ok) file_.reset();
    return status;
}

Archive::Status Archive::load() noexcept {
    PakDirectory dir;
    if (!dir.open(*file_)) return Status::badVersion;
    declaredCount_ = dir.count();
    fileSize_ = dir.fileSize();
    PakRecord rec;
    try {
        for (;;) {
            const PakDirectory::Next next = dir.next(rec);
            if (next == PakDirectory::Next::end) break;
            if (next == PakDirectory::Next::damaged) {
                complete_ = false;
                damagedIndex_ = dir.index();
                break;
            }
            Entry e;
            e.offset = rec.offset;
            e.storedSize = rec.storedSize;
            e.unpackedSize = rec.unpackedSize;
            e.method = rec.method;
            e.nameAt = static_cast<uint32_t>(names_.size());
            const char* name = reinterpret_cast<const char*>(rec.name);
            e.nameLength =
                static_cast<uint8_t>(std::find(name, name + rec.nameLength, '\0') - name);
            names_.append(name, e.nameLength);
            names_.push_back('\0');
            entries_.push_back(e);
        }
    } catch (const std::bad_alloc&) {
        // Every record kept stands for at least 15 bytes of the file, so this
        // takes a directory of hundreds of megabytes in a small address
        // space. What was read is kept and the rest reads as damage.
        complete_ = false;
        damagedIndex_ = dir.index();
    }
    try {
        markOverlaps();
    } catch (const std::bad_alloc&) {
        // Without the memory to compare ranges no entry with data is trusted.
        for (Entry& e : entries_) e.overlaps = e.storedSize != 0 && check(e) == Problem::none;
    }
    return Status::ok;
}

void Archive::markOverlaps() {
    // The union of the ranges seen so far, as disjoint [start, end) pieces:
    // an entry overlaps an earlier one exactly when it meets the union.
    // Entries that extraction refuses anyway (data outside the file, sizes
    // that cannot be right) neither count nor are marked.
    std::map<uint64_t, uint64_t> seen;
    for (Entry& e : entries_) {
        if (e.storedSize == 0 || check(e) != Problem::none) continue;
        uint64_t start = e.offset;
        uint64_t end = start + e.storedSize;
        auto it = seen.upper_bound(start);
        if (it != seen.begin() && std::prev(it)->second > start) --it;
        e.overlaps = it != seen.end() && it->first < end;
        // Merge every piece the range meets or touches into one.
        if (it != seen.begin() && std::prev(it)->second >= start) --it;
        while (it != seen.end() && it->first <= end) {
            start = std::min(start, it->first);
            end = std::max(end, it->second);
            it = seen.erase(it);
        }
        seen.emplace(start, end);
    }
}

bool Archive::name(const Entry& e, std::u16string& out) const {
    char16_t wide[kNameCapacity];
    if (gb18030convert(CONV_GB_TO_WIDE, storedNameZ(e), -1, wide, kNameCapacity) == 0) {
        out.clear();
        return false;
    }
    out.assign(wide);
    return true;
}

void Archive::buildIndex() const {
    byName_.resize(entries_.size());
    for (uint32_t i = 0; i < byName_.size(); ++i) byName_[i] = i;
    std::stable_sort(byName_.begin(), byName_.end(), [this](uint32_t a, uint32_t b) {
        return compareFolded(storedNameZ(entries_[a]), storedNameZ(entries_[b])) < 0;
    });
    indexed_ = true;
}

const Entry* Archive::find(const char* name) const {
    if (name == nullptr) return nullptr;
    if (!indexed_) buildIndex();
    // Equal names keep their directory order, so the first is the first
    // record of that name.
    const auto it = std::lower_bound(byName_.begin(), byName_.end(), name,
                                     [this](uint32_t i, const char* wanted) {
                                         return compareFolded(storedNameZ(entries_[i]), wanted) < 0;
                                     });
    if (it == byName_.end() || compareFolded(storedNameZ(entries_[*it]), name) != 0) return nullptr;
    return &entries_[*it];
}

Problem Archive::check(const Entry& e) const noexcept {
    switch (e.method) {
        case kMethodDirectory:
            return Problem::none;
        case kMethodStored:
            if (e.storedSize != e.unpackedSize) return Problem::sizeMismatch;
            break;
        case kMethodLzss:
        case kMethodLzssXor:
            if (e.unpackedSize > kMaxExpansion * e.storedSize) return Problem::damaged;
            break;
        default:
            return Problem::unsupportedMethod;
    }
    if (int64_t{e.offset} + e.storedSize > fileSize_) return Problem::damaged;
    return Problem::none;
}

Problem Archive::read(const Entry& e, Sink& sink) {
    const Problem problem = check(e);
    if (problem != Problem::none || e.method == kMethodDirectory) return problem;
    size_t got = 0;
    if (e.method == kMethodStored) {
        const auto piece = allocate(std::min<size_t>(kPiece, e.storedSize));
        if (!piece || !file_->seek(e.offset)) return Problem::damaged;
        for (uint32_t left = e.storedSize; left != 0;) {
            const size_t n = std::min<size_t>(kPiece, left);
            if (!file_->read(piece.get(), n, &got)) return Problem::damaged;
            if (!sink.write(piece.get(), n)) return Problem::cannotWrite;
            left -= static_cast<uint32_t>(n);
        }
        return Problem::none;
    }
    std::unique_ptr<uint8_t[]> unpacked;
    const Problem p = decode(e, unpacked);
    if (p != Problem::none) return p;
    return sink.write(unpacked.get(), e.unpackedSize) ? Problem::none : Problem::cannotWrite;
}

Problem Archive::decode(const Entry& e, std::unique_ptr<uint8_t[]>& unpacked) {
    auto stored = allocate(e.storedSize);
    size_t got = 0;
    if (!stored || !file_->seek(e.offset) || !file_->read(stored.get(), e.storedSize, &got)) {
        return Problem::damaged;
    }
    unpacked = allocate(e.unpackedSize);
    if (!unpacked) return Problem::damaged;
    // An output limit of 0 would mean "no limit"; an empty entry has nothing
    // to decode.
    if (e.unpackedSize == 0) return Problem::none;
    const auto variant = e.method == kMethodLzssXor ? lzss::Variant::masked : lzss::Variant::plain;
    if (lzss::decode(stored.get(), e.storedSize, unpacked.get(), e.unpackedSize, variant) !=
        e.unpackedSize) {
        return Problem::damaged;
    }
    return Problem::none;
}

Problem Archive::extract(const Entry& e, std::u16string_view name, const os::Path& prefix,
                         os::Path& path) {
    path = prefix;
    path.append(name);
    if (!isSafeEntryName(name, os::aliasingFileNames())) return Problem::unsafeName;
    if (path.size() > kMaxPathUnits) return Problem::pathTooLong;
    const os::Path relative(name);
    if (e.method == kMethodDirectory) {
        switch (os::fileSystem().makeDirectoryBelow(prefix, relative)) {
            case os::BelowFailure::none:
                return Problem::none;
            case os::BelowFailure::link:
                return Problem::throughLink;
            default:
                return Problem::cannotMakeFolder;
        }
    }
    const Problem problem = check(e);
    if (problem != Problem::none) return problem;
    if (e.overlaps) return Problem::overlapping;

    std::unique_ptr<uint8_t[]> unpacked;
    if (e.method != kMethodStored) {
        // Decoded in memory first, so a stream that decodes short never
        // creates a file, let alone replaces a good one.
        const Problem p = decode(e, unpacked);
        if (p != Problem::none) return p;
    }
    Problem refused = Problem::none;
    auto out = openOutput(relative, prefix, refused);
    if (!out) return refused;
    if (unpacked) {
        const bool written = out->write(unpacked.get(), e.unpackedSize);
        if (out->close() && written) return Problem::none;
        out.reset();
        os::fileSystem().removeFile(path);  // no truncated file under the entry's name
        return Problem::cannotWrite;
    }
    FileSink sink(*out);
    Problem p = read(e, sink);
    if (!out->close() && p == Problem::none) p = Problem::cannotWrite;
    if (p != Problem::none) {
        out.reset();
        os::fileSystem().removeFile(path);
    }
    return p;
}

std::unique_ptr<os::File> Archive::openOutput(const os::Path& relative, const os::Path& prefix,
                                              Problem& problem) {
    os::BelowFailure why = os::BelowFailure::none;
    auto out = os::fileSystem().openBelow(prefix, relative, &why);
    if (!out) {
        problem = why == os::BelowFailure::link ? Problem::throughLink : Problem::cannotWrite;
        return nullptr;
    }
    // Opened without truncation, so an entry that names the archive itself
    // (under any name: a hard link, another case, another path) is told
    // apart before a byte of the archive is lost.
    uint64_t mine[2];
    uint64_t theirs[2];
    if (file_->identity(mine) && out->identity(theirs) && mine[0] == theirs[0] &&
        mine[1] == theirs[1]) {
        problem = Problem::isArchive;
        return nullptr;
    }
    if (out->size() != 0 && !out->truncate(0)) {
        problem = Problem::cannotWrite;
        return nullptr;
    }
    return out;
}

int32_t Archive::readRaw(const Entry& e, void* buffer, uint32_t bufLen) noexcept {
    return readpakentry(*file_, buffer, bufLen, e.offset, e.storedSize, e.method);
}

}  // namespace vilm
