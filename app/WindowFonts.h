#pragma once

#include <QFont>

namespace norvane {

inline constexpr int kDefaultFontPixels = 11;
inline constexpr int kLargeFontPixels = 13;

// Tahoma at the given pixel height where it is installed, otherwise the
// closest sans-serif face the system has.
QFont WindowFont(int pixelSize, bool bold = false);

}  // namespace norvane
