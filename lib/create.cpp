#include "create.h"

#include <memory>
#include <new>
#include <set>
#include <utility>

#include "lzss.h"
#include "names.h"
#include "question.h"
#include "utf.h"

namespace vilm {

// A function-local static, built on the first call; every creation and setcopyrightinfo share this
// one object.
CreationState& creationState() {
    static CreationState state;
    return state;
}

int32_t setcopyrightinfo(const char* text) noexcept {
    if (text == nullptr) return 0;
    // The scan stops at 250 bytes, so a text of 249 bytes is accepted and one of 250 or more is
    // rejected without reading past byte 250.
    size_t n = 0;
    while (n < 250 && text[n] != 0) ++n;
    if (n >= 250) return 0;
    try {
        // assign can throw std::bad_alloc; the catch keeps the noexcept promise and leaves the old
        // text in place.
        creationState().copyright.assign(text, n);
    } catch (...) {
        return 0;
    }
    return static_cast<int32_t>(n);
}

namespace {

// Readers position the archive with signed 32-bit offsets.
constexpr uint64_t kMaxArchiveSize = 0x7FFFFFFF;
// A directory record stores the name length in one byte.
constexpr size_t kMaxNameBytes = 255;

using utf::decimal;

// Little-endian: 0x01020304 is appended as 04 03 02 01.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The GB18030 form of a name, or false when it does not convert or does not
// fit a record's length byte.
bool gbName(const std::u16string& name, std::vector<uint8_t>& gb) {
    uint8_t buf[1024];
    // The returned count includes one trailing terminator, which is not kept: a result of 4 yields
    // three name bytes.
    const int32_t n = gb18030convert(CONV_WIDE_TO_GB, name.c_str(), -1, buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n - 1) > kMaxNameBytes) return false;
    gb.assign(buf, buf + n - 1);
    return true;
}

class Creator {
  public:
    Creator(CreationState& st, const os::Path& prefix, int32_t method, int32_t level)
        : st_(st), prefix_(prefix), method_(method), level_(level) {}

    // The archive being written; set once the tree is collected.
    void setOutput(os::File& out) { out_ = &out; }

    // Inserts `name` and everything below it. `ancestors` holds the
    // identities of the directories on the way down, so a link back into the
    // tree is noticed instead of followed for ever. False when `name` itself
    // cannot be listed (reported).
    bool collect(const std::u16string& name, std::set<std::pair<uint64_t, uint64_t>>& ancestors) {
        // A directory enters the map before its children are listed. Because "root" is a prefix of
        // "root/a", it sorts first, so a directory's record always precedes its contents.
        st_.entries.emplace(name, 2);
        const os::Path path = prefix_ + name;
        uint64_t id[2];
        const bool identified = os::fileSystem().directoryIdentity(path, id);
        // A directory whose identity is already on the current chain is a loop. It stays in the
        // map as an empty directory, and the walk still counts as listed.
        if (identified && !ancestors.emplace(id[0], id[1]).second) {
            error(u"Error: directory link leads back into the tree, not followed: " + path + u"\n");
            return true;
        }
        std::vector<os::FileSystem::Entry> children;
        const bool listed = os::fileSystem().listDirectory(path, children);
        if (!listed) {
            error(u"Error: can't read directory " + path + u"!\n");
        } else {
            for (const auto& child : children) {
                if (!child.validName) {
                    std::u16string shown;
                    for (unsigned char c : child.rawName) {
                        // Bytes that are not ASCII are shown as '?' so the message stays
                        // printable.
                        shown += c < 0x80 ? static_cast<char16_t>(c) : u'?';
                    }
                    error(u"Error: file name is not valid UTF-8, left out: " + path + u"/" + shown +
                          u"\n");
                    continue;
                }
                const std::u16string childName = name + u"/" + child.name;
                std::vector<uint8_t> gb;
                if (!gbName(childName, gb)) {
                    error(
                        u"Error: name does not fit a pak file (over 255 GB18030 bytes or not "
                        u"convertible), left out: " +
                        childName + u"\n");
                    continue;
                }
                if (prefix_.size() + childName.size() > os::maxPathUnits()) {
                    error(u"Error: path too long, left out: " + prefix_ + childName + u"\n");
                    continue;
                }
                if (child.isDirectory) {
                    // The result is ignored: an unreadable subdirectory has already been reported
                    // and counted, and it stays in the map as an empty directory.
                    collect(childName, ancestors);
                } else {
                    st_.entries.emplace(childName, 1);
                }
            }
        }
        // Only the chain from the root down is kept, so two separate links to the same directory
        // from different branches are not mistaken for a loop.
        if (identified) ancestors.erase({id[0], id[1]});
        // This reports whether this directory could be listed, not whether every child could.
        return listed;
    }

    void addFile(const std::u16string& name) {
        std::vector<uint8_t> gb;
        gbName(name, gb);  // checked when collected
        // The number is taken before the outcome is known; each path that leaves the file out
        // gives it back, so the printed numbers have no gaps.
        ++st_.counter;
        os::printOut(u"Packing file " + decimal(st_.counter) + u": " + name + u"\n");
        auto in = os::fileSystem().openRead(prefix_ + name);
        if (!in) {
            // This line keeps its place on standard output; the entry still
            // counts as a failure of the run.
            os::printOut(u"Error opening file: " + name + u"\n");
            --st_.counter;  // the next entry reuses the number
            ++failures_;
            return;
        }
        const int64_t size = in->size();
        // A negative size means the size is unknown. A record's size fields hold 32 bits.
        if (size < 0 || static_cast<uint64_t>(size) > 0xFFFFFFFFu) {
            leaveOut(u"Error: file too large for a pak file, left out: " + name + u"\n");
            return;
        }
        const uint32_t n = static_cast<uint32_t>(size);
        // The exact worst case n + ceil(n / 8), in 64 bits: lzsscompressbound
        // wraps above 477 MB and asks for 512 MiB for an empty file.
        const uint64_t bound = uint64_t{n} + (uint64_t{n} + 7) / 8 + 1;
        // The size is at least 1, so an empty file still gets a real buffer.
        std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[n != 0 ? n : 1]);
        std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[bound]);
        if (!input || !packed) {
            leaveOut(u"Error: not enough memory to pack, left out: " + name + u"\n");
            return;
        }
        size_t got = 0;
        if (!in->seek(0) || !in->read(input.get(), n, &got)) {
            leaveOut(u"Error reading file, left out: " + prefix_ + name + u"\n");
            return;
        }
        // The source file is closed before encoding, so only one input is ever open.
        in.reset();

        uint32_t packedSize = 0;
        lzss::encode(input.get(), n, packed.get(), &packedSize, level_,
                     method_ == kMethodXor ? lzss::Variant::masked : lzss::Variant::plain);
        if (packedSize == 0 && n != 0) {  // the encoder could not get its state
            leaveOut(u"Error: not enough memory to pack, left out: " + name + u"\n");
            return;
        }
        uint8_t method = static_cast<uint8_t>(method_);
        const uint8_t* data = packed.get();
        uint32_t stored = packedSize;
        // Compression that does not pay is stored raw with method 0. For example, n = 100 and
        // packedSize = 104 gives 100 stored bytes. At level 0 the encoder's output is always kept,
        // even when it is larger.
        if (packedSize >= n && level_ != 0) {
            method = 0;
            data = input.get();
            stored = n;
        }
        // When the raw input is stored, the packed buffer is freed at once; otherwise it is kept,
        // because data points into it.
        packed.reset(data == input.get() ? nullptr : packed.release());
        // An entry that would push the archive past the limit is neither written nor recorded, and
        // the caller stops the loop.
        if (uint64_t{st_.dataOffset} + stored > kMaxArchiveSize) {
            tooLarge_ = true;
            return;
        }
        if (!out_->write(data, stored)) writeFailed_ = true;
        // After a failed write the record is still made and the offset still advances, so later
        // offsets stay consistent; the temporary is discarded in the end anyway.
        record(gb, method, st_.dataOffset, stored, n);
        st_.dataOffset += stored;
    }

    void addDirectory(const std::u16string& name) {
        std::vector<uint8_t> gb;
        gbName(name, gb);
        ++st_.counter;
        os::printOut(u"Packing dir " + decimal(st_.counter) + u": " + name + u"\n");
        // A directory record carries the current data offset and zero sizes.
        record(gb, 2, st_.dataOffset, 0, 0);
    }

    // Copyright block, directory, trailer.
    void finish() {
        std::vector<uint8_t> tail(st_.copyright.begin(), st_.copyright.end());
        tail.push_back('q');
        tail.push_back(0);
        tail.push_back(static_cast<uint8_t>(st_.copyright.size() + 1));
        st_.dataOffset += static_cast<uint32_t>(st_.copyright.size() + 3);
        tail.insert(tail.end(), st_.directory.begin(), st_.directory.end());
        put32(tail, st_.dataOffset);
        put32(tail, static_cast<uint32_t>(st_.counter));
        tail.push_back(18);
        // The check covers the whole tail, and nothing is written if any part would pass the
        // limit.
        if (uint64_t{st_.dataOffset} + tail.size() > kMaxArchiveSize) tooLarge_ = true;
        if (!tooLarge_ && !out_->write(tail.data(), tail.size())) writeFailed_ = true;
    }

    bool tooLarge() const { return tooLarge_; }
    bool writeFailed() const { return writeFailed_; }
    uint32_t failures() const { return failures_; }

  private:
    // Method 3 selects the masked encoder variant; any other method uses the plain one.
    static constexpr int32_t kMethodXor = 3;

    void error(const std::u16string& message) {
        os::printErr(message);
        ++failures_;
    }
    // For an entry that was already numbered: reports it and gives its number back.
    void leaveOut(const std::u16string& message) {
        error(message);
        --st_.counter;
    }

    // Layout: name length, method, offset, stored size, unpacked size (each 32-bit), the GB18030
    // name, and a zero. That is 15 bytes plus the name.
    void record(const std::vector<uint8_t>& gb, uint8_t method, uint32_t offset, uint32_t stored,
                uint32_t unpacked) {
        std::vector<uint8_t>& d = st_.directory;
        d.push_back(static_cast<uint8_t>(gb.size()));
        d.push_back(method);
        put32(d, offset);
        put32(d, stored);
        put32(d, unpacked);
        d.insert(d.end(), gb.begin(), gb.end());
        d.push_back(0);
    }

    CreationState& st_;
    os::File* out_ = nullptr;
    // A reference: the caller's prefix must outlive the Creator.
    const os::Path& prefix_;
    int32_t method_;
    int32_t level_;
    uint32_t failures_ = 0;
    bool tooLarge_ = false;
    bool writeFailed_ = false;
};

}  // namespace

void encodepakdir(const os::Path& archive, const os::Path& source, int32_t method, int32_t level,
                  CreateReport* report) {
    CreateReport local;
    CreateReport& rep = report ? *report : local;
    // The report is reset even when it is the caller's, so no earlier run's counts carry over.
    rep = CreateReport();
    CreationState& st = creationState();
    st.counter = 0;
    st.dataOffset = 0;
    st.entries.clear();
    st.directory.clear();

    // "/data/music" gives prefix "/data/" and root "music". "music" alone gives an empty prefix. A
    // trailing separator leaves the root empty, which is rejected below.
    const size_t cut = source.find_last_of(u"\\/");
    const os::Path prefix = cut == os::Path::npos ? os::Path() : source.substr(0, cut + 1);
    const std::u16string root = cut == os::Path::npos ? source : source.substr(cut + 1);
    std::vector<uint8_t> gb;
    if (root.empty() || !gbName(root, gb)) {
        os::printErr(u"Error: can't pack a directory of that name: " + source + u"\n");
        rep.failures = 1;
        return;
    }

    // A source that cannot be listed at all writes nothing: an archive of
    // its root alone would only replace a good archive with an empty one.
    Creator creator(st, prefix, method, level);
    std::set<std::pair<uint64_t, uint64_t>> ancestors;
    if (!creator.collect(root, ancestors)) {
        rep.failures = creator.failures();
        return;
    }

    const os::Path temporary = archive + u".tmp~";
    auto out = os::fileSystem().create(temporary);
    if (!out) {
        os::printErr(u"Error: can't create pak file " + temporary + u"!\n");
        rep.failures = creator.failures() + 1;
        return;
    }
    creator.setOutput(*out);
    // The count covers every collected entry, including directories and files that may still be
    // left out while packing.
    os::printOut(u"File Count=" + decimal(st.entries.size()) + u"\n");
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
    // The records are not kept in the static state once they are written.
    st.directory.clear();
    // The temporary is closed before it is renamed or removed.
    out.reset();

    rep.failures = creator.failures();
    // Each of these outcomes adds one failure and deletes the temporary, so the old archive stays
    // as it was.
    if (creator.tooLarge()) {
        os::printErr(u"Error: the pak file would exceed 2 GiB, not written: " + archive + u"\n");
    } else if (creator.writeFailed()) {
        os::printErr(u"Error: can't write pak file " + archive + u"!\n");
    } else if (!os::fileSystem().replaceFile(temporary, archive)) {
        os::printErr(u"Error: can't replace pak file " + archive + u"!\n");
    } else {
        rep.archiveWritten = true;
        return;
    }
    ++rep.failures;
    os::fileSystem().removeFile(temporary);
}

PackOutcome packdirectory(const os::Path& directory, int32_t method, int32_t level,
                          CreateReport* report) {
    // "music/" as shell completion types it packs exactly like "music".
    os::Path source = directory;
    while (source.size() > 1 && isPathSeparator(source.back())) source.pop_back();
    const os::Path archive = source + u".pak";
    const QuestionStrings& q = questionStrings();
    // The question is asked only when the target exists. Declining writes nothing, not even the
    // temporary.
    if (os::fileSystem().exists(archive) && !os::askYesNo(q.caption, q.text)) {
        return PackOutcome::declined;
    }
    CreateReport local;
    CreateReport& rep = report ? *report : local;
    encodepakdir(archive, source, method, level, &rep);
    // A run that wrote the archive but left entries out still counts as failed.
    return rep.archiveWritten && rep.failures == 0 ? PackOutcome::written : PackOutcome::failed;
}

}  // namespace vilm
