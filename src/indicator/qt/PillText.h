#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace tellwick {

// A text laid out for the pill: at most two lines within a width, the second cut at its end with
// "…" when the text goes on.
struct PillText {
    static constexpr int maxLines = 2;

    QStringList lines;
    qreal width = 0;        // of the widest line
    qreal lineSpacing = 0;  // from one baseline to the next
    qreal ascent = 0;

    static PillText layOut(const QString& text, const QFont& font, qreal maxWidth);

    qreal height() const { return lines.isEmpty() ? 0 : lineSpacing * static_cast<qreal>(lines.size()); }
};

}  // namespace tellwick
