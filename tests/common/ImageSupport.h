#pragma once

#include <QColor>
#include <QImage>

#include <algorithm>

namespace testsupport {

// The lightness of the lightest nearly opaque pixel of a drawn symbol: how light it came out,
// whatever its antialiased edges blend with.
inline int lightestOpaqueLightness(const QImage& image) {
    int lightest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 200)
                lightest = std::max(lightest, QColor(image.pixel(x, y)).lightness());
    return lightest;
}

} // namespace testsupport
