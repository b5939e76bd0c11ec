#include "indicator/qt/PillText.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <vector>

namespace tellwick {

namespace {

constexpr QChar ellipsis(0x2026);

bool isLineEnd(QChar c) {
    return c == QChar::LineSeparator || c.isSpace();
}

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

// The lines of `text` at `maxWidth`, with one more line past the limit when the text goes on.
std::vector<QString> wrappedLines(const QString& text, const QFont& font, qreal maxWidth, int maxLines) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<QString> lines;
    layout.beginLayout();
    while (lines.size() <= static_cast<std::size_t>(maxLines)) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(maxWidth);
        lines.push_back(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

// The length of a beginning of about `length` UTF-16 units that does not split a surrogate pair.
// A cut inside a longer cluster does no harm: only a layout that runs past its last shown line
// is kept, and that line ends before the cut.
qsizetype prefixLength(const QString& text, qsizetype length) {
    if (length >= text.size()) return text.size();
    return text[length].isLowSurrogate() ? length + 1 : length;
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

    // Laying out a long live transcript costs time in proportion to its length, though only two
    // lines show: lay out ever longer beginnings until one runs past the last line (or the whole
    // text is laid out), so ordinary text costs a few hundred characters whatever its length.
    std::vector<QString> lines;
    for (qsizetype prefix = 256;; prefix *= 2) {
        const auto end = prefixLength(source, prefix);
        lines = wrappedLines(source.left(end), font, maxWidth, maxLines);
        if (lines.size() > static_cast<std::size_t>(maxLines) || end == source.size()) break;
    }

    const bool cut = lines.size() > static_cast<std::size_t>(maxLines);
    if (cut) lines.resize(maxLines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QString line = withoutTrailingSpace(std::move(lines[i]));
        if (cut && i + 1 == lines.size()) line = elidedLine(std::move(line), metrics, maxWidth);
        result.width = std::max(result.width, std::min(maxWidth, metrics.horizontalAdvance(line)));
        result.lines.push_back(std::move(line));
    }
    return result;
}

}  // namespace tellwick
