/*
 * Lays out the panel's content as a column: a bold title, the elided mapping line, and a row with
 * the two buttons on the right. Each button calls the callback it was given, and an empty callback
 * makes its click do nothing.
 */
#include "suggestion/qt/SuggestionView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "suggestion/qt/ElidedLabel.h"

namespace tellwick {

SuggestionView::SuggestionView(const QString& phrase, const QString& canonical, std::function<void()> onAdd,
                               std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);

    auto* title = new QLabel(QStringLiteral("Add to dictionary?"));
    QFont headline = font();
    headline.setBold(true);
    title->setFont(headline);
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);

    // Both arguments go in through a single arg() call, so a "%1" inside the phrase is not
    // replaced again. For example, phrase "kube" and canonical "Kubernetes" give “kube” →
    // “Kubernetes”.
    mapping_ = new ElidedLabel(QStringLiteral("\u201c%1\u201d \u2192 \u201c%2\u201d").arg(phrase, canonical));
    mapping_->setObjectName(QStringLiteral("mappingLine"));
    // The colour is read from the palette once, as #AARRGGBB so its alpha is kept; a later palette
    // change does not update it.
    mapping_->setStyleSheet(
        QStringLiteral("color: %1;").arg(palette().color(QPalette::PlaceholderText).name(QColor::HexArgb)));
    column->addWidget(mapping_);

    auto* buttons = new QHBoxLayout;
    // The leading stretch takes the free width, pushing both buttons to the right edge.
    buttons->addStretch(1);
    auto* notNow = new QPushButton(QStringLiteral("Not now"));
    notNow->setObjectName(QStringLiteral("notNowButton"));
    auto* add = new QPushButton(QStringLiteral("Add"));
    add->setObjectName(QStringLiteral("addButton"));
    buttons->addWidget(notNow);
    buttons->addWidget(add);
    column->addLayout(buttons);

    // Each callback is moved into its lambda. Connecting with this as the context drops the
    // connection when the view is destroyed.
    connect(notNow, &QPushButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss) onDismiss();
    });
    connect(add, &QPushButton::clicked, this, [onAdd = std::move(onAdd)] {
        if (onAdd) onAdd();
    });
}

}  // namespace tellwick
