/*
 * Formats an archive's directory two ways, both in directory order. listingText builds a
 * fixed-width table and closes it with a sum row made by the same row() helper. listingJson
 * appends one ordered_json object per entry as its own line inside a JSON array. Both walk
 * pak.entries() once and reuse one name buffer for every pak.name() call.
 */
#include "listing.h"

#include <nlohmann/json.hpp>

#include "format.h"
#include "output.h"
#include "utf.h"

namespace vilm::cli {
namespace {

std::u16string padLeft(std::u16string text, size_t width) {
    // Text as wide as width or wider is returned unchanged, so a long number pushes the later
    // columns right instead of being cut.
    if (text.size() < width) text.insert(0, width - text.size(), u' ');
    return text;
}

std::u16string padRight(std::u16string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), u' ');
    return text;
}

std::u16string ratio(uint64_t stored, uint64_t unpacked) {
    if (unpacked == 0) return u"-";
    // Rounded to the nearest percent: stored 20 of 100 gives (2000 + 50) / 100 = 20%; stored 3 of
    // 8 gives (300 + 4) / 8 = 38%.
    return utf::decimal((stored * 100 + unpacked / 2) / unpacked) + u"%";
}

std::u16string row(std::u16string method, uint64_t stored, uint64_t unpacked,
                   std::u16string_view name) {
    // Column widths are 8, 11, 12 and 7, then two spaces and the name, which comes last so that
    // names of any length do not shift the columns.
    return padRight(std::move(method), 8) + padLeft(utf::decimal(stored), 11) +
           padLeft(utf::decimal(unpacked), 12) + padLeft(ratio(stored, unpacked), 7) + u"  " +
           std::u16string(name) + u"\n";
}

}  // namespace

std::u16string methodName(uint8_t method) {
    switch (method) {
        case kMethodStored:
            return u"stored";
        case kMethodLzss:
            return u"lzss";
        case kMethodDirectory:
            return u"dir";
        case kMethodLzssXor:
            return u"lzss+xor";
        default:
            // An unknown method shows its number, e.g. 7 as "?7".
            return u"?" + utf::decimal(method);
    }
}

std::u16string listingText(const Archive& pak) {
    std::u16string out;
    uint64_t stored = 0, unpacked = 0;
    std::u16string name;
    for (const Entry& e : pak.entries()) {
        const std::u16string shown =
            pak.name(e, name) ? printable(name) : printableBytes(pak.storedName(e));
        out += row(methodName(e.method), e.storedSize, e.unpackedSize, shown);
        stored += e.storedSize;
        unpacked += e.unpackedSize;
    }
    const size_t n = pak.entries().size();
    // With one entry the total reads "1 entry"; an empty archive still gets a total row of 0, 0
    // and "-".
    out += row(u"", stored, unpacked, utf::decimal(n) + (n == 1 ? u" entry" : u" entries"));
    return out;
}

std::string listingJson(const Archive& pak) {
    // One object per line, written as it is made: no document of the whole
    // directory is held, and a script can also read the output line by line.
    std::string out = "[";
    std::u16string name;
    std::string utf8;
    for (const Entry& e : pak.entries()) {
        nlohmann::ordered_json item;
        item["index"] = pak.indexOf(e);
        // A converted name is valid UTF-16, so its UTF-8 is valid too.
        if (pak.name(e, name) && utf::toUtf8(name, utf8)) {
            item["name"] = utf8;
        } else {
            item["name"] = nullptr;
        }
        item["method"] = e.method;
        item["methodName"] = toUtf8(methodName(e.method));
        item["offset"] = e.offset;
        item["storedSize"] = e.storedSize;
        item["unpackedSize"] = e.unpackedSize;
        // out is exactly "[" until the first item is added, so a size of 1 tells that no comma is
        // needed yet.
        out += out.size() == 1 ? "\n  " : ",\n  ";
        out += item.dump();
    }
    // An empty archive gives "[]\n"; otherwise the closing bracket goes on a line of its own.
    out += out.size() == 1 ? "]\n" : "\n]\n";
    return out;
}

}  // namespace vilm::cli
