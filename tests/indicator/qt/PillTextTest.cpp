/*
 * Checks PillText::layOut, which wraps a text into at most two lines within a pixel width for a
 * given font. It returns the lines, the width used and the line spacing. Texts that run past two
 * lines must end the second line with an ellipsis and stay within the width. Texts that fit must
 * come back as they are.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>

#include "indicator/qt/PillText.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

const QChar ellipsis(0x2026);

class PillTextTest : public ::testing::Test {
  protected:
    // The font is fixed at 13 px and medium weight, so that 320 px wraps these texts the same way
    // in every case.
    PillTextTest() {
        qtTestApplication();
        font = QApplication::font();
        font.setPixelSize(13);
        font.setWeight(QFont::Medium);
    }
    QFont font;
};

TEST_F(PillTextTest, TextsLongerThanTwoLinesAreCutAtTheEndOfTheSecondWithinTheWidth) {
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"words", QString("the quick brown fox jumps over the lazy dog ").repeated(40)},
        {"CJK and emoji",
         QString::fromUtf8(
             "你好世界，这是一段很长的中文转写😀👍🏽🇩🇪👩‍👩‍👧 ")
             .repeated(30)},
        {"emoji only", QString::fromUtf8("👍🏽👩‍👩‍👧🇩🇪").repeated(200)},
        {"one unbroken word", QString("x").repeated(2000)},
        {"hard line breaks", "one\ntwo\nthree"},
    };
    const QFontMetricsF metrics(font);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto laid = PillText::layOut(c.text, font, 320);
        ASSERT_EQ(laid.lines.size(), 2);
        // Only the second line carries the ellipsis. The first line must be a prefix of the text,
        // as checked below.
        EXPECT_TRUE(laid.lines[1].endsWith(ellipsis));
        EXPECT_FALSE(laid.lines[0].endsWith(ellipsis));
        EXPECT_LE(laid.width, 320);
        for (const auto& line : laid.lines) {
            // The tiny tolerance absorbs floating-point error in the measured advances.
            EXPECT_LE(metrics.horizontalAdvance(line), 320.0 + 1e-6) << line.toStdString();
            // A lone surrogate would fail isValidUtf16. That is how an emoji cut in half would
            // show.
            EXPECT_TRUE(QStringView(line).isValidUtf16()) << "no character is cut in half";
            EXPECT_FALSE(line.contains(QChar::LineSeparator));
        }
        EXPECT_TRUE(c.text.startsWith(laid.lines[0]));
    }
    // A hard line break starts a new line, so the third line is dropped and the second gets the
    // ellipsis.
    EXPECT_EQ(PillText::layOut("one\ntwo\nthree", font, 320).lines,
              (QStringList{"one", QString("two") + ellipsis}));
}

TEST_F(PillTextTest, TextsThatFitAreShownAsTheyAre) {
    const struct {
        QString text;
        QStringList lines;
    } cases[] = {
        {QString::fromUtf8("Listening…"), {QString::fromUtf8("Listening…")}},
        {"Sign in to dictate", {"Sign in to dictate"}},
        {"first\nsecond", {"first", "second"}},
        {"", {""}},
        // Long in characters, short on screen: laid out whole, not cut where counting stopped.
        {"a" + QString(QChar(0x200B)).repeated(1500) + "b",
         {"a" + QString(QChar(0x200B)).repeated(1500) + "b"}},
    };
    for (const auto& c : cases) {
        const auto laid = PillText::layOut(c.text, font, 320);
        EXPECT_EQ(laid.lines, c.lines) << c.text.toStdString();
        // Height is the line count times the spacing, so even an empty text takes one line of
        // height.
        EXPECT_DOUBLE_EQ(laid.height(), laid.lineSpacing * static_cast<qreal>(c.lines.size()));
    }
    const QString twoFullLines = QString("word ").repeated(13);
    const auto laid = PillText::layOut(twoFullLines, font, 320);
    ASSERT_EQ(laid.lines.size(), 2) << "the test text must wrap to two lines at this font";
    // Thirteen repetitions of "word " wrap to two lines with nothing left over, so no ellipsis is
    // added.
    EXPECT_FALSE(laid.lines[1].endsWith(ellipsis)) << "a text that ends on the second line is not cut";
}

}  // namespace
}  // namespace tellwick
