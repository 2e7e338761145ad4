/*
 * Walks a pak archive's directory and writes each entry below an output prefix, unpacking LZSS
 * entries in memory. decodepakfileW takes the archive's folder as the prefix and calls
 * decodepakfileinto, which opens the archive and runs an Extractor over it. Extractor::run pulls
 * records one at a time. For each record, entry() converts and checks the name, checks the method
 * and sizes against the archive's size, reads the stored bytes, decodes them when needed and hands
 * them to write(). Each refused or failed entry prints one error line and adds to a shared failure
 * count; only a damaged directory ends the walk.
 */
#include "extract.h"

#include <memory>
#include <new>
#include <string>

#include "format.h"
#include "lzss.h"
#include "names.h"
#include "utf.h"

namespace vilm {
namespace {

// An LZSS token of one or two stream bytes yields at most 17 bytes, and a
// group of a flag byte and eight matches (17 bytes) yields at most 136, so no
// stream unpacks to more than eight times its size.
constexpr uint64_t kMaxExpansion = 8;

using utf::decimal;

// A request for 0 bytes still gets one byte, so a null result only means the allocation failed.
// The nothrow form turns a failed allocation into null instead of an exception.
std::unique_ptr<uint8_t[]> allocate(uint32_t n) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n != 0 ? n : 1]);
}

class Extractor {
  public:
    // prefix_ is kept by reference, so the prefix must outlive the Extractor; decodepakfileinto
    // keeps both in one call.
    Extractor(os::File& archive, const os::Path& prefix) : archive_(archive), prefix_(prefix) {}

    int32_t run() {
        PakDirectory dir;
        // Only a directory that cannot be opened changes the result. Failed entries, and a damaged
        // directory, still end in kExtractDone and show only in failures_.
        if (!dir.open(archive_)) return kExtractBadVersion;
        PakRecord rec;
        for (;;) {
            const PakDirectory::Next next = dir.next(rec);
            if (next == PakDirectory::Next::end) break;
            if (next == PakDirectory::Next::damaged) {
                fail(u"Error: pak directory is damaged at entry " + decimal(dir.index()) + u"/" +
                     decimal(dir.count()) + u"!\n");
                break;
            }
            entry(rec, dir.index(), dir.count(), dir.fileSize());
        }
        return kExtractDone;
    }

    uint32_t failures() const { return failures_; }

  private:
    void fail(const std::u16string& message) {
        os::printErr(message);
        ++failures_;
    }

    void entry(const PakRecord& rec, uint32_t index, uint32_t count, int64_t fileSize) {
        char16_t wide[kNameCapacity];
        if (gb18030convert(CONV_GB_TO_WIDE, rec.name, -1, wide, kNameCapacity) == 0) {
            fail(u"Error: name of entry " + decimal(index) + u"/" + decimal(count) +
                 u" cannot be converted!\n");
            return;
        }
        const std::u16string name(wide);
        os::printOut(u"Unpacking file " + decimal(index) + u"/" + decimal(count) + u": " + name +
                     u"\n");

        // The bare stored name is checked before it is joined to the prefix. aliasingFileNames()
        // adds the shapes that only some systems alias.
        if (!isSafeEntryName(name, os::aliasingFileNames())) {
            fail(u"Error: file " + name + u" has an unsafe name, skipped!\n");
            return;
        }
        const os::Path path = prefix_ + name;
        // A joined path of kNameCapacity units or more is refused.
        if (path.size() >= kNameCapacity) {
            fail(u"Error: output path too long: " + path + u"\n");
            return;
        }

        switch (rec.method) {
            case kMethodDirectory:
                // An existing folder is fine; any other failure shows up
                // when the entries inside it cannot be written.
                os::fileSystem().makeDirectory(path);
                return;
            case kMethodStored:
                if (rec.storedSize != rec.unpackedSize) {
                    fail(u"Error: file " + name + u" size not match!\n");
                    return;
                }
                break;
            case kMethodLzss:
            case kMethodLzssXor:
                // kMaxExpansion is 64-bit, so the product cannot wrap. For example, 100 stored
                // bytes may claim at most 800 unpacked bytes, and a claim of 801 is refused before
                // any buffer is allocated.
                if (rec.unpackedSize > kMaxExpansion * rec.storedSize) {
                    fail(u"Error: file " + name + u" is damaged!\n");
                    return;
                }
                break;
            default:
                fail(u"Error: compression method " + decimal(rec.method) + u" not supported!\n");
                return;
        }

        // The sum is taken in 64 bits. With offset 0xFFFFFF00 and 0x200 stored bytes it is
        // 0x1000000100, past the file, instead of wrapping to 0x100.
        if (int64_t{rec.offset} + rec.storedSize > fileSize) {
            fail(u"Error: file " + name + u" is damaged!\n");
            return;
        }
        auto stored = allocate(rec.storedSize);
        size_t got = 0;
        if (!stored || !archive_.seek(rec.offset) ||
            !archive_.read(stored.get(), rec.storedSize, &got)) {
            fail(u"Error: file " + name + u" is damaged!\n");
            return;
        }

        const uint8_t* data = stored.get();
        std::unique_ptr<uint8_t[]> unpacked;
        // A stored entry is written from the read buffer; its sizes were found equal above. An
        // empty compressed entry also skips decoding and writes 0 bytes.
        if (rec.method != kMethodStored && rec.unpackedSize != 0) {
            // unpackedSize is never 0 here: an OutLen of 0 would mean "no limit".
            unpacked = allocate(rec.unpackedSize);
            const auto variant =
                rec.method == kMethodLzssXor ? lzss::Variant::masked : lzss::Variant::plain;
            if (!unpacked || lzss::decode(stored.get(), rec.storedSize, unpacked.get(),
                                          rec.unpackedSize, variant) != rec.unpackedSize) {
                // A short stream would leave the file's tail undefined; the
                // file is not written rather than written with garbage.
                fail(u"Error: file " + name + u" is damaged!\n");
                return;
            }
            data = unpacked.get();
        }
        // data points into stored or unpacked, and both are still alive here.
        write(path, data, rec.unpackedSize);
    }

    void write(const os::Path& path, const uint8_t* data, uint32_t size) {
        auto out = os::fileSystem().create(path);
        if (!out) {
            fail(u"Error: can't write file " + path + u"!\n");
            return;
        }
        const bool ok = out->write(data, size);
        // The file is closed before a failed write removes it.
        out.reset();
        if (!ok) {
            os::fileSystem().removeFile(path);  // no truncated file under the entry's name
            fail(u"Error: can't write file " + path + u"!\n");
        }
    }

    os::File& archive_;
    const os::Path& prefix_;
    uint32_t failures_ = 0;
};

}  // namespace

os::Path outputprefix(const os::Path& archive) {
    // For "a/b\\c.pak" the cut falls on the backslash and the prefix is "a/b\\". For "c.pak" the
    // prefix is empty, so entries land in the current directory.
    const size_t cut = archive.find_last_of(u"\\/");
    return cut == os::Path::npos ? os::Path() : archive.substr(0, cut + 1);
}

int32_t decodepakfileinto(const os::Path& archive, const os::Path& prefix, uint32_t* failures) {
    // Zeroed first, so a caller sees 0 failures when the archive cannot be opened.
    if (failures) *failures = 0;
    auto file = os::fileSystem().openRead(archive);
    if (!file) return kExtractCannotOpen;
    Extractor extractor(*file, prefix);
    const int32_t result = extractor.run();
    if (failures) *failures = extractor.failures();
    return result;
}

int32_t decodepakfileW(const os::Path& archive, uint32_t* failures) {
    const int32_t result = decodepakfileinto(archive, outputprefix(archive), failures);
    // Only this wrapper prints the open and version messages; decodepakfileinto only returns the
    // codes.
    if (result == kExtractCannotOpen) os::printErr(u"Can't open pak file!\n");
    if (result == kExtractBadVersion) os::printErr(u"Pak file version incorrect!\n");
    return result;
}

}  // namespace vilm
