/*
 * Builds the floating window that holds a SuggestionView. Its window flags and
 * WA_ShowWithoutActivating keep it from taking focus, and a fixed size and a styled border frame
 * it. A left press that reaches the panel itself hands the drag to the window system.
 */
#include "suggestion/qt/SuggestionPanel.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "suggestion/qt/SuggestionView.h"

namespace tellwick {

SuggestionPanel::SuggestionPanel(const QString& phrase, const QString& canonical, std::function<void()> onAdd,
                                 std::function<void()> onDismiss)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("suggestionPanel"));
    setWindowTitle(QStringLiteral("Add to dictionary?"));
    setFixedSize(panelSize);
    // A plain QWidget subclass paints its style sheet background and border only with this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#suggestionPanel { border: 1px solid palette(mid); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view is created without a parent; addWidget reparents it to the panel, so it is deleted
    // with the panel.
    view_ = new SuggestionView(phrase, canonical, std::move(onAdd), std::move(onDismiss));
    layout->addWidget(view_);
}

void SuggestionPanel::mousePressEvent(QMouseEvent* event) {
    // windowHandle() is null until a native window exists; until then the press gets the default
    // handling.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        return;
    }
    QWidget::mousePressEvent(event);
}

}  // namespace tellwick
