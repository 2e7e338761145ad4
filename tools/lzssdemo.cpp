// Codec demonstration: compresses a file at both levels in both stream
// variants, decodes each stream again and reports sizes and the check.
// Exit status: 0 all round trips equal, 1 usage or unreadable file, 2 a round
// trip differed.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "lzss.h"
#include "os.h"

using vilm::lzss::Variant;

namespace {

std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

bool readAll(const vilm::os::Path& path, std::vector<uint8_t>& data) {
    auto file = vilm::os::fileSystem().openRead(path);
    if (!file) return false;
    const int64_t size = file->size();
    if (size < 0 || size > vilm::lzss::kMaxBoundedInput) return false;
    data.resize(static_cast<size_t>(size));
    size_t got = 0;
    return file->read(data.data(), data.size(), &got);
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = vilm::os::arguments(argc, argv);
    if (args.size() != 2) {
        vilm::os::printErr(u"Usage: lzssdemo FILE\n");
        return 1;
    }
    std::vector<uint8_t> input;
    if (!readAll(args[1], input)) {
        vilm::os::printErr(u"Error reading file: " + args[1] + u"\n");
        return 1;
    }
    const uint32_t n = static_cast<uint32_t>(input.size());
    // compressBound(0) is 2^29; an empty input needs just the one flag byte.
    std::vector<uint8_t> packed(n != 0 ? vilm::lzss::compressBound(n) : 1);
    std::vector<uint8_t> unpacked(input.size() + 1);
    bool allEqual = true;
    for (int level = 0; level <= 1; ++level) {
        for (Variant v : {Variant::plain, Variant::masked}) {
            uint32_t packedLen = 0;
            vilm::lzss::encode(input.data(), n, packed.data(), &packedLen, level, v);
            const uint32_t got =
                vilm::lzss::decode(packed.data(), packedLen, unpacked.data(), n, v);
            const bool equal = got == n && std::equal(input.begin(), input.end(), unpacked.begin());
            allEqual = allEqual && equal;
            char line[160];
            std::snprintf(line, sizeof line, "level %d %-6s %10u -> %10u bytes (%5.1f%%)  %s\n",
                          level, v == Variant::plain ? "plain" : "xor", n, packedLen,
                          n ? 100.0 * packedLen / n : 0.0, equal ? "round trip OK" : "MISMATCH");
            vilm::os::printOut(ascii(line));
        }
    }
    return allEqual ? 0 : 2;
}
