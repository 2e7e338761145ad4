// Property: a tree packed on several workers, its larger files cut into
// small pieces, is the archive one worker writes, byte for byte, and that
// archive unpacks to the tree, every byte compared. The tree lives in an
// in-memory file system that keeps what is written (tests/support/
// writable_fs.h); its files take the codec targets' shapes (runs near 17
// and 4095, periods near the window, small alphabets, compressible and
// incompressible stretches), so piece joins that meet late, the stored
// fallback decided half-way and the window carried across pieces all come
// up.
//
// Option byte: bit 0 method 3 (else 1), bit 1 level 1 (else 0), bits 2-3
// two to five workers, bits 4-6 the piece size. Then per file a shape byte
// (bit 0: in a subfolder; bits 2-7 as codec_shapes.h reads them), a length
// byte (times 64 payload bytes) and the payload.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "codec_shapes.h"
#include "create.h"
#include "extract.h"
#include "fuzz_input.h"
#include "report.h"
#include "writable_fs.h"

namespace {

std::vector<uint8_t> pack(vilm::testing::WritableFileSystem& files, const vilm::os::Path& archive,
                          int32_t method, int32_t level, unsigned workers, uint32_t pieceSize) {
    vilm::setParallelism({workers, pieceSize});
    vilm::SilentReporter quiet;
    vilm::CreateReport report;
    vilm::encodepakdir(archive, u"/in/t", method, level, quiet, &report);
    if (!report.archiveWritten || report.failures != 0) std::abort();
    auto data = files.file(archive);
    if (!data) std::abort();
    return *data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint32_t kPieceSizes[] = {64, 100, 1000, 4095, 4096, 4097, 6000, 20000};
    vilm::fuzz::Input in{data, size};
    const uint8_t options = in.take();
    const int32_t method = options & 1 ? 3 : 1;
    const int32_t level = options >> 1 & 1;
    const unsigned workers = 2 + (options >> 2 & 3u);
    const uint32_t pieceSize = kPieceSizes[options >> 4 & 7u];

    vilm::testing::WritableFileSystem files;
    std::vector<std::pair<std::u16string, std::vector<uint8_t>>> tree;
    while (in.size > 0 && tree.size() < 8) {
        const uint8_t shape = in.take();
        const size_t len = std::min<size_t>(size_t{in.take()} * 64, in.size);
        std::u16string name = shape & 1 ? u"sub/f" : u"f";
        for (char c : std::to_string(tree.size())) name += static_cast<char16_t>(c);
        tree.emplace_back(name, vilm::fuzz::shapeInput(shape, in.data, len));
        in.data += len;
        in.size -= len;
    }
    files.makeDirectory(u"/in");
    files.makeDirectory(u"/in/t");
    files.makeDirectory(u"/out");
    for (const auto& [name, content] : tree) files.addFile(u"/in/t/" + name, content);

    vilm::os::FileSystem* previous = vilm::os::setFileSystem(&files);
    const auto one = pack(files, u"/in/one.pak", method, level, 1, pieceSize);
    const auto several = pack(files, u"/in/several.pak", method, level, workers, pieceSize);
    if (one != several) std::abort();
    vilm::SilentReporter quiet;
    uint32_t failures = 1;
    vilm::decodepakfileinto(u"/in/several.pak", u"/out/", quiet, &failures);
    vilm::os::setFileSystem(previous);
    vilm::setParallelism({});

    if (failures != 0) std::abort();
    if (files.filesBelow(u"/out").size() != tree.size()) std::abort();
    for (const auto& [name, content] : tree) {
        const auto got = files.file(u"/out/t/" + name);
        if (!got || *got != content) std::abort();
    }
    return 0;
}
