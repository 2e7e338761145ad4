#include "create.h"

#include <memory>
#include <mutex>
#include <new>
#include <set>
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
// Held by a creation for its whole run: the state above is shared by every
// caller in the process (host threads of the library included).
// Recursive: packdirectory() holds it from before its overwrite question
// and encodepakdir() takes it again on the same thread.
std::recursive_mutex& creationLock() {
    static std::recursive_mutex lock;
    return lock;
}
}  // namespace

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

class Creator {
  public:
    Creator(CreationState& st, Tally& tally, const os::Path& prefix, int32_t method, int32_t level)
        : st_(st), tally_(tally), prefix_(prefix), method_(method), level_(level) {}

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

    void addFile(const std::u16string& name) {
        std::string gb;
        gbName(name, gb);  // checked when collected
        const os::Path path = prefix_ + name;
        EntryEvent event = started(name, path, false);
        auto in = os::fileSystem().openRead(path);
        if (!in) {
            finished(event, Problem::cannotOpen);
            return;
        }
        // Before anything is read or allocated: a file beyond what an
        // archive can hold would only be read and packed to be given up.
        const int64_t size = in->size();
        if (size < 0 || static_cast<uint64_t>(size) > kMaxArchiveSize) {
            finished(event, Problem::fileTooLarge);
            return;
        }
        const uint32_t n = static_cast<uint32_t>(size);
        // The exact worst case n + ceil(n / 8), in 64 bits: lzsscompressbound
        // wraps above 477 MB and asks for 512 MiB for an empty file.
        const uint64_t bound = uint64_t{n} + (uint64_t{n} + 7) / 8 + 1;
        std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[n != 0 ? n : 1]);
        std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[bound]);
        if (!input || !packed) {
            finished(event, Problem::outOfMemory);
            return;
        }
        size_t got = 0;
        if (!in->seek(0) || !in->read(input.get(), n, &got)) {
            finished(event, Problem::cannotRead);
            return;
        }
        in.reset();

        uint32_t packedSize = 0;
        lzss::encode(input.get(), n, packed.get(), &packedSize, level_,
                     method_ == kMethodLzssXor ? lzss::Variant::masked : lzss::Variant::plain);
        if (packedSize == 0 && n != 0) {  // the encoder could not get its state
            finished(event, Problem::outOfMemory);
            return;
        }
        uint8_t method = static_cast<uint8_t>(method_);
        const uint8_t* data = packed.get();
        uint32_t stored = packedSize;
        if (packedSize >= n && level_ != 0) {
            method = kMethodStored;
            data = input.get();
            stored = n;
        }
        packed.reset(data == input.get() ? nullptr : packed.release());
        if (uint64_t{st_.dataOffset} + stored > kMaxArchiveSize) {
            tooLarge_ = true;
            return;
        }
        if (!out_->write(data, stored)) writeFailed_ = true;
        appendrecord(st_.directory, gb, method, st_.dataOffset, stored, n);
        st_.dataOffset += stored;
        finished(event, Problem::none);
    }

    void addDirectory(const std::u16string& name) {
        std::string gb;
        gbName(name, gb);
        EntryEvent event = started(name, u"", true);
        appendrecord(st_.directory, gb, kMethodDirectory, st_.dataOffset, 0, 0);
        finished(event, Problem::none);
    }

    // Copyright block, directory, trailer.
    void finish() {
        std::vector<uint8_t> tail;
        appendcopyright(tail, st_.copyright);
        st_.dataOffset += static_cast<uint32_t>(tail.size());
        tail.insert(tail.end(), st_.directory.begin(), st_.directory.end());
        appendtrailer(tail, st_.dataOffset, static_cast<uint32_t>(st_.counter));
        if (uint64_t{st_.dataOffset} + tail.size() > kMaxArchiveSize) tooLarge_ = true;
        if (!tooLarge_ && !out_->write(tail.data(), tail.size())) writeFailed_ = true;
    }

    bool tooLarge() const { return tooLarge_; }
    bool writeFailed() const { return writeFailed_; }

  private:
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
    Creator creator(st, tally, prefix, method, level);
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
    for (const auto& [name, kind] : st.entries) {
        if (kind == 1) {
            creator.addFile(name);
        } else {
            creator.addDirectory(name);
        }
        if (creator.tooLarge()) break;
    }
    if (!creator.tooLarge()) creator.finish();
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
