// Property: on any archive, the enumeration and every read it leads to
// (by name, with a size query first, and by offset with the listed range)
// stay inside the archive and inside the caller's buffer, and a read never
// reports more bytes than the buffer holds. The buffer is a heap block of
// exactly the size asked, so AddressSanitizer sees any overstep.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "access.h"
#include "memory_fs.h"
#include "names.h"

namespace {

const char16_t kArchive[] = u"a.pak";

class ReadEverything final : public vilm::EntryVisitor {
  public:
    explicit ReadEverything(size_t archiveSize)
        : archiveSize_(static_cast<uint32_t>(archiveSize)) {}

    int32_t visit(const vilm::EntryRecord& r) override {
        uint8_t gb[vilm::kNameCapacity];
        if (vilm::gb18030convert(vilm::CONV_WIDE_TO_GB, r.name.wide, -1, gb, sizeof gb) > 0) {
            const char* name = reinterpret_cast<const char*>(gb);
            const int32_t size = vilm::getfilefrompak(nullptr, 0, kArchive, name);
            // Buffers only as large as the archive could fill: a record may
            // claim gigabytes.
            if (size > 0 && size <= (1 << 20)) {
                const std::unique_ptr<uint8_t[]> buf(new uint8_t[static_cast<size_t>(size)]);
                const int32_t got =
                    vilm::getfilefrompak(buf.get(), static_cast<uint32_t>(size), kArchive, name);
                if (got < 0 || got > size) std::abort();
            }
        }
        // A buffer of the listed size, cut to what the archive's bytes could
        // ever fill (a stream unpacks to at most nine times its length), so
        // that both a full read and one cut short by the buffer happen; the
        // block is not cleared, which the reads never need and which cost
        // more than the reads themselves.
        const uint32_t bufLen =
            std::min<uint32_t>(static_cast<uint32_t>(r.size) & 0xFFFF, 9 * archiveSize_ + 16);
        const std::unique_ptr<uint8_t[]> buf(new uint8_t[bufLen != 0 ? bufLen : 1]);
        const int32_t got =
            vilm::getfilefrompakoffset(buf.get(), bufLen, kArchive, static_cast<uint32_t>(r.offset),
                                       static_cast<uint32_t>(r.compressedSize), r.type);
        if (got < 0 || static_cast<uint32_t>(got) > bufLen) std::abort();
        return 1;
    }

  private:
    uint32_t archiveSize_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vilm::testing::MemoryFileSystem files(kArchive, std::vector<uint8_t>(data, data + size));
    vilm::os::FileSystem* previous = vilm::os::setFileSystem(&files);
    ReadEverything reader(size);
    vilm::enumpakentries(kArchive, reader);
    vilm::os::setFileSystem(previous);
    return 0;
}
