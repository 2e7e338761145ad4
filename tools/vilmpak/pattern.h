// Shell-style patterns that pick entries out of an archive, as tar and
// bsdtar take them on their command lines.
//
//   *      any run of characters inside one name component
//   ?      exactly one character (a character beyond U+FFFF counts as one)
//   [...]  one character of the set: single characters and ranges (a-z);
//          [!...] or [^...] one character outside it; a ']' right after the
//          opening bracket (or its '!'/'^') belongs to the set; a '[' with no
//          closing bracket stands for itself
//
// '/' and '\' both separate components, in the pattern and in the name, and
// none of the wildcards matches a separator. ASCII letters compare without
// regard to case, the rule by which the library looks entries up (the
// archives come from a system whose file names ignore case); every other
// character must be equal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vilm::cli {

class Pattern {
  public:
    // Separators at the end of `text` are dropped: "music/sub/" selects what
    // "music/sub" selects.
    explicit Pattern(std::u16string_view text);

    // True when the whole name matches.
    bool matches(std::u16string_view name) const;

    // True when the name matches, or a folder it lies in does: the pattern
    // matches the name's first components. "music/sub" selects music/sub and
    // everything below it; "m*" selects every entry under a top folder that
    // starts with m.
    bool selects(std::u16string_view name) const;

    const std::u16string& text() const { return text_; }

  private:
    // One component as code points.
    using Component = std::u32string;
    bool matchesLeading(const std::vector<Component>& name, bool whole) const;

    std::u16string text_;
    std::vector<Component> components_;
};

}  // namespace vilm::cli
