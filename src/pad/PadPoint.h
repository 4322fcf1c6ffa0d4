// Turns a pointer position on the pad into the stored integer point.
#pragma once

#include <cmath>
#include <limits>

namespace inkvane {

// Nearest integer, a value exactly halfway going to the even neighbour;
// positions beyond the int range are held at its ends.
inline int roundPadCoordinate(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    const double rounded = std::nearbyint(value);
    if (rounded <= lowest)
        return std::numeric_limits<int>::min();
    if (rounded >= highest)
        return std::numeric_limits<int>::max();
    return static_cast<int>(rounded);
}

} // namespace inkvane
