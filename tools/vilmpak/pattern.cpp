#include "pattern.h"

#include "names.h"

namespace vilm::cli {
namespace {

char32_t foldAscii(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

// Splits at both separators into components of code points. An unpaired
// surrogate stays a code point of its own, so any name can be matched.
std::vector<std::u32string> split(std::u16string_view text) {
    std::vector<std::u32string> parts(1);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (isPathSeparator(text[i])) {
            parts.emplace_back();
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        parts.back().push_back(c);
    }
    return parts;
}

// Matches the bracket expression at p[at] (a '[') against c. Returns the
// position after the closing bracket, or `at` when there is none: the '['
// is then an ordinary character.
size_t bracket(const std::u32string& p, size_t at, char32_t c, bool& hit) {
    size_t i = at + 1;
    const bool negated = i < p.size() && (p[i] == U'!' || p[i] == U'^');
    if (negated) ++i;
    const size_t first = i;
    bool found = false;
    for (; i < p.size(); ++i) {
        if (p[i] == U']' && i != first) {
            hit = found != negated;
            return i + 1;
        }
        char32_t low = p[i];
        char32_t high = low;
        if (i + 2 < p.size() && p[i + 1] == U'-' && p[i + 2] != U']') {
            high = p[i + 2];
            i += 2;
        }
        const char32_t folded = foldAscii(c);
        if ((c >= low && c <= high) || (folded >= foldAscii(low) && folded <= foldAscii(high))) {
            found = true;
        }
    }
    return at;
}

// One component: the classic matcher that remembers the last '*' and, on a
// mismatch, lets it take one more character. Nothing here meets a separator.
bool matchComponent(const std::u32string& p, const std::u32string& s) {
    size_t pi = 0, si = 0;
    size_t starP = std::u32string::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size()) {
            const char32_t pc = p[pi];
            if (pc == U'*') {
                starP = pi++;
                starS = si;
                continue;
            }
            if (pc == U'?') {
                ++pi;
                ++si;
                continue;
            }
            if (pc == U'[') {
                bool hit = false;
                const size_t next = bracket(p, pi, s[si], hit);
                if (next != pi) {
                    if (hit) {
                        pi = next;
                        ++si;
                        continue;
                    }
                } else if (s[si] == U'[') {
                    ++pi;
                    ++si;
                    continue;
                }
            } else if (foldAscii(pc) == foldAscii(s[si])) {
                ++pi;
                ++si;
                continue;
            }
        }
        if (starP == std::u32string::npos) return false;
        pi = starP + 1;
        si = ++starS;
    }
    while (pi < p.size() && p[pi] == U'*') ++pi;
    return pi == p.size();
}

}  // namespace

Pattern::Pattern(std::u16string_view text) : text_(text) {
    while (text.size() > 1 && isPathSeparator(text.back())) text.remove_suffix(1);
    components_ = split(text);
}

bool Pattern::matchesLeading(const std::vector<Component>& name, bool whole) const {
    if (name.size() < components_.size()) return false;
    if (whole && name.size() != components_.size()) return false;
    for (size_t i = 0; i < components_.size(); ++i) {
        if (!matchComponent(components_[i], name[i])) return false;
    }
    return true;
}

bool Pattern::matches(std::u16string_view name) const { return matchesLeading(split(name), true); }

bool Pattern::selects(std::u16string_view name) const { return matchesLeading(split(name), false); }

}  // namespace vilm::cli
