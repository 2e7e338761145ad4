#include "mMouseWheel.h"

namespace vilm::mMouseWheel {

WheelLines WheelScroll(int32_t delta, int32_t lines) {
    if (lines <= 0 || delta == 0) return {0, 0};
    // A 16-bit delta has at most 274 notches: the count stays far from
    // overflowing for any sensible setting, and is capped for the others.
    const int32_t magnitude = delta < 0 ? -delta : delta;
    const int32_t notches = (magnitude + kWheelDelta - 1) / kWheelDelta;
    const int64_t count = int64_t{notches} * lines;
    return {count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(count), delta < 0 ? 1 : 0};
}

}  // namespace vilm::mMouseWheel
