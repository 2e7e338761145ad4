#include "pak_builder.h"

namespace vilm::testing {
namespace {

// Little-endian: 0x01020304 is written as 04 03 02 01.
void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes fromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

Bytes literalStream(const Bytes& data, bool masked) {
    const uint8_t mask = masked ? 0x5D : 0;
    Bytes out;
    for (size_t i = 0; i < data.size(); ++i) {
        // A flag byte comes before each group of up to eight data bytes, so 10 data bytes give 1 +
        // 8 + 1 + 2 = 12 bytes.
        if (i % 8 == 0) out.push_back(mask);  // flag byte: eight literals
        out.push_back(static_cast<uint8_t>(data[i] ^ mask));
    }
    return out;
}

// Method 2 with no data and an unpacked size of 0.
PakEntry directory(const std::string& name) { return PakEntry{name, 2, {}, 0}; }

PakEntry storedFile(const std::string& name, const std::string& content) {
    return PakEntry{name, 0, fromString(content), static_cast<uint32_t>(content.size())};
}

// The unpacked size is the size of the original content, not of the literal stream that is stored.
PakEntry lzssFile(const std::string& name, const std::string& content, bool masked) {
    return PakEntry{name, static_cast<uint8_t>(masked ? 3 : 1),
                    literalStream(fromString(content), masked),
                    static_cast<uint32_t>(content.size())};
}

Bytes buildPak(const std::vector<PakEntry>& entries, const PakOptions& options) {
    Bytes out;
    std::vector<uint32_t> offsets;
    for (const auto& e : entries) {
        // Offsets count from the first byte of the archive, so the first entry's data starts at 0.
        offsets.push_back(static_cast<uint32_t>(out.size()));
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    out.insert(out.end(), options.copyright.begin(), options.copyright.end());
    out.push_back('q');
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(options.copyright.size() + 1));

    const uint32_t dirOffset = options.directoryOffset >= 0
                                   ? static_cast<uint32_t>(options.directoryOffset)
                                   : static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        // Written as one byte, so a name longer than 255 bytes wraps. The 0 written after the name
        // is not counted.
        out.push_back(static_cast<uint8_t>(e.nameLength >= 0 ? e.nameLength : e.name.size()));
        out.push_back(e.method);
        // A record is 14 fixed bytes (length, method, three 32-bit fields), then the name and its
        // 0.
        put32(out, static_cast<uint32_t>(e.offset >= 0 ? e.offset : offsets[i]));
        put32(out, static_cast<uint32_t>(e.stored >= 0 ? e.stored : e.data.size()));
        put32(out, e.unpacked);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.push_back(0);
    }
    uint32_t count = options.count >= 0 ? static_cast<uint32_t>(options.count)
                                        : static_cast<uint32_t>(entries.size());
    uint32_t offset = dirOffset;
    // The mask is applied after any override, so a masked count of 3 is written as 3 ^ 0x2B =
    // 0x28.
    if (options.maskTrailer) {
        offset ^= 0x2B;
        count ^= 0x2B;
    }
    put32(out, offset);
    put32(out, count);
    out.push_back(options.version);
    return out;
}

}  // namespace vilm::testing
