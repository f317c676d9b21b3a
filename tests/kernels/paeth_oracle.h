// The tests' one Paeth predictor, written from the formula with absolute values,
// independent of the library's order table.
#pragma once

#include <cstdint>
#include <cstdlib>

inline uint8_t PaethByFormula(int left, int up, int corner) {
    int p = left + up - corner;
    int dLeft = std::abs(p - left), dUp = std::abs(p - up), dCorner = std::abs(p - corner);
    if (dLeft <= dUp && dLeft <= dCorner) return static_cast<uint8_t>(left);
    if (dUp <= dCorner) return static_cast<uint8_t>(up);
    return static_cast<uint8_t>(corner);
}
