#include "create.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <utility>

#include "format.h"
#include "format_write.h"
#include "lzss.h"
#include "names.h"

namespace vilm {

CreationState& creationState() {
    static CreationState state;
    return state;
}

void resetcreationstate(bool releaseMemory) {
    CreationState& st = creationState();
    st.counter = 0;
    st.dataOffset = 0;
    st.entries.clear();
    st.directory.clear();
    if (releaseMemory) st.directory.shrink_to_fit();
}

namespace {
Parallelism& parallelismSetting() {
    static Parallelism setting;
    return setting;
}
}  // namespace

namespace {
// Held by a creation for its whole run: the state above is shared by every
// caller in the process (host threads of the library included).
// Recursive: packdirectory() holds it from before its overwrite question
// and encodepakdir() takes it again on the same thread.
std::recursive_mutex& creationLock() {
    static std::recursive_mutex lock;
    return lock;
}
}  // namespace

void setParallelism(const Parallelism& spread) {
    // Waits for a running creation, which reads the setting when it starts.
    const std::lock_guard<std::recursive_mutex> hold(creationLock());
    Parallelism& setting = parallelismSetting();
    setting.workers = std::min(spread.workers, 64u);
    setting.pieceSize = std::clamp<uint32_t>(spread.pieceSize, kMinPieceSize, kMaxPieceSize);
}

Parallelism parallelism() {
    const std::lock_guard<std::recursive_mutex> hold(creationLock());
    return parallelismSetting();
}

int32_t setcopyrightinfo(const char* text) noexcept {
    if (text == nullptr) return 0;
    size_t n = 0;
    while (n < kCopyrightCapacity && text[n] != 0) ++n;
    if (n >= kCopyrightCapacity) return 0;
    try {
        // Waits for a running creation, which reads the text at its end.
        const std::lock_guard<std::recursive_mutex> hold(creationLock());
        creationState().copyright.assign(text, n);
    } catch (...) {
        return 0;
    }
    return static_cast<int32_t>(n);
}

namespace {

// The GB18030 form of a name, or false when it does not convert or does not
// fit a record's length byte.
bool gbName(const std::u16string& name, std::string& gb) {
    char buf[1024];
    const int32_t n = gb18030convert(CONV_WIDE_TO_GB, name.c_str(), -1, buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n - 1) > kMaxNameBytes) return false;
    gb.assign(buf, buf + n - 1);
    return true;
}

// ---------------------------------------------------------------------------
// The pipeline of a creation. The calling thread reads the sources in
// archive order, a piece at a time, and hands each piece to the workers;
// it takes the results back in the same order and writes them, so the
// archive is the same whatever the number of workers. Only the calling
// thread touches files and the reporter.

// One unit of work, in archive order: a directory record, a small file
// whole, one piece of a large file, or an entry that failed while it was
// read.
struct Piece {
    enum class Kind { directory, whole, part, failed };
    Kind kind = Kind::failed;
    size_t entry = 0;                 // its place in the creation's order
    uint32_t index = 0;               // part and failed: the piece's number in the file
    bool last = true;                 // part: the file's last piece
    uint32_t size = 0;                // whole and part: the file's size
    uint32_t start = 0;               // part: the file positions it decides,
    uint32_t stop = 0;                //   [start, stop)
    uint32_t base = 0;                // file position of buf[0]
    Problem problem = Problem::none;  // failed, or a worker that ran out of memory
    std::vector<uint8_t> buf;         // the bytes read: history, piece, look-ahead
    // The worker's result.
    std::vector<uint8_t> packed;      // whole: the stream
    std::vector<lzss::Token> tokens;  // part: its own parse from `start`
    bool ready = false;               // guarded by Workers::mutex_
    size_t weight = 0;                // what it counts against the read-ahead bound
};

// The threads that encode pieces. With no thread, submit() encodes at once
// on the calling thread.
class Workers {
  public:
    Workers(unsigned threads, int32_t level, lzss::Variant variant)
        : level_(level), variant_(variant), own_(lzss::newMatchState()) {
        for (unsigned i = 0; i < threads; ++i) {
            try {
                threads_.emplace_back([this] { run(); });
            } catch (...) {
                break;  // fewer threads, or none: the calling thread does the work
            }
        }
    }
    ~Workers() {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            stop_ = true;
        }
        todo_.notify_all();
        for (auto& t : threads_) t.join();
        lzss::deleteMatchState(own_);
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    unsigned threads() const { return static_cast<unsigned>(threads_.size()); }

    // The calling thread's own index for joins (nullptr when memory was short).
    lzss::MatchState* ownState() const { return own_; }

    void submit(Piece& piece) {
        if (piece.kind != Piece::Kind::whole && piece.kind != Piece::Kind::part) {
            piece.ready = true;  // nothing to encode
            return;
        }
        if (threads_.empty()) {
            encode(piece, own_);
            piece.ready = true;
            return;
        }
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            queue_.push_back(&piece);
        }
        todo_.notify_one();
    }

    void wait(Piece& piece) {
        if (threads_.empty()) return;
        std::unique_lock<std::mutex> hold(mutex_);
        done_.wait(hold, [&] { return piece.ready; });
    }

    // Pieces of this entry are no longer wanted: those not yet begun are
    // skipped.
    void cancel(size_t entry) { cancelled_.store(entry); }

  private:
    void run() noexcept {
        lzss::MatchState* state = lzss::newMatchState();
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            todo_.wait(hold, [&] { return stop_ || !queue_.empty(); });
            if (stop_) break;
            Piece* piece = queue_.front();
            queue_.pop_front();
            hold.unlock();
            if (piece->entry != cancelled_.load()) encode(*piece, state);
            hold.lock();
            piece->ready = true;
            done_.notify_all();
        }
        hold.unlock();
        lzss::deleteMatchState(state);
    }

    // A whole file becomes its stream, a piece its own parse.
    void encode(Piece& piece, lzss::MatchState* state) noexcept {
        if (piece.kind != Piece::Kind::whole && piece.kind != Piece::Kind::part) return;
        if (state == nullptr) {
            piece.problem = Problem::outOfMemory;
            return;
        }
        try {
            if (piece.kind == Piece::Kind::whole) {
                const uint32_t n = piece.size;
                // The exact worst case n + ceil(n / 8), and a byte for an
                // empty file's flag byte.
                piece.packed.resize(uint64_t{n} + (uint64_t{n} + 7) / 8 + 1);
                uint32_t len = 0;
                lzss::encodeWith(state, piece.buf.data(), n, piece.packed.data(), &len, level_,
                                 variant_);
                piece.packed.resize(len);
            } else {
                piece.tokens.resize(piece.stop - piece.start);
                uint32_t end = 0;
                const uint32_t count =
                    lzss::parse(state, piece.buf.data(), static_cast<uint32_t>(piece.buf.size()),
                                piece.start - piece.base, piece.stop - piece.base, level_,
                                piece.tokens.data(), &end);
                piece.tokens.resize(count);
            }
        } catch (...) {
            piece.problem = Problem::outOfMemory;
        }
    }

    const int32_t level_;
    const lzss::Variant variant_;
    lzss::MatchState* const own_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable todo_;
    std::condition_variable done_;
    std::deque<Piece*> queue_;
    bool stop_ = false;
    std::atomic<size_t> cancelled_{SIZE_MAX};
};

using Order = std::vector<const std::pair<const std::u16string, int32_t>*>;

// Reads the entries in archive order into pieces: a file of up to one piece
// whole, a larger one piece by piece, each with the 4095 bytes before it
// (the window's history) and kLookAhead bytes after it.
class Reader {
  public:
    Reader(const Order& order, const os::Path& prefix, uint32_t pieceSize)
        : order_(order), prefix_(prefix), pieceSize_(pieceSize) {}

    // The next piece, or nullptr when every entry is read.
    std::unique_ptr<Piece> next() {
        while (at_ < order_.size()) {
            auto piece = std::make_unique<Piece>();
            piece->entry = at_;
            if (order_[at_]->second != 1) {
                piece->kind = Piece::Kind::directory;
                ++at_;
                return piece;
            }
            if (!in_ && !open(*piece)) {
                ++at_;
                return piece;
            }
            readPiece(*piece);
            return piece;
        }
        return nullptr;
    }

    // The rest of this entry is not wanted.
    void cancel(size_t entry) {
        if (at_ == entry && in_) {
            in_.reset();
            ++at_;
        }
    }

  private:
    bool open(Piece& piece) {
        piece.kind = Piece::Kind::failed;
        in_ = os::fileSystem().openRead(prefix_ + order_[at_]->first);
        if (!in_) {
            piece.problem = Problem::cannotOpen;
            return false;
        }
        // Before anything is read or allocated: a file beyond what an
        // archive can hold would only be read and packed to be given up.
        const int64_t size = in_->size();
        if (size < 0 || static_cast<uint64_t>(size) > kMaxArchiveSize) {
            in_.reset();
            piece.problem = Problem::fileTooLarge;
            return false;
        }
        size_ = static_cast<uint32_t>(size);
        pieces_ = size_ <= pieceSize_ ? 1 : (size_ - 1) / pieceSize_ + 1;
        nextPiece_ = 0;
        return true;
    }

    void readPiece(Piece& piece) {
        const uint32_t k = nextPiece_++;
        piece.index = k;
        piece.size = size_;
        piece.last = k + 1 == pieces_;
        piece.start = k * pieceSize_;
        piece.stop = piece.last ? size_ : piece.start + pieceSize_;
        piece.base = piece.start > lzss::kMaxDistance ? piece.start - lzss::kMaxDistance : 0;
        piece.kind = pieces_ == 1 ? Piece::Kind::whole : Piece::Kind::part;
        const uint32_t limit =
            piece.last ? size_ : std::min<uint32_t>(size_, piece.stop + lzss::kLookAhead);
        try {
            piece.buf.resize(limit - piece.base);
        } catch (const std::bad_alloc&) {
            fail(piece, Problem::outOfMemory);
            return;
        }
        uint8_t none = 0;
        uint8_t* to = piece.buf.empty() ? &none : piece.buf.data();
        size_t got = 0;
        if (!in_->seek(piece.base) || !in_->read(to, piece.buf.size(), &got) ||
            got != piece.buf.size()) {
            fail(piece, Problem::cannotRead);
            return;
        }
        if (piece.last) {
            in_.reset();
            ++at_;
        }
    }

    void fail(Piece& piece, Problem problem) {
        piece.kind = Piece::Kind::failed;
        piece.problem = problem;
        piece.buf = std::vector<uint8_t>();
        if (in_) {
            in_.reset();
            ++at_;
        }
    }

    const Order& order_;
    const os::Path& prefix_;
    const uint32_t pieceSize_;
    size_t at_ = 0;                 // the entry being read
    std::unique_ptr<os::File> in_;  // its file while pieces of it remain
    uint32_t size_ = 0;
    uint32_t pieces_ = 0;
    uint32_t nextPiece_ = 0;
};

class Creator {
  public:
    Creator(CreationState& st, Tally& tally, const os::Path& prefix, int32_t method, int32_t level,
            uint32_t pieceSize)
        : st_(st),
          tally_(tally),
          prefix_(prefix),
          method_(method),
          level_(level),
          pieceSize_(pieceSize) {}

    // The archive being written; set once the tree is collected.
    void setOutput(os::File& out) { out_ = &out; }

    // Inserts `name` and everything below it. `ancestors` holds the
    // identities of the directories on the way down, so a link back into the
    // tree is noticed instead of followed for ever. False when `name` itself
    // cannot be listed (reported).
    bool collect(const std::u16string& name, std::set<std::pair<uint64_t, uint64_t>>& ancestors) {
        st_.entries.emplace(name, 2);
        const os::Path path = prefix_ + name;
        uint64_t id[2];
        const bool identified = os::fileSystem().directoryIdentity(path, id);
        if (identified && !ancestors.emplace(id[0], id[1]).second) {
            leftOut(Problem::linkLoop, Outcome::skipped, name, path);
            return true;
        }
        std::vector<os::FileSystem::Entry> children;
        const bool listed = os::fileSystem().listDirectory(path, children);
        if (!listed) {
            leftOut(Problem::cannotList, Outcome::failed, name, path);
        } else {
            for (const auto& child : children) {
                if (!child.validName) {
                    // The name shown keeps its ASCII characters; each other
                    // byte, which has no UTF-16 form here, shows as '?'.
                    std::u16string shown = path + u"/";
                    for (unsigned char c : child.rawName) {
                        shown += c < 0x80 ? static_cast<char16_t>(c) : u'?';
                    }
                    leftOut(Problem::invalidSystemName, Outcome::skipped, u"", shown);
                    continue;
                }
                const std::u16string childName = name + u"/" + child.name;
                if (child.isSpecial) {
                    leftOut(Problem::notAFile, Outcome::skipped, childName, prefix_ + childName);
                    continue;
                }
                // Never a name the readers refuse (on Linux a file name may
                // hold a '\\', which readers take for a separator).
                if (!isSafeEntryName(childName, os::aliasingFileNames())) {
                    leftOut(Problem::unsafeName, Outcome::skipped, childName, prefix_ + childName);
                    continue;
                }
                std::string gb;
                if (!gbName(childName, gb)) {
                    leftOut(Problem::nameDoesNotFit, Outcome::skipped, childName, u"");
                    continue;
                }
                if (prefix_.size() + childName.size() > kMaxPathUnits) {
                    leftOut(Problem::pathTooLong, Outcome::skipped, childName, prefix_ + childName);
                    continue;
                }
                if (child.isDirectory) {
                    collect(childName, ancestors);
                } else {
                    st_.entries.emplace(childName, 1);
                }
            }
        }
        if (identified) ancestors.erase({id[0], id[1]});
        return listed;
    }

    // The pipeline the pieces come from; set once the tree is collected.
    void setPipeline(const Order& order, Workers& workers, Reader& reader, lzss::Variant variant) {
        order_ = &order;
        workers_ = &workers;
        reader_ = &reader;
        variant_ = variant;
    }

    // Writes one piece; pieces come in archive order.
    void write(Piece& piece) {
        if (piece.entry == skipped_) return;  // its file is stored or given up already
        const std::u16string& name = (*order_)[piece.entry]->first;
        switch (piece.kind) {
            case Piece::Kind::directory:
                addDirectory(name);
                return;
            case Piece::Kind::whole:
                addWhole(name, piece);
                return;
            case Piece::Kind::part:
                addPart(name, piece);
                return;
            case Piece::Kind::failed:
                if (piece.index == 0) {
                    path_ = prefix_ + name;
                    EntryEvent event = started(name, path_, false);
                    finished(event, piece.problem);
                } else {
                    abandon(piece.entry, piece.problem);
                }
                return;
        }
    }

    // A file of one piece: its stream, or its bytes when that does not
    // shrink it and the level allows storing.
    void addWhole(const std::u16string& name, Piece& piece) {
        std::string gb;
        gbName(name, gb);  // checked when collected
        path_ = prefix_ + name;
        EntryEvent event = started(name, path_, false);
        if (piece.problem != Problem::none) {
            finished(event, piece.problem);
            return;
        }
        const uint32_t n = piece.size;
        uint8_t method = static_cast<uint8_t>(method_);
        const std::vector<uint8_t>* data = &piece.packed;
        if (piece.packed.size() >= n && level_ != 0) {
            method = kMethodStored;
            data = &piece.buf;
        }
        const uint32_t stored = static_cast<uint32_t>(data->size());
        if (uint64_t{st_.dataOffset} + stored > kMaxArchiveSize) {
            tooLarge_ = true;
            return;
        }
        writeOut(data->data(), stored);
        appendrecord(st_.directory, gb, method, st_.dataOffset, stored, n);
        st_.dataOffset += stored;
        finished(event, Problem::none);
    }

    // A piece of a large file: its parse joined to the one coming from the
    // pieces before, written as the stream goes, all but the group still
    // open. The stored fallback is decided as for a whole file, as soon as
    // the stream reaches the file's size.
    void addPart(const std::u16string& name, Piece& piece) {
        if (piece.index == 0) {
            large_.path = prefix_ + name;
            large_.event = started(name, large_.path, false);
            large_.at = 0;
            large_.emitter = lzss::Emitter(variant_);
        }
        lzss::MatchState* const state = workers_->ownState();
        if (piece.problem != Problem::none || state == nullptr) {
            abandon(piece.entry,
                    piece.problem != Problem::none ? piece.problem : Problem::outOfMemory);
            return;
        }
        lzss::Emitter& emitter = large_.emitter;
        const uint32_t count = static_cast<uint32_t>(piece.tokens.size());
        try {
            ours_.resize(piece.stop - piece.start);
            outBuf_.resize(std::max<size_t>(
                outBuf_.size(),
                emitter.size() + lzss::emitBound(piece.stop - piece.start + count)));
        } catch (const std::bad_alloc&) {
            abandon(piece.entry, Problem::outOfMemory);
            return;
        }
        const uint8_t* buf = piece.buf.data();
        const uint32_t at = large_.at - piece.base;
        uint32_t resume = 0;
        uint32_t end = 0;
        const uint32_t own =
            lzss::join(state, buf, static_cast<uint32_t>(piece.buf.size()),
                       piece.start - piece.base, piece.stop - piece.base, at, level_,
                       piece.tokens.data(), count, ours_.data(), &resume, &end);
        emitter.put(ours_.data(), own, buf + at, outBuf_.data());
        uint32_t theirs = at;  // where their tokens take over
        for (uint32_t i = 0; i < own; ++i) theirs += lzss::tokenLength(ours_[i]);
        emitter.put(piece.tokens.data() + resume, count - resume, buf + theirs, outBuf_.data());
        large_.at = piece.base + end;

        const uint32_t n = piece.size;
        const uint64_t total = emitter.total();
        if (level_ != 0 && total >= n) {
            storeInstead(name, piece);
            return;
        }
        if (st_.dataOffset + total > kMaxArchiveSize) {
            tooLarge_ = true;
            return;
        }
        if (piece.last) emitter.finish(outBuf_.data());
        const uint32_t settled = piece.last ? emitter.size() : emitter.settled();
        if (!writeOut(outBuf_.data(), settled)) return;
        std::copy(outBuf_.begin() + settled, outBuf_.begin() + emitter.size(), outBuf_.begin());
        emitter.drop(settled);
        if (piece.last) {
            std::string gb;
            gbName(name, gb);
            appendrecord(st_.directory, gb, static_cast<uint8_t>(method_), st_.dataOffset,
                         static_cast<uint32_t>(total), n);
            st_.dataOffset += static_cast<uint32_t>(total);
            finished(large_.event, Problem::none);
        }
    }

    void addDirectory(const std::u16string& name) {
        std::string gb;
        gbName(name, gb);
        EntryEvent event = started(name, u"", true);
        appendrecord(st_.directory, gb, kMethodDirectory, st_.dataOffset, 0, 0);
        finished(event, Problem::none);
    }

    // Copyright block, directory, trailer; and the end of the file cut
    // where the archive ends, should a file given up have left more.
    void finish() {
        std::vector<uint8_t> tail;
        appendcopyright(tail, st_.copyright);
        st_.dataOffset += static_cast<uint32_t>(tail.size());
        tail.insert(tail.end(), st_.directory.begin(), st_.directory.end());
        appendtrailer(tail, st_.dataOffset, static_cast<uint32_t>(st_.counter));
        if (uint64_t{st_.dataOffset} + tail.size() > kMaxArchiveSize) tooLarge_ = true;
        if (tooLarge_ || !writeOut(tail.data(), tail.size())) return;
        if (highWater_ > pos_ && !out_->truncate(static_cast<int64_t>(pos_))) writeFailed_ = true;
    }

    bool tooLarge() const { return tooLarge_; }
    bool writeFailed() const { return writeFailed_; }
    // Nothing more can come of this creation.
    bool stopped() const { return tooLarge_ || writeFailed_; }

  private:
    // Writes at the archive's current end.
    bool writeOut(const uint8_t* data, size_t n) {
        if (!out_->write(data, n)) {
            writeFailed_ = true;
            return false;
        }
        pos_ += n;
        highWater_ = std::max(highWater_, pos_);
        return true;
    }

    // The rest of this entry's pieces are not wanted.
    void skip(size_t entry) {
        skipped_ = entry;
        workers_->cancel(entry);
        reader_->cancel(entry);
    }

    // The large file being written fails: what was written of it is given
    // up, and the next entry's data goes in its place.
    void abandon(size_t entry, Problem problem) {
        skip(entry);
        if (pos_ != st_.dataOffset) {
            if (!out_->seek(st_.dataOffset)) writeFailed_ = true;
            pos_ = st_.dataOffset;
        }
        finished(large_.event, problem);
    }

    // The stream of a large file has reached its size, so it is stored:
    // what was written of the stream (fewer bytes than the file) is written
    // over with the file, read again piece by piece.
    void storeInstead(const std::u16string& name, const Piece& piece) {
        skip(piece.entry);
        const uint32_t n = piece.size;
        if (uint64_t{st_.dataOffset} + n > kMaxArchiveSize) {
            tooLarge_ = true;
            return;
        }
        if (pos_ != st_.dataOffset) {
            if (!out_->seek(st_.dataOffset)) {
                writeFailed_ = true;
                return;
            }
            pos_ = st_.dataOffset;
        }
        auto in = os::fileSystem().openRead(large_.path);
        std::vector<uint8_t> chunk;
        try {
            chunk.resize(std::min(n, pieceSize_));
        } catch (const std::bad_alloc&) {
            abandon(piece.entry, Problem::outOfMemory);
            return;
        }
        for (uint32_t done = 0; done < n;) {
            const uint32_t c = std::min<uint32_t>(n - done, static_cast<uint32_t>(chunk.size()));
            size_t got = 0;
            if (!in || (done == 0 && !in->seek(0)) || !in->read(chunk.data(), c, &got) ||
                got != c) {
                abandon(piece.entry, Problem::cannotRead);
                return;
            }
            if (!writeOut(chunk.data(), c)) return;
            done += c;
        }
        std::string gb;
        gbName(name, gb);
        appendrecord(st_.directory, gb, kMethodStored, st_.dataOffset, n, n);
        st_.dataOffset += n;
        finished(large_.event, Problem::none);
    }

    // An entry left out while the tree is walked: it has no number yet.
    void leftOut(Problem problem, Outcome outcome, std::u16string_view name,
                 std::u16string_view path) {
        EntryEvent event;
        event.operation = Operation::create;
        event.name = name;
        event.path = path;
        event.outcome = outcome;
        event.problem = problem;
        tally_.entryFinished(event);
    }

    // A record is begun: it takes the next number, which an entry that
    // fails gives back for the next one to take.
    EntryEvent started(std::u16string_view name, std::u16string_view path, bool isDirectory) {
        EntryEvent event;
        event.operation = Operation::create;
        event.index = static_cast<uint32_t>(++st_.counter);
        event.count = static_cast<uint32_t>(st_.entries.size());
        event.isDirectory = isDirectory;
        event.name = name;
        event.path = path;
        tally_.reporter().entryStarted(event);
        return event;
    }

    void finished(EntryEvent& event, Problem problem) {
        event.problem = problem;
        if (problem == Problem::none) {
            event.outcome = Outcome::done;
        } else {
            event.outcome = problem == Problem::fileTooLarge ? Outcome::skipped : Outcome::failed;
            --st_.counter;
        }
        tally_.entryFinished(event);
    }

    CreationState& st_;
    Tally& tally_;
    os::File* out_ = nullptr;
    const os::Path& prefix_;
    int32_t method_;
    int32_t level_;
    uint32_t pieceSize_;
    lzss::Variant variant_ = lzss::Variant::plain;
    const Order* order_ = nullptr;
    Workers* workers_ = nullptr;
    Reader* reader_ = nullptr;
    os::Path path_;  // the whole file's path, for its events
    struct {         // the large file being written
        os::Path path;
        EntryEvent event;
        uint32_t at = 0;  // where its parse enters the next piece
        lzss::Emitter emitter{lzss::Variant::plain};
    } large_;
    std::vector<lzss::Token> ours_;  // a join's reparse
    std::vector<uint8_t> outBuf_;    // the stream not yet written
    size_t skipped_ = SIZE_MAX;      // an entry whose pieces are no longer wanted
    uint64_t pos_ = 0;               // where the archive is being written
    uint64_t highWater_ = 0;         // the most ever written
    bool tooLarge_ = false;
    bool writeFailed_ = false;
};

}  // namespace

namespace {

// True when the last component of `path` is "." or ".." (or there is none):
// such a path names its folder only through the folders around it.
bool endsInDots(const os::Path& path) {
    const size_t cut = path.find_last_of(u"\\/");
    const std::u16string_view last =
        std::u16string_view(path).substr(cut == os::Path::npos ? 0 : cut + 1);
    return last.empty() || last == u"." || last == u"..";
}

// `source` with a last component of "." or ".." replaced by the folder's
// absolute path, so it packs under the folder's own name; unchanged when
// the system cannot resolve it (then refused by name).
os::Path resolveDots(const os::Path& source) {
    os::Path resolved;
    if (endsInDots(source) && os::fileSystem().absolutePath(source, resolved)) return resolved;
    return source;
}

}  // namespace

void encodepakdir(const os::Path& archive, const os::Path& requested, int32_t method, int32_t level,
                  Reporter& reporter, CreateReport* report) {
    CreateReport local;
    CreateReport& rep = report ? *report : local;
    rep = CreateReport();
    Tally tally(reporter);
    const auto done = [&] {
        rep.failures = tally.totals().failures();
        tally.finish();
    };
    // One creation at a time: a second caller is turned away at once
    // instead of corrupting the first one's state.
    std::unique_lock<std::recursive_mutex> hold(creationLock(), std::try_to_lock);
    if (!hold.owns_lock()) {
        tally.archiveFailed({ArchiveProblem::busy, 0, 0, archive});
        return done();
    }
    resetcreationstate();
    CreationState& st = creationState();

    const os::Path source = resolveDots(requested);
    const size_t cut = source.find_last_of(u"\\/");
    const os::Path prefix = cut == os::Path::npos ? os::Path() : source.substr(0, cut + 1);
    const std::u16string root = cut == os::Path::npos ? source : source.substr(cut + 1);
    std::string gb;
    if (root.empty() || !isSafeEntryName(root, os::aliasingFileNames()) || !gbName(root, gb)) {
        tally.archiveFailed({ArchiveProblem::badSourceName, 0, 0, requested});
        return done();
    }

    // A source that cannot be listed at all writes nothing: an archive of
    // its root alone would only replace a good archive with an empty one.
    const Parallelism spread = parallelism();
    Creator creator(st, tally, prefix, method, level, spread.pieceSize);
    std::set<std::pair<uint64_t, uint64_t>> ancestors;
    if (!creator.collect(root, ancestors)) return done();

    // Removed again by its destructor unless it took the archive's place,
    // also when an exception leaves this function.
    auto out = os::fileSystem().createTemporary(archive);
    if (!out) {
        tally.archiveFailed({ArchiveProblem::cannotCreate, 0, 0, archive});
        return done();
    }
    creator.setOutput(*out);
    reporter.start(Operation::create, static_cast<uint32_t>(st.entries.size()));
    st.directory.clear();
    {
        Order order;
        order.reserve(st.entries.size());
        for (const auto& entry : st.entries) order.push_back(&entry);
        // Destroyed after the workers have stopped, which may still hold
        // pieces when an exception or a fault ends the run early.
        std::deque<std::unique_ptr<Piece>> inFlight;
        const unsigned threads = spread.workers != 0
                                     ? spread.workers
                                     : std::max(1u, std::thread::hardware_concurrency());
        Workers workers(std::min(threads, 64u) > 1 ? std::min(threads, 64u) : 0, level,
                        method == kMethodLzssXor ? lzss::Variant::masked : lzss::Variant::plain);
        Reader reader(order, prefix, spread.pieceSize);
        creator.setPipeline(
            order, workers, reader,
            method == kMethodLzssXor ? lzss::Variant::masked : lzss::Variant::plain);
        // Pieces read ahead while the oldest is written: enough to keep every
        // worker busy, few enough to bound the memory. The bound is in bytes
        // (2 x workers + 1 full pieces), not in pieces: a tree of small files
        // counted by pieces would leave a worker idle behind one large file
        // at the head of the line. Each piece weighs at least kPieceWeight
        // for what it costs besides its bytes.
        constexpr size_t kPieceWeight = 4096;
        constexpr size_t kMaxAhead = 4096;
        const size_t aheadBytes = workers.threads() == 0
                                      ? 0
                                      : (2 * size_t{workers.threads()} + 1) *
                                            std::max<size_t>(spread.pieceSize, kPieceWeight);
        size_t bytesAhead = 0;
        while (!creator.stopped()) {
            while (inFlight.size() < kMaxAhead && (inFlight.empty() || bytesAhead < aheadBytes)) {
                std::unique_ptr<Piece> piece = reader.next();
                if (!piece) break;
                piece->weight = std::max(piece->buf.size(), kPieceWeight);
                bytesAhead += piece->weight;
                workers.submit(*piece);
                inFlight.push_back(std::move(piece));
            }
            if (inFlight.empty()) break;
            workers.wait(*inFlight.front());
            bytesAhead -= inFlight.front()->weight;
            creator.write(*inFlight.front());
            inFlight.pop_front();
        }
    }
    if (!creator.stopped()) creator.finish();
    st.directory.clear();
    // A full disk may show only when the last buffered bytes are written, on
    // the way to the disk or when the file is closed; the archive replaces
    // the old one only once it is on the disk.
    const bool written = !creator.writeFailed() && out->flush();
    const bool closed = out->close();

    if (creator.tooLarge()) {
        tally.archiveFailed({ArchiveProblem::archiveTooLarge, 0, 0, archive});
    } else if (!written || !closed) {
        tally.archiveFailed({ArchiveProblem::cannotWriteArchive, 0, 0, archive});
    } else if (!out->replaceTarget()) {
        tally.archiveFailed({ArchiveProblem::cannotReplace, 0, 0, archive});
    } else {
        rep.archiveWritten = true;
    }
    out.reset();
    done();
}

PackOutcome packdirectory(const os::Path& directory, int32_t method, int32_t level,
                          const ConfirmOverwrite& confirm, Reporter& reporter,
                          CreateReport* report) {
    // "music/" as shell completion types it packs exactly like "music".
    os::Path source = directory;
    while (source.size() > 1 && isPathSeparator(source.back())) source.pop_back();
    // "." and ".." pack the folder under its own name, beside it: never an
    // archive "..pak" inside the folder or "...pak" beside it.
    source = resolveDots(source);
    const os::Path archive = source + u".pak";
    // Turned away before the overwrite question when another creation runs.
    std::unique_lock<std::recursive_mutex> hold(creationLock(), std::try_to_lock);
    if (!hold.owns_lock()) {
        Tally tally(reporter);
        tally.archiveFailed({ArchiveProblem::busy, 0, 0, archive});
        if (report) *report = CreateReport{false, tally.totals().failures()};
        tally.finish();
        return PackOutcome::failed;
    }
    if (os::fileSystem().exists(archive) && !(confirm && confirm(archive))) {
        return PackOutcome::declined;
    }
    CreateReport local;
    CreateReport& rep = report ? *report : local;
    encodepakdir(archive, source, method, level, reporter, &rep);
    return rep.archiveWritten && rep.failures == 0 ? PackOutcome::written : PackOutcome::failed;
}

}  // namespace vilm
