#include "indicator/qt/QtIndicatorScreens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tellwick {

namespace {

std::optional<std::size_t> indexOf(const QList<QScreen*>& screens, const QScreen* screen) {
    const auto at = screens.indexOf(screen);
    if (at < 0) return std::nullopt;
    return static_cast<std::size_t>(at);
}

// Qt keeps a screen's top-left corner in device pixels and scales only its size, so this is the
// screen's area in the X server's pixels.
QRect devicePixelGeometry(const QScreen& screen) {
    const auto geometry = screen.geometry();
    return QRect(geometry.topLeft(), geometry.size() * screen.devicePixelRatio());
}

}  // namespace

QtIndicatorScreens::QtIndicatorScreens() : x11_(X11Desktop::ofApplication()) {}

std::vector<IndicatorRect> QtIndicatorScreens::usableAreas() const {
    std::vector<IndicatorRect> areas;
    for (const auto* screen : QGuiApplication::screens()) {
        const auto area = screen->availableGeometry();
        areas.push_back({static_cast<double>(area.x()), static_cast<double>(area.y()),
                         static_cast<double>(area.width()), static_cast<double>(area.height())});
    }
    return areas;
}

std::optional<std::size_t> QtIndicatorScreens::mainScreen() const {
    const auto screens = QGuiApplication::screens();
    if (x11_) {
        if (const auto active = x11_->activeWindowFrame()) {
            for (const auto* screen : screens) {
                if (devicePixelGeometry(*screen).contains(active->center())) return indexOf(screens, screen);
            }
        }
    }
    return indexOf(screens, QGuiApplication::primaryScreen());
}

IndicatorPoint QtIndicatorScreens::pointer() const {
    const auto position = QCursor::pos();
    return {static_cast<double>(position.x()), static_cast<double>(position.y())};
}

}  // namespace tellwick
