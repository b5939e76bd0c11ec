/*
 * Keeps the full text and, after construction and after each resize, shows a copy shortened in the
 * middle to the current width. The Ignored horizontal policy and the zero minimum width let
 * layouts shrink the label below the width of its text.
 */
#include "suggestion/qt/ElidedLabel.h"

#include <QFontMetrics>

namespace tellwick {

ElidedLabel::ElidedLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setToolTip(full_);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
}

}  // namespace tellwick
