#include "create.h"

#include <memory>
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

int32_t setcopyrightinfo(const char* text) noexcept {
    if (text == nullptr) return 0;
    size_t n = 0;
    while (n < kCopyrightCapacity && text[n] != 0) ++n;
    if (n >= kCopyrightCapacity) return 0;
    try {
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
        const int64_t size = in->size();
        if (size < 0 || static_cast<uint64_t>(size) > 0xFFFFFFFFu) {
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

void encodepakdir(const os::Path& archive, const os::Path& source, int32_t method, int32_t level,
                  Reporter& reporter, CreateReport* report) {
    CreateReport local;
    CreateReport& rep = report ? *report : local;
    rep = CreateReport();
    resetcreationstate();
    CreationState& st = creationState();
    Tally tally(reporter);
    const auto done = [&] {
        rep.failures = tally.totals().failures();
        tally.finish();
    };

    const size_t cut = source.find_last_of(u"\\/");
    const os::Path prefix = cut == os::Path::npos ? os::Path() : source.substr(0, cut + 1);
    const std::u16string root = cut == os::Path::npos ? source : source.substr(cut + 1);
    std::string gb;
    if (root.empty() || !gbName(root, gb)) {
        tally.archiveFailed({ArchiveProblem::badSourceName, 0, 0, source});
        return done();
    }

    // A source that cannot be listed at all writes nothing: an archive of
    // its root alone would only replace a good archive with an empty one.
    Creator creator(st, tally, prefix, method, level);
    std::set<std::pair<uint64_t, uint64_t>> ancestors;
    if (!creator.collect(root, ancestors)) return done();

    const os::Path temporary = archive + u".tmp~";
    auto out = os::fileSystem().create(temporary);
    if (!out) {
        tally.archiveFailed({ArchiveProblem::cannotCreate, 0, 0, temporary});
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
    // A full disk may show only when the last buffered bytes are written.
    const bool closed = out->close();
    out.reset();

    if (creator.tooLarge()) {
        tally.archiveFailed({ArchiveProblem::archiveTooLarge, 0, 0, archive});
    } else if (creator.writeFailed() || !closed) {
        tally.archiveFailed({ArchiveProblem::cannotWriteArchive, 0, 0, archive});
    } else if (!os::fileSystem().replaceFile(temporary, archive)) {
        tally.archiveFailed({ArchiveProblem::cannotReplace, 0, 0, archive});
    } else {
        rep.archiveWritten = true;
        return done();
    }
    os::fileSystem().removeFile(temporary);
    done();
}

PackOutcome packdirectory(const os::Path& directory, int32_t method, int32_t level,
                          const ConfirmOverwrite& confirm, Reporter& reporter,
                          CreateReport* report) {
    // "music/" as shell completion types it packs exactly like "music".
    os::Path source = directory;
    while (source.size() > 1 && isPathSeparator(source.back())) source.pop_back();
    const os::Path archive = source + u".pak";
    if (os::fileSystem().exists(archive) && !(confirm && confirm(archive))) {
        return PackOutcome::declined;
    }
    CreateReport local;
    CreateReport& rep = report ? *report : local;
    encodepakdir(archive, source, method, level, reporter, &rep);
    return rep.archiveWritten && rep.failures == 0 ? PackOutcome::written : PackOutcome::failed;
}

}  // namespace vilm
