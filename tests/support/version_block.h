// Builds version-information blocks (the VS_VERSIONINFO tree) for tests, laid
// out as the resource compiler lays them out: each node is its length, value
// length, type, key and terminator, padding to 4 bytes, the value, then its
// children, each child starting on a 4-byte boundary; a node's length leaves
// out the padding after its last piece.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vilm::testing {

struct VersionNode {
    std::u16string key;
    uint16_t type = 1;  // 1: the value is text, 0: bytes
    uint16_t valueLength = 0;
    std::vector<uint8_t> value;
    std::vector<VersionNode> children;
};

inline void putWord(std::vector<uint8_t>& out, uint32_t w) {
    out.push_back(static_cast<uint8_t>(w));
    out.push_back(static_cast<uint8_t>(w >> 8));
}

inline std::vector<uint8_t> utf16Bytes(const std::u16string& s, bool terminator) {
    std::vector<uint8_t> out;
    for (char16_t c : s) putWord(out, c);
    if (terminator) putWord(out, 0);
    return out;
}

// A string value: its length counts the units and the terminator.
inline VersionNode versionText(const std::u16string& key, const std::u16string& text) {
    return {key, 1, static_cast<uint16_t>(text.size() + 1), utf16Bytes(text, true), {}};
}

inline VersionNode versionBytes(const std::u16string& key, const std::vector<uint8_t>& bytes) {
    return {key, 0, static_cast<uint16_t>(bytes.size()), bytes, {}};
}

inline VersionNode versionBranch(const std::u16string& key, std::vector<VersionNode> children) {
    return {key, 1, 0, {}, std::move(children)};
}

// The 52-byte fixed block: signature, structure version, file and product
// version (most significant double word first), then flags, OS and type.
inline std::vector<uint8_t> fixedVersion(uint32_t fileMS, uint32_t fileLS, uint32_t productMS,
                                         uint32_t productLS) {
    std::vector<uint8_t> out;
    for (uint32_t d : {0xFEEF04BDu, 0x00010000u, fileMS, fileLS, productMS, productLS, 0x3Fu, 0u,
                       0x40004u, 1u, 0u, 0u, 0u}) {
        putWord(out, d & 0xFFFF);
        putWord(out, d >> 16);
    }
    return out;
}

inline void appendVersionNode(std::vector<uint8_t>& out, const VersionNode& n) {
    while (out.size() % 4) out.push_back(0);
    const size_t start = out.size();
    putWord(out, 0);  // length, filled in below
    putWord(out, n.valueLength);
    putWord(out, n.type);
    const auto key = utf16Bytes(n.key, true);
    out.insert(out.end(), key.begin(), key.end());
    if (!n.value.empty()) {
        while (out.size() % 4) out.push_back(0);
        out.insert(out.end(), n.value.begin(), n.value.end());
    }
    for (const auto& child : n.children) appendVersionNode(out, child);
    const size_t length = out.size() - start;
    out[start] = static_cast<uint8_t>(length);
    out[start + 1] = static_cast<uint8_t>(length >> 8);
}

inline std::vector<uint8_t> buildVersionBlock(const VersionNode& root) {
    std::vector<uint8_t> out;
    appendVersionNode(out, root);
    return out;
}

}  // namespace vilm::testing
