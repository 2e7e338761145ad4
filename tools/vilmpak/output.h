// Text for vilmpak's output: names made safe to show on a terminal, the
// UTF-8 of the command line, and the "vilmpak: ..." lines of diagnostics.
#pragma once

#include <string>
#include <string_view>

namespace vilm::cli {

// A name as it may be shown on a terminal or in a line of output. Stored
// names are hostile: an escape sequence could take over the terminal, a line
// feed could fake a line of output, a direction override could show another
// name. Such characters are written escaped: \n, \r, \t, \xNN for the other
// C0 and C1 controls and DEL, \u202E and the like for the bidirectional
// controls. Everything else, '\' included, is shown as it is.
std::u16string printable(std::u16string_view name);

// A stored name that has no UTF-16 form: its printable ASCII bytes as they
// are, every other byte as \xNN.
std::u16string printableBytes(std::string_view bytes);

// UTF-8 and UTF-16: the command line is parsed as UTF-8; names and paths are
// UTF-16. The UTF-8 given comes from valid UTF-16 and converts back; should
// it not, '?' stands for what did not convert.
std::u16string fromUtf8(std::string_view text);
std::string toUtf8(std::u16string_view text);

// Writes UTF-8 text for scripts to standard output: its bytes as they are
// when the output is redirected, whatever the system's code page; shown as
// text on a terminal or console.
void printUtf8(const std::string& text);

// Prints "vilmpak: <text>" and a line end on standard error.
void complain(std::u16string_view text);

}  // namespace vilm::cli
