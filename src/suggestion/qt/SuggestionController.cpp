#include "suggestion/qt/SuggestionController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "suggestion/qt/SuggestionPanel.h"

namespace tellwick {

QPoint suggestionPanelOrigin(const QRect& available, const QSize& panel) {
    return {available.x() + (available.width() - panel.width()) / 2,
            available.y() + available.height() - SuggestionController::bottomOffset - panel.height()};
}

SuggestionController::SuggestionController(std::chrono::milliseconds autoDismiss, QObject* parent)
    : QObject(parent) {
    autoDismiss_.setSingleShot(true);
    autoDismiss_.setInterval(autoDismiss);
    connect(&autoDismiss_, &QTimer::timeout, this, [this] { dismiss(); });
}

SuggestionController::~SuggestionController() {
    delete panel_.data();
}

void SuggestionController::show(const QString& phrase, const QString& canonical,
                                std::function<void()> onAdd) {
    dismiss();
    // The buttons reach the controller through a guarded pointer: a click after it is gone does
    // nothing more than the add action itself.
    QPointer<SuggestionController> self(this);
    auto* panel = new SuggestionPanel(
        phrase, canonical,
        [self, onAdd = std::move(onAdd)] {
            if (onAdd) onAdd();
            if (self) self->dismiss();
        },
        [self] {
            if (self) self->dismiss();
        });
    // The main screen is the one the user works on: where the pointer is.
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) panel->move(suggestionPanelOrigin(screen->availableGeometry(), panel->size()));
    panel->show();
    panel->raise();
    panel_ = panel;
    autoDismiss_.start();
}

void SuggestionController::dismiss() {
    autoDismiss_.stop();
    if (!panel_) return;
    // Dismissal may come from the panel's own button: the panel goes once its handler has returned.
    panel_->hide();
    panel_->deleteLater();
    panel_ = nullptr;
}

}  // namespace tellwick
