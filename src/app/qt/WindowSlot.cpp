#include "app/qt/WindowSlot.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace tellwick {

void bringToFront(QWidget& window) {
    if (window.isMinimized()) window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
}

void centreOnScreen(QWidget& window) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    window.adjustSize();
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

WindowSlot::WindowSlot(QString title, Reuse reuse) : title_(std::move(title)), reuse_(reuse) {}

WindowSlot::~WindowSlot() = default;

QWidget& WindowSlot::show(const Builder& content) {
    const bool reusable = window_ && (reuse_ == Reuse::forTheWholeRun || window_->isVisible());
    if (!reusable) {
        // A window replaced here is closed: nothing it shows is being handled.
        window_.reset();
        auto window =
            std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        window->setWindowTitle(title_);
        auto* layout = new QVBoxLayout(window.get());  // owned by the window
        layout->setContentsMargins(0, 0, 0, 0);
        // The window takes the view's size and follows it (sign-in grows with its face).
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(content().release());  // the layout hands it to the window
        window_ = std::move(window);
        centreOnScreen(*window_);
    }
    bringToFront(*window_);
    return *window_;
}

void WindowSlot::close() {
    if (window_) window_->close();
}

}  // namespace tellwick
