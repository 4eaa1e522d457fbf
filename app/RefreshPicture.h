#pragma once

#include <QPixmap>

namespace norvane {

inline constexpr int kRefreshPictureSizePixels = 16;

// The refresh button's picture: a white page with two green circling arrows,
// 16 x 16 pixels, drawn at run time; for a screen with `devicePixelRatio`
// device pixels per pixel, drawn at that many times the size.
QPixmap RefreshPicture(qreal devicePixelRatio = 1.0);

}  // namespace norvane
