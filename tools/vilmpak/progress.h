// The progress line of long runs: one line on standard error, drawn only
// when standard error is a terminal, redrawn in place ('\r') a few times a
// second and erased before anything else is printed and at the end, so it
// never mixes with the output around it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vilm::cli {

struct ProgressCounts {
    uint32_t entriesDone = 0;
    uint32_t entriesTotal = 0;
    uint64_t bytesDone = 0;
    // 0 when the bytes to come are not known in advance (packing a tree):
    // the time left is then judged by the entries.
    uint64_t bytesTotal = 0;
};

// "1.5 KiB", "12.0 MiB": bytes in binary units with one decimal; "512 B".
std::u16string byteText(uint64_t bytes);

// The line for `counts` after `seconds`, at most `columns` - 1 characters
// (none is written into the last column, where some terminals wrap):
//   "3/12 entries  1.5 MiB of 4.0 MiB  750.0 KiB/s  0:03 left"
// Rate and time left are shown from the first second on.
std::u16string progressLine(const ProgressCounts& counts, double seconds, size_t columns);

class ProgressLine {
  public:
    // A line that is never drawn when `enabled` is false.
    explicit ProgressLine(bool enabled);

    // Draws the line at once the first time, then whenever it was last drawn
    // more than a tenth of a second ago.
    void update(const ProgressCounts& counts);
    // Removes the line from the terminal, if it is shown; a later update()
    // draws it again.
    void erase();

    bool enabled() const { return enabled_; }

  private:
    using Clock = std::chrono::steady_clock;

    bool enabled_;
    bool shown_ = false;
    bool drawnOnce_ = false;
    size_t shownLength_ = 0;
    Clock::time_point start_;
    Clock::time_point drawn_;
};

}  // namespace vilm::cli
