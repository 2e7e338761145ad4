/*
 * Builds and draws a one-line progress display on standard error. byteText scales sizes into
 * binary units. progressLine puts together the counts, sizes, rate and time left and cuts the line
 * to the terminal width. ProgressLine redraws it in place with a carriage return and remembers how
 * long its last line was, so that a shorter line can cover it and erase() can blank it. After the
 * first draw, update() draws at most once per 100 ms.
 */
#include "progress.h"

#include <iterator>

#include "os.h"
#include "utf.h"

namespace vilm::cli {
namespace {

using utf::decimal;

// m:ss, or h:mm:ss from an hour on.
std::u16string duration(uint64_t seconds) {
    const auto two = [](uint64_t n) { return (n < 10 ? u"0" : u"") + decimal(n); };
    if (seconds >= 3600) {
        // 3725 seconds gives "1:02:05"; 125 seconds gives "2:05".
        return decimal(seconds / 3600) + u":" + two(seconds / 60 % 60) + u":" + two(seconds % 60);
    }
    return decimal(seconds / 60) + u":" + two(seconds % 60);
}

}  // namespace

std::u16string byteText(uint64_t bytes) {
    if (bytes < 1024) return decimal(bytes) + u" B";
    static const char16_t* const units[] = {u" KiB", u" MiB", u" GiB", u" TiB"};
    uint64_t scale = 1024;
    size_t unit = 0;
    // Stops at TiB: larger amounts stay in TiB with a bigger number in front.
    while (unit + 1 < std::size(units) && bytes / scale >= 1024) {
        scale *= 1024;
        ++unit;
    }
    // Tenths, rounded to the nearest.
    const uint64_t tenths = (bytes * 10 + scale / 2) / scale;
    // 1536 bytes: scale 1024, tenths = (15360 + 512) / 1024 = 15, shown as "1.5 KiB".
    return decimal(tenths / 10) + u"." + decimal(tenths % 10) + units[unit];
}

std::u16string progressLine(const ProgressCounts& c, double seconds, size_t columns) {
    std::u16string line = decimal(c.entriesDone) + u"/" + decimal(c.entriesTotal) + u" entries  " +
                          byteText(c.bytesDone);
    if (c.bytesTotal != 0) line += u" of " + byteText(c.bytesTotal);
    if (seconds >= 1.0) {
        // The rate and the time left appear only after a full second, when the average has some
        // meaning.
        line += u"  " +
                byteText(static_cast<uint64_t>(static_cast<double>(c.bytesDone) / seconds)) + u"/s";
        double left = -1;
        if (c.bytesTotal != 0 && c.bytesDone != 0) {
            const uint64_t rest = c.bytesTotal > c.bytesDone ? c.bytesTotal - c.bytesDone : 0;
            // The elapsed time is scaled by what is left against what is done: 10 s for 25 of 100
            // MiB leaves 10 × 75 / 25 = 30 s. Entries are used only when no byte total is known;
            // with nothing done yet, left stays -1 and is not shown.
            left = seconds * static_cast<double>(rest) / static_cast<double>(c.bytesDone);
        } else if (c.bytesTotal == 0 && c.entriesDone != 0) {
            const uint32_t rest =
                c.entriesTotal > c.entriesDone ? c.entriesTotal - c.entriesDone : 0;
            left = seconds * rest / c.entriesDone;
        }
        if (left >= 0) line += u"  " + duration(static_cast<uint64_t>(left + 0.5)) + u" left";
    }
    // The line is cut to one less than the width, so it never reaches the last column; columns 0
    // means no limit.
    if (columns != 0 && line.size() >= columns) line.resize(columns - 1);
    return line;
}

ProgressLine::ProgressLine(bool enabled)
    : enabled_(enabled), start_(Clock::now()), drawn_(start_) {}

void ProgressLine::update(const ProgressCounts& counts) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    // At most ten draws a second, also after an erase: with -v on a terminal
    // every name erases the line, and redrawing it after each one would
    // double what the terminal has to show.
    if (drawnOnce_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const int columns = os::terminalColumns(os::StandardStream::err);
    const std::u16string line = progressLine(counts, seconds, columns > 0 ? columns : 80);
    // Spaces cover what is left of a longer line drawn before.
    std::u16string text = u"\r" + line;
    if (line.size() < shownLength_) text.append(shownLength_ - line.size(), u' ');
    os::printErr(text);
    shown_ = drawnOnce_ = true;
    shownLength_ = line.size();
    drawn_ = now;
}

void ProgressLine::erase() {
    if (!shown_) return;
    // Blanks exactly the characters last drawn and returns the cursor to the start of the line, so
    // the next output begins in column one.
    os::printErr(u"\r" + std::u16string(shownLength_, u' ') + u"\r");
    shown_ = false;
    shownLength_ = 0;
}

}  // namespace vilm::cli
