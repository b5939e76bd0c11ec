#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QGroupBox;
class QLabel;
class QVBoxLayout;
class QWidget;

// The window's text styles, scaled from the application font, and the few fixed colours.
namespace tellwick::SettingsStyle {

enum class TextStyle { body, headline, title2, caption, caption2 };

QFont font(TextStyle style, const QFont& base);

inline const QColor green{0x2e, 0x9d, 0x3f};
inline const QColor orange{0xe0, 0x7b, 0x00};
inline const QColor red{0xd2, 0x2b, 0x2b};

// A label for text that is shown as given (never read as markup).
QLabel* plainLabel(const QString& text, TextStyle style, QWidget* parent = nullptr);
// Word-wrapped caption in the secondary colour.
QLabel* caption(const QString& text, QWidget* parent = nullptr);
void setTextColor(QWidget* widget, const QColor& color);

// A titled group: the title in the headline style, the contents (in `content`, laid out by
// `layout`) in the body style.
struct Section {
    QGroupBox* box;
    QWidget* content;
    QVBoxLayout* layout;
};
Section section(const QString& title, QWidget* parent);
// Dims the widget's text to the palette's secondary (placeholder) colour.
void setSecondary(QWidget* widget);

// An icon drawn from a character, so it renders without an icon theme; `color` invalid means
// the glyph's own colours (emoji).
QIcon glyphIcon(const QString& glyph, const QColor& color = QColor(), int size = 32);

// Drawn status symbols.
enum class Symbol {
    checkCircleFilled,      // granted
    warningTriangleFilled,  // missing, or a hotkey that fights the system
    warningTriangle,        // a hint
    infoCircle,             // a caution
    waveform,
};
QPixmap symbol(Symbol which, const QColor& color, int size);
// A label showing the symbol at the height of a line of the given font.
QLabel* symbolLabel(Symbol which, const QColor& color, const QFont& font, QWidget* parent = nullptr);

}  // namespace tellwick::SettingsStyle
