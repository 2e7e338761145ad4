// An archive opened once: the file, its trailer and its whole directory,
// read and checked when it is opened, and the per-entry operations every
// reader is built from: lookup by name, reading one entry into a buffer or
// to a sink in pieces, and extracting one entry to disk with every check.
//
// Archives are hostile input. The directory is read record by record, each
// only when it lies wholly inside the directory region, so the memory it
// takes is bounded by the bytes the file really holds, never by the count the
// trailer claims. No entry is read before its sizes and data range have been
// checked against the file (check()), and no buffer is sized from a claim
// that the stored bytes cannot back.
//
// Not thread-safe: one Archive belongs to one thread at a time (the file
// position is shared by every read). Open the archive again for another
// thread; opening is cheap next to the work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os.h"
#include "report.h"

namespace vilm {

// One directory record.
struct Entry {
    uint32_t offset = 0;        // data offset
    uint32_t storedSize = 0;    // bytes in the archive
    uint32_t unpackedSize = 0;  // bytes after unpacking
    uint32_t nameAt = 0;        // where the stored name starts in the name pool
    uint8_t nameLength = 0;     // bytes of the stored name before its first zero
    uint8_t method = 0;         // method code as stored (0..255)
    // The data range shares bytes with an earlier record's: extraction
    // refuses it, so records pointing at one stream cannot make the output
    // grow with their number instead of with the archive.
    bool overlaps = false;
};

// Receives an entry's unpacked bytes in order, in pieces of any size.
class Sink {
  public:
    // False stops the read; the read then reports Problem::cannotWrite.
    virtual bool write(const uint8_t* data, size_t n) = 0;

  protected:
    ~Sink() = default;
};

// Reads the entry whose data lies at [offset, offset + storedSize) of an
// open archive, unpacked by `method`, into buffer[0 .. bufLen).
//   method 0  copies min(bufLen, storedSize) bytes;
//   method 1, 3  decodes the plain or masked LZSS stream with bufLen as the
//             output limit.
// Returns the bytes placed in `buffer`: fewer than asked when the file ends
// early (for methods 1 and 3: the decoder's count over the stored bytes that
// exist). 0 for any other method (a directory's 2 included), when the
// temporary for the stream cannot be allocated, and whenever bufLen is 0:
// the decoders would take 0 as "no limit" and write as far as the stream
// reaches, into a buffer nobody has measured.
int32_t readpakentry(os::File& archive, void* buffer, uint32_t bufLen, uint32_t offset,
                     uint32_t storedSize, int32_t method) noexcept;

class Archive {
  public:
    enum class Status {
        ok,
        cannotOpen,  // the file cannot be opened for reading
        badVersion,  // shorter than a trailer, or the version byte is not 18
    };

    // open() :
    //   Opens `path` through the OS seam and reads its trailer (unmasked when
    //   the masked-trailer rule says so) and every directory record that lies
    //   inside the directory region. A damaged directory is not a failure of
    //   open(): the records before the damage are kept and complete() says so.
    //   Any archive opened before is closed first.
    //   @return : Status::ok; cannotOpen or badVersion, the Archive then holds
    //             no file and no entries.
    Status open(const os::Path& path) noexcept;
    // The same on a file the caller opened (tests, in-memory archives).
    Status open(std::unique_ptr<os::File> file) noexcept;

    // The entries in directory order: entries()[i] is record i + 1.
    const std::vector<Entry>& entries() const noexcept { return entries_; }
    // The entry count the trailer states (unmasked); may exceed entries().
    uint32_t declaredCount() const noexcept { return declaredCount_; }
    // False when a record ran out of the directory region or could not be
    // read (or memory for the directory ran out): the directory is damaged
    // at record damagedIndex() (from 1), and entries() ends before it.
    bool complete() const noexcept { return complete_; }
    uint32_t damagedIndex() const noexcept { return damagedIndex_; }
    int64_t fileSize() const noexcept { return fileSize_; }
    // The record number (from 1) of an entry of entries().
    uint32_t indexOf(const Entry& e) const noexcept {
        return static_cast<uint32_t>(&e - entries_.data()) + 1;
    }

    // The stored GB18030 name, up to its first zero byte, and the same as a
    // zero-terminated string.
    std::string_view storedName(const Entry& e) const noexcept {
        return {names_.data() + e.nameAt, e.nameLength};
    }
    const char* storedNameZ(const Entry& e) const noexcept { return names_.data() + e.nameAt; }

    // name() :
    //   The entry's name in UTF-16, converted as every reader converts it
    //   (into 260 units, terminator included).
    //   @return : true; false when the stored name does not convert or does
    //             not fit, `out` is then empty.
    bool name(const Entry& e, std::u16string& out) const;

    // find() :
    //   The first entry in directory order whose stored name equals `name`
    //   (GB18030 bytes, zero-terminated) with only the ASCII letters compared
    //   case-insensitively, byte by byte: GB18030 sequences are not decoded,
    //   so a trail byte in the range of an ASCII letter folds like that
    //   letter. O(log n) after an O(n log n) index built on the first call.
    //   @return : the entry, or nullptr when none has the name.
    const Entry* find(const char* name) const;

    // check() :
    //   Whether an entry can be unpacked, by the rules extraction applies:
    //   Problem::unsupportedMethod for a method other than 0 to 3,
    //   sizeMismatch for a stored entry whose sizes differ, damaged for an
    //   LZSS entry whose unpacked size no stream of its stored size can reach
    //   (more than eight times) or for data that lies outside the file.
    //   Directories pass. Reads nothing.
    Problem check(const Entry& e) const noexcept;

    // read() :
    //   Hands the entry's unpacked bytes to `sink`, in order and in pieces,
    //   after check() passed. A directory hands nothing.
    //   @return : Problem::none when exactly unpackedSize bytes were handed
    //             over; check()'s problem; damaged when the data cannot be
    //             read or the stream decodes short (then what the sink got,
    //             nothing for an entry of one piece, is not the entry) or
    //             memory is short; cannotWrite when the sink said stop.
    //   Memory: a piece of at most 64 KiB (and the window before it), and
    //   256 KiB for the stream being read, whatever the entry's size.
    Problem read(const Entry& e, Sink& sink);

    // extract() :
    //   Unpacks one entry under `prefix`: the output path is prefix + name
    //   (`name` as name() gives it), returned in `path`. Refuses, in this
    //   order: a name that would leave the prefix's folder (unsafeName; the
    //   rule of isSafeEntryName, with the system's aliasing shapes), a path
    //   the system cannot take (pathTooLong), then check()'s problems, then
    //   data that overlaps an earlier entry's (overlapping). Nothing is
    //   written through a link or junction below the prefix: a link on the
    //   way or at the name itself is left alone (throughLink). A directory
    //   is created (an existing one is fine; cannotMakeFolder when it cannot
    //   be). A file is unpacked in pieces into a temporary in its folder
    //   and takes the name only when complete: a stream that decodes short
    //   (damaged) or a file that cannot be written, closed or renamed
    //   (cannotWrite) leaves the name as it was. The archive itself is never
    //   replaced (isArchive, by file identity). An existing file of that
    //   name is replaced, not written into: its other names (hard links)
    //   keep their content.
    //   Memory: three pieces of 1 MiB for a file larger than one piece, and
    //   a thread that writes them while the next is unpacked.
    //   @return : Problem::none when the entry is on disk.
    Problem extract(const Entry& e, std::u16string_view name, const os::Path& prefix,
                    os::Path& path);

    // readpakentry() on the open file, for the entry's data range and method:
    // the unchecked single-entry read of the exported interface, kept for
    // its exact results.
    int32_t readRaw(const Entry& e, void* buffer, uint32_t bufLen) noexcept;

    os::File* file() noexcept { return file_.get(); }

  private:
    Status load() noexcept;
    void buildIndex() const;
    // Sets Entry::overlaps of every entry after load().
    void markOverlaps();
    // Makes the temporary for a file entry's output below the prefix,
    // without following links, unless the name is the archive itself;
    // nullptr and `problem` (throughLink, isArchive, cannotWrite) otherwise.
    std::unique_ptr<os::TemporaryFile> openOutput(const os::Path& relative, const os::Path& prefix,
                                                  Problem& problem);

    std::unique_ptr<os::File> file_;
    std::vector<Entry> entries_;
    std::string names_;  // every stored name with its terminating zero
    uint32_t declaredCount_ = 0;
    uint32_t damagedIndex_ = 0;
    bool complete_ = true;
    int64_t fileSize_ = 0;
    // Entry positions ordered by folded name, then by position: built on
    // the first find().
    mutable std::vector<uint32_t> byName_;
    mutable bool indexed_ = false;
};

}  // namespace vilm
