// mApp, portable part: the state, command-line splitting, text from system
// buffers and the version-block reader. No OS header here; mApp_win32.cpp
// asks the system and hands its answers to these routines.
#include "mApp.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>

namespace vilm::mApp {

namespace {

constexpr char16_t kBlank = u' ';
constexpr char16_t kQuote = u'"';

AppState& state() {
    static AppState s;
    return s;
}

// s without blanks (U+0020 only) at either end.
std::u16string_view trimBlanks(std::u16string_view s) {
    const size_t first = s.find_first_not_of(kBlank);
    if (first == std::u16string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

// The arguments after the program token, as typed: the trimmed line after
// its first unquoted blank, trimmed again.
std::u16string argumentsOf(std::u16string_view line) {
    const std::u16string_view trimmed = trimBlanks(line);
    const size_t c = InStrUnquoted(0, trimmed, kBlank);
    if (c == std::u16string_view::npos) return {};
    return std::u16string(trimBlanks(trimmed.substr(c + 1)));
}

std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// ---- version blocks ----

constexpr uint32_t kTextValue = 1;  // node type: the value is UTF-16 text
constexpr size_t kFixedSize = 52;   // bytes of the fixed block that are read

size_t align4(size_t at) { return (at + 3) & ~size_t{3}; }

// One node of the version tree, as offsets into the block. value and
// children never lie past end, and end never past the parent's end.
struct Node {
    size_t end = 0;
    uint32_t valueLength = 0;  // units of the value: UTF-16 units for text, else bytes
    uint32_t type = 0;
    std::u16string key;
    size_t value = 0;     // first byte of the value
    size_t valueEnd = 0;  // after its last byte, by its type and value length
    size_t children = 0;  // first byte of the first child
};

bool sameKey(std::u16string_view a, std::u16string_view b) {
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

class VersionBlock {
  public:
    explicit VersionBlock(const uint8_t* data) : data_(data) {}

    // Reads the node at `at`, which must end by `limit`. False when its
    // length or key does not fit.
    bool node(size_t at, size_t limit, Node& n) const {
        if (at > limit || limit - at < 6) return false;
        const size_t length = PeekWord(data_ + at);
        if (length < 6 || length > limit - at) return false;
        n.end = at + length;
        n.valueLength = PeekWord(data_ + at + 2);
        n.type = PeekWord(data_ + at + 4);
        n.key.clear();
        size_t k = at + 6;
        for (;; k += 2) {
            if (n.end - k < 2) return false;
            const auto c = static_cast<char16_t>(PeekWord(data_ + k));
            if (c == 0) break;
            n.key += c;
        }
        n.value = std::min(align4(k + 2), n.end);
        const size_t bytes = n.type == kTextValue ? 2 * size_t{n.valueLength} : n.valueLength;
        n.valueEnd = std::min(n.value + bytes, n.end);
        n.children = std::min(align4(n.valueEnd), n.end);
        return true;
    }

    // The child of `parent` whose key is `key`; false when there is none
    // before the first child that does not parse.
    bool child(const Node& parent, std::u16string_view key, Node& found) const {
        size_t at = parent.children;
        while (at < parent.end) {
            if (!node(at, parent.end, found)) return false;
            if (sameKey(found.key, key)) return true;
            at = align4(found.end);
        }
        return false;
    }

    // Follows `path` (keys) down from `from`.
    bool find(const Node& from, std::initializer_list<std::u16string_view> path,
              Node& found) const {
        found = from;
        for (const auto key : path) {
            Node next;
            if (!child(found, key, next)) return false;
            found = std::move(next);
        }
        return true;
    }

    // The first `bytes` bytes from the start of n's value, as many as lie
    // before `limit` (n's value end, or n's end).
    const uint8_t* value(const Node& n, size_t bytes, size_t limit, size_t* available) const {
        *available = std::min(bytes, limit - n.value);
        return data_ + n.value;
    }

  private:
    const uint8_t* data_;
};

// The four 16-bit parts of a 64-bit version at p (most significant double
// word first, each little-endian): high and low word of each.
void versionParts(const uint8_t* p, int32_t* major, int32_t* minor, int32_t* build,
                  int32_t* revision, std::u16string* text) {
    *major = static_cast<int32_t>(PeekWord(p + 2));
    *minor = static_cast<int32_t>(PeekWord(p));
    *build = static_cast<int32_t>(PeekWord(p + 6));
    *revision = static_cast<int32_t>(PeekWord(p + 4));
    *text = ascii(std::to_string(*major) + "." + std::to_string(*minor) + "." +
                  std::to_string(*build) + "." + std::to_string(*revision));
}

// The string-table key of a translation value: language and code page, each
// as four upper-case hex digits, language first.
std::u16string translationKey(uint32_t language, uint32_t codePage) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string key;
    for (const uint32_t word : {language, codePage})
        for (int shift = 12; shift >= 0; shift -= 4) key += digits[(word >> shift) & 0xF];
    return key;
}

}  // namespace

// ---- state ----

void AppInitFrom(std::u16string_view appPath, std::u16string_view commandLine,
                 FILEVERINFO version) {
    AppState s;
    s.AppPath = TrimAtNull(appPath);
    const size_t slash = s.AppPath.rfind(u'\\');
    s.AppExeName = slash == std::u16string::npos ? s.AppPath : s.AppPath.substr(slash + 1);
    s.AppDir = slash == std::u16string::npos ? std::u16string() : s.AppPath.substr(0, slash + 1);
    s.CmdArgs = argumentsOf(commandLine);
    s.ArgV = SplitArgs(commandLine, s.AppPath);
    s.ArgC = static_cast<int32_t>(s.ArgV.size());
    s.AppVer = std::move(version);
    state() = std::move(s);
}

const AppState& App() { return state(); }

const std::u16string& AppDirectory() { return state().AppDir; }

int32_t ArgCount() { return state().ArgC; }

const std::u16string& GetArg(int32_t i) {
    if (i < 0 || i >= state().ArgC) throw AppError(kErrSubscript);
    return state().ArgV[static_cast<size_t>(i)];
}

// ---- command line ----

size_t SkipBlanks(size_t start, std::u16string_view s) {
    return start >= s.size() ? std::u16string_view::npos : s.find_first_not_of(kBlank, start);
}

size_t InStrUnquoted(size_t start, std::u16string_view s, char16_t d) {
    bool quoted = false;
    for (size_t i = start; i < s.size(); ++i) {
        if (s[i] == kQuote) quoted = !quoted;
        if (s[i] == d && !quoted) return i;
    }
    return std::u16string_view::npos;
}

std::vector<std::u16string> SplitArgs(std::u16string_view line, std::u16string_view appPath) {
    std::vector<std::u16string> tokens;
    std::u16string s(line);
    std::replace(s.begin(), s.end(), u'\t', kBlank);
    size_t pos = SkipBlanks(0, s);
    while (pos != std::u16string::npos) {
        size_t e = InStrUnquoted(pos, s, kBlank);
        if (e == std::u16string::npos) e = s.size();
        std::u16string token = s.substr(pos, e - pos);
        token.erase(std::remove(token.begin(), token.end(), kQuote), token.end());
        tokens.push_back(std::move(token));
        pos = SkipBlanks(e, s);
    }
    if (tokens.empty()) tokens.emplace_back(appPath);
    return tokens;
}

// ---- text from buffers ----

std::u16string TrimAtNull(std::u16string_view s) {
    return std::u16string(s.substr(0, s.find(u'\0')));
}

std::u16string StrFromPtr(const char16_t* p) { return p ? std::u16string(p) : std::u16string(); }

std::u16string StrFromBytes(const uint8_t* p, size_t n) {
    std::u16string text;
    for (size_t i = 0; i + 1 < n; i += 2) {
        const auto unit = static_cast<char16_t>(PeekWord(p + i));
        if (unit == 0) break;
        text += unit;
    }
    return text;
}

uint32_t PeekWord(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

// ---- version information ----

const VersionString kVersionStrings[12] = {
    {u"Comments", &FILEVERINFO::Comments},
    {u"CompanyName", &FILEVERINFO::CompanyName},
    {u"FileDescription", &FILEVERINFO::FileDescription},
    {u"FileVersion", &FILEVERINFO::FileVersion},
    {u"InternalName", &FILEVERINFO::InternalName},
    {u"LegalCopyright", &FILEVERINFO::LegalCopyright},
    {u"LegalTrademarks", &FILEVERINFO::LegalTrademarks},
    {u"OriginalFilename", &FILEVERINFO::OriginalFilename},
    {u"PrivateBuild", &FILEVERINFO::PrivateBuild},
    {u"ProductName", &FILEVERINFO::ProductName},
    {u"ProductVersion", &FILEVERINFO::ProductVersion},
    {u"SpecialBuild", &FILEVERINFO::SpecialBuild},
};

FILEVERINFO ReadVersionBlock(const uint8_t* data, size_t size) {
    FILEVERINFO info;
    const VersionBlock block(data);
    Node root;
    if (!block.node(0, size, root)) return info;

    size_t available = 0;
    const uint8_t* fixed = block.value(root, kFixedSize, root.valueEnd, &available);
    if (available == kFixedSize) {
        versionParts(fixed + 8, &info.FileMajor, &info.FileMinor, &info.FileBuild,
                     &info.FileRevision, &info.FileVer);
        versionParts(fixed + 16, &info.ProductMajor, &info.ProductMinor, &info.ProductBuild,
                     &info.ProductRevision, &info.ProductVer);
    }

    uint32_t language = 0, codePage = 0;
    Node translation;
    if (block.find(root, {u"VarFileInfo", u"Translation"}, translation)) {
        const uint8_t* v = block.value(translation, 4, translation.valueEnd, &available);
        if (available == 4) {
            language = PeekWord(v);
            codePage = PeekWord(v + 2);
        }
    }

    const std::u16string key = translationKey(language, codePage);
    Node table;
    if (!block.find(root, {u"StringFileInfo", key}, table)) return info;
    for (const auto& [name, field] : kVersionStrings) {
        Node value;
        if (!block.child(table, name, value)) continue;
        // The value length counts UTF-16 units, terminator included, whatever
        // type the node claims; a compiler that wrote a count of bytes only
        // makes the read stop at the node's end, and the text at its NUL.
        const uint8_t* text =
            block.value(value, 2 * size_t{value.valueLength}, value.end, &available);
        info.*field = StrFromBytes(text, available);
    }
    return info;
}

// ---- strings of unknown length ----

bool QueryGrowing(const std::function<uint32_t(char16_t* buffer, uint32_t capacity)>& query,
                  std::u16string& out) {
    out.clear();
    for (uint32_t capacity = 1024; capacity <= 65536; capacity *= 2) {
        std::u16string buffer(capacity, u'\0');
        const uint32_t n = query(buffer.data(), capacity);
        if (n == 0) return false;
        if (n < capacity) {
            out = TrimAtNull(std::u16string_view(buffer).substr(0, n));
            return true;
        }
    }
    return false;
}

}  // namespace vilm::mApp
