// Names as they may be shown on a terminal or in a line of output.
//
// Entry names come from archives, and archives are hostile: an escape
// sequence in a name could take over the terminal, a line feed could fake a
// line of output, a direction override could show another name. Every
// program prints names and paths through printable(); the stored name and
// the name of the file written are never changed by it.
#pragma once

#include <string>
#include <string_view>

namespace vilm::text {

// printable() :
//   `name` with every character that could change what a terminal shows
//   written escaped: \n, \r, \t; \xNN for the other C0 and C1 controls and
//   DEL; \uNNNN for the bidirectional controls (U+061C, U+200E, U+200F,
//   U+202A-U+202E, U+2066-U+2069), the line and paragraph separators
//   (U+2028, U+2029) and a surrogate without its partner, which no console
//   can show. Everything else, '\' included, is kept as it is, so an
//   ordinary name shows unchanged.
std::u16string printable(std::u16string_view name);

// printableBytes() :
//   A stored name that has no UTF-16 form: its printable ASCII bytes as they
//   are, every other byte as \xNN.
std::u16string printableBytes(std::string_view bytes);

}  // namespace vilm::text
