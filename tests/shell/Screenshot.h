#pragma once

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace tellwick {

// Writes what the widget shows to the build's screenshot folder; returns whether it was written.
inline bool writeScreenshot(QWidget& widget, const QString& name) {
    QDir().mkpath(QStringLiteral(TELLWICK_SCREENSHOT_DIR));
    return widget.grab().save(QStringLiteral(TELLWICK_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

}  // namespace tellwick
