#include "archive.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "format.h"
#include "lzss.h"
#include "names.h"

namespace vilm {
namespace {

// An LZSS token of one or two stream bytes yields at most 17 bytes, and a
// group of a flag byte and eight matches (17 bytes) yields at most 136, so no
// stream unpacks to more than eight times its size.
constexpr uint64_t kMaxExpansion = 8;

// An entry is unpacked in output pieces of this size, each buffer preceded
// by room for the window (the last kMaxDistance bytes of the piece before,
// which matches reach back into), so a piece always starts at the same place
// of its buffer. LZSS streams are read in input pieces of kInputPiece bytes.
constexpr size_t kPiece = 1 << 20;
constexpr size_t kWindowRoom = 4096;
constexpr size_t kInputPiece = 1 << 18;
// A caller's Sink gets pieces of at most this size: it may do with each
// piece what a write to a file does not (print it, compare it).
constexpr size_t kSinkPiece = 1 << 16;
static_assert(kWindowRoom >= lzss::kMaxDistance, "the window must fit before a piece");
// Buffers of the thread that writes an extracted file: one being filled,
// the others queued or being written.
constexpr size_t kWriteBuffers = 3;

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

// The output piece for an entry of `size` unpacked bytes: small entries
// take no more memory than they need.
size_t pieceFor(uint32_t size, size_t largest = kPiece) noexcept {
    return std::min<size_t>(largest, std::max(size, 64u));
}

// Where unpackEntry() puts an entry's bytes: buffers of kWindowRoom +
// piece() bytes that it fills from kWindowRoom on and hands over in order.
class Pieces {
  public:
    explicit Pieces(size_t piece) : piece_(piece) {}
    size_t piece() const noexcept { return piece_; }
    // A buffer to fill; nullptr when the output has failed. The one handed
    // over last stays readable (for its window) until this returns another
    // (which may be that same buffer).
    virtual uint8_t* acquire() = 0;
    // Hands over buf[from .. from + n); false when the output has failed.
    virtual bool submit(uint8_t* buf, size_t from, size_t n) = 0;

  protected:
    ~Pieces() = default;

  private:
    size_t piece_;
};

// Pieces for a caller's Sink: one buffer, handed over as it fills.
class SinkPieces final : public Pieces {
  public:
    SinkPieces(Sink& sink, uint8_t* buffer, size_t piece)
        : Pieces(piece), sink_(sink), buffer_(buffer) {}
    uint8_t* acquire() override { return failed_ ? nullptr : buffer_; }
    bool submit(uint8_t* buf, size_t from, size_t n) override {
        if (n != 0 && !failed_) failed_ = !sink_.write(buf + from, n);
        return !failed_;
    }

  private:
    Sink& sink_;
    uint8_t* buffer_;
    bool failed_ = false;
};

// Pieces written to a file. An entry larger than one piece is written by a
// thread of its own, so that reading and decoding the next piece overlap
// writing this one: buffers go round, the unpacking thread filling one while
// the writer writes those queued before it. A smaller entry, or one for
// which no thread can be started, is written piece by piece at once from
// one buffer (a thread per small file would cost more than it saves).
class FilePieces final : public Pieces {
  public:
    FilePieces(os::File& file, uint32_t size) : Pieces(pieceFor(size)), file_(file) {
        const size_t count = size > kPiece ? kWriteBuffers : 1;
        try {
            free_.reserve(count);
            queue_.reserve(count);
        } catch (...) {
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            buffers_[i] = allocate(kWindowRoom + piece());
            if (!buffers_[i]) return;
            free_.push_back(buffers_[i].get());
        }
        ready_ = true;
        if (count == 1) return;
        try {
            writer_ = std::thread([this] { writeQueued(); });
        } catch (...) {
            // Written in the caller's thread instead.
        }
    }
    ~FilePieces() { finish(); }

    // False when the buffers could not be allocated.
    bool ready() const noexcept { return ready_; }

    uint8_t* acquire() noexcept override {
        if (!writer_.joinable()) return failed_ || free_.empty() ? nullptr : free_.front();
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return failed_ || !free_.empty(); });
        if (failed_) return nullptr;
        uint8_t* buf = free_.back();
        free_.pop_back();
        return buf;
    }

    bool submit(uint8_t* buf, size_t from, size_t n) noexcept override {
        if (!writer_.joinable()) {
            if (!failed_ && n != 0 && !file_.write(buf + from, n)) failed_ = true;
            return !failed_;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_) return false;
        queue_.push_back({buf, from, n});
        changed_.notify_all();
        return true;
    }

    // Waits until everything queued is written and ends the thread: false
    // when a write failed.
    bool finish() noexcept {
        if (writer_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                done_ = true;
                changed_.notify_all();
            }
            writer_.join();
        }
        return !failed_;
    }

  private:
    struct Job {
        uint8_t* buf;
        size_t from;
        size_t n;
    };

    void writeQueued() noexcept {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return done_ || !queue_.empty(); });
            if (queue_.empty()) return;  // done, and nothing left
            const Job job = queue_.front();
            lock.unlock();
            const bool ok = job.n == 0 || file_.write(job.buf + job.from, job.n);
            lock.lock();
            queue_.erase(queue_.begin());
            free_.push_back(job.buf);
            if (!ok) {
                // What is still queued is not written: the file is lost.
                failed_ = true;
                for (const Job& j : queue_) free_.push_back(j.buf);
                queue_.clear();
            }
            changed_.notify_all();
        }
    }

    os::File& file_;
    std::unique_ptr<uint8_t[]> buffers_[kWriteBuffers];
    // Reserved for every buffer up front, so no push_back allocates.
    std::vector<uint8_t*> free_;
    std::vector<Job> queue_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread writer_;
    bool ready_ = false;
    bool failed_ = false;
    bool done_ = false;
};

// Unpacks an entry that passed Archive::check() (a file: method 0, 1 or 3)
// from `archive` into `out`, piece by piece: stored data is read straight
// into the output's buffers; an LZSS stream is read in input pieces and
// decoded with its window carried from one output buffer to the next.
// Returns none when exactly unpackedSize bytes went out; damaged when the
// data cannot be read, the stream decodes short or memory is short;
// cannotWrite when the output failed.
Problem unpackEntry(os::File& archive, const Entry& e, Pieces& out) {
    if (!archive.seek(e.offset)) return Problem::damaged;
    const size_t piece = out.piece();
    size_t got = 0;
    if (e.method == kMethodStored) {
        for (uint32_t left = e.storedSize; left != 0;) {
            uint8_t* buf = out.acquire();
            if (buf == nullptr) return Problem::cannotWrite;
            const size_t n = std::min<size_t>(piece, left);
            if (!archive.read(buf + kWindowRoom, n, &got)) return Problem::damaged;
            if (!out.submit(buf, kWindowRoom, n)) return Problem::cannotWrite;
            left -= static_cast<uint32_t>(n);
        }
        return Problem::none;
    }
    // An empty entry has nothing to decode, whatever its stream holds.
    if (e.unpackedSize == 0) return Problem::none;
    const auto variant = e.method == kMethodLzssXor ? lzss::Variant::masked : lzss::Variant::plain;
    lzss::StreamDecoder decoder(variant, e.unpackedSize);
    const size_t inputPiece = std::min<size_t>(kInputPiece, e.storedSize);
    const auto input = allocate(inputPiece);
    if (!input) return Problem::damaged;
    uint8_t* buf = out.acquire();
    if (buf == nullptr) return Problem::cannotWrite;
    // The buffer's bytes from `base` on: `window` bytes carried over from
    // the buffer before, then the new ones, `fill` in all.
    uint32_t window = 0;
    uint32_t fill = 0;
    uint8_t* base = buf + kWindowRoom;
    const uint32_t capacity = static_cast<uint32_t>(piece);
    for (uint32_t left = e.storedSize; left != 0 && !decoder.ended();) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(inputPiece, left));
        if (!archive.read(input.get(), n, &got)) return Problem::damaged;
        left -= n;
        for (uint32_t at = 0; at < n && !decoder.ended();) {
            uint32_t used = 0;
            const uint32_t made =
                decoder.decode(input.get() + at, n - at, &used, base, fill, window + capacity);
            fill += made;
            at += used;
            if (at == n || decoder.ended()) break;
            // The buffer is full: the token that did not fit waits for the
            // next one. A fresh buffer always has room for a whole token
            // within the limit, so this cannot repeat without progress.
            if (made == 0 && used == 0 && fill == window) return Problem::damaged;
            if (!out.submit(buf, kWindowRoom, fill - window)) return Problem::cannotWrite;
            uint8_t* next = out.acquire();
            if (next == nullptr) return Problem::cannotWrite;
            const uint32_t keep = std::min<uint32_t>(fill, lzss::kMaxDistance);
            std::memmove(next + kWindowRoom - keep, base + fill - keep, keep);
            buf = next;
            base = next + kWindowRoom - keep;
            window = fill = keep;
        }
    }
    // The last piece goes out only with the whole entry: an entry of one
    // piece that decodes short hands over nothing.
    if (decoder.produced() != e.unpackedSize) return Problem::damaged;
    if (fill > window && !out.submit(buf, kWindowRoom, fill - window)) {
        return Problem::cannotWrite;
    }
    return Problem::none;
}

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
    const size_t piece =
        pieceFor(e.method == kMethodStored ? e.storedSize : e.unpackedSize, kSinkPiece);
    const auto buffer = allocate(kWindowRoom + piece);
    if (!buffer) return Problem::damaged;
    SinkPieces pieces(sink, buffer.get(), piece);
    return unpackEntry(*file_, e, pieces);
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

    // Written to a temporary beside the name and renamed over it only when
    // complete: a stream that decodes short or a write that fails leaves the
    // name as it was (no file, or the old one), and a file of that name is
    // replaced, never written into, so a hard link standing there keeps the
    // content it shares with a file elsewhere. Not flushed: a copy that the
    // archive can give again is not worth a wait for the disk per file.
    Problem refused = Problem::none;
    auto out = openOutput(relative, prefix, refused);
    if (!out) return refused;
    Problem p;
    {
        FilePieces pieces(*out, e.method == kMethodStored ? e.storedSize : e.unpackedSize);
        if (!pieces.ready()) return Problem::damaged;
        p = unpackEntry(*file_, e, pieces);
        if (!pieces.finish() && p == Problem::none) p = Problem::cannotWrite;
    }
    if (p == Problem::none && (!out->close() || !out->replaceTarget())) p = Problem::cannotWrite;
    return p;  // a temporary not put in place is removed with `out`
}

std::unique_ptr<os::TemporaryFile> Archive::openOutput(const os::Path& relative,
                                                       const os::Path& prefix, Problem& problem) {
    os::BelowFailure why = os::BelowFailure::none;
    os::FileSystem::Target existing;
    auto out = os::fileSystem().createTemporaryBelow(prefix, relative, &why, &existing);
    if (!out) {
        problem = why == os::BelowFailure::link ? Problem::throughLink : Problem::cannotWrite;
        return nullptr;
    }
    // An entry that names the archive itself (under any name: a hard link,
    // another case, another path) would take its name from it.
    uint64_t mine[2];
    if (existing.identified && file_->identity(mine) && mine[0] == existing.identity[0] &&
        mine[1] == existing.identity[1]) {
        problem = Problem::isArchive;
        return nullptr;
    }
    return out;
}

int32_t Archive::readRaw(const Entry& e, void* buffer, uint32_t bufLen) noexcept {
    return readpakentry(*file_, buffer, bufLen, e.offset, e.storedSize, e.method);
}

}  // namespace vilm
