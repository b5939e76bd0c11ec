#include "indicator/qt/PillText.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <vector>

namespace tellwick {

namespace {

constexpr QChar ellipsis(0x2026);

bool isLineEnd(QChar c) { return c == QChar::LineSeparator || c.isSpace(); }

QString withoutTrailingSpace(QString text) {
    while (!text.isEmpty() && isLineEnd(text.back())) text.chop(1);
    return text;
}

// Drops whole characters (grapheme clusters) from the end until the text with "…" fits.
QString elidedLine(QString line, const QFontMetricsF& metrics, qreal maxWidth) {
    line = withoutTrailingSpace(std::move(line));
    while (!line.isEmpty() && metrics.horizontalAdvance(line + ellipsis) > maxWidth) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
        graphemes.toEnd();
        const auto previous = graphemes.toPreviousBoundary();
        line = withoutTrailingSpace(line.left(previous > 0 ? previous : 0));
    }
    return line + ellipsis;
}

}  // namespace

PillText PillText::layOut(const QString& text, const QFont& font, qreal maxWidth) {
    const QFontMetricsF metrics(font);
    PillText result;
    result.lineSpacing = metrics.lineSpacing();
    result.ascent = metrics.ascent();

    // Hard line breaks in a transcript start a new line of the pill, as they would in a label.
    QString source = text;
    source.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    source.replace(QChar('\n'), QChar::LineSeparator);
    source.replace(QChar('\r'), QChar::LineSeparator);

    QTextLayout layout(source, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // One line past the limit tells whether the text goes on; the rest is never laid out.
    std::vector<QTextLine> lines;
    layout.beginLayout();
    while (lines.size() <= static_cast<std::size_t>(maxLines)) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(maxWidth);
        lines.push_back(line);
    }
    layout.endLayout();

    const bool cut = lines.size() > static_cast<std::size_t>(maxLines);
    if (cut) lines.resize(maxLines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QString line = withoutTrailingSpace(source.mid(lines[i].textStart(), lines[i].textLength()));
        if (cut && i + 1 == lines.size()) line = elidedLine(std::move(line), metrics, maxWidth);
        result.width = std::max(result.width, std::min(maxWidth, metrics.horizontalAdvance(line)));
        result.lines.push_back(std::move(line));
    }
    return result;
}

}  // namespace tellwick
