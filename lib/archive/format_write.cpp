#include "format_write.h"

#include "format.h"

namespace vilm {
namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

void appendrecord(std::vector<uint8_t>& directory, std::string_view name, uint8_t method,
                  uint32_t offset, uint32_t stored, uint32_t unpacked) {
    // A 300-byte name is cut to 255, so the length byte matches the bytes that follow.
    if (name.size() > kMaxNameBytes) name = name.substr(0, kMaxNameBytes);
    directory.push_back(static_cast<uint8_t>(name.size()));
    directory.push_back(method);
    put32(directory, offset);
    put32(directory, stored);
    put32(directory, unpacked);
    directory.insert(directory.end(), name.begin(), name.end());
    directory.push_back(0);
}

void appendcopyright(std::vector<uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(kCopyrightMark);
    out.push_back(0);
    // The text is under 250 bytes, so its length plus one fits a byte: a 5-byte text ends q, 0, 6.
    out.push_back(static_cast<uint8_t>(text.size() + 1));
}

void appendtrailer(std::vector<uint8_t>& out, uint32_t directoryOffset, uint32_t count) {
    put32(out, directoryOffset);
    put32(out, count);
    out.push_back(kPakVersion);
}

}  // namespace vilm
