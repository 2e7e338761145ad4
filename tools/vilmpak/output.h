// Text for vilmpak's output: names made safe to show on a terminal, the
// UTF-8 of the command line, and the "vilmpak: ..." lines of diagnostics.
#pragma once

#include <string>
#include <string_view>

#include "printable.h"

namespace vilm::cli {

// Names and paths are shown through the library's printable() and
// printableBytes(), as every program shows them.
using text::printable;
using text::printableBytes;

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
