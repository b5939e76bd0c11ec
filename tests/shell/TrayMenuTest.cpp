/*
 * Tests TrayMenu by giving it rows through setItems and reading back the QActions that actions()
 * returns, checking each row's text, enabled state, shortcut and separator flag, then triggering
 * rows to see which callbacks run. The fixture records each fired title in `fired` in order, so a
 * test checks both which callbacks ran and in what order by comparing lists. One test checks that
 * setItems with the same shape of rows keeps the existing QAction objects and rewires their
 * callbacks, while a different shape builds new ones. The last test relies on the offscreen
 * platform having no system tray and checks the log line that show() writes then.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <vector>

#include "app/qt/AppIcon.h"
#include "app/qt/TrayMenu.h"
#include "foundation/Log.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

using Kind = TrayMenuItem::Kind;

struct TrayMenuTest : WithQtApplication, ::testing::Test {
    std::vector<std::string> fired;
    // Builds an action row whose callback appends the row's title to fired. The title is captured
    // by copy, so the callback still has it after this helper returns.
    TrayMenuItem item(std::string title, bool enabled = true, std::string shortcut = {}) {
        return {Kind::action, title, enabled, shortcut, [this, title] { fired.push_back(title); }};
    }
    // A separator row has no title, no shortcut and an empty callback. The test never triggers
    // one.
    static TrayMenuItem separator() { return {Kind::separator, "", false, "", {}}; }
};

TEST_F(TrayMenuTest, RowsShowTitlesStatesAndShortcutsAndFireTheirActions) {
    TrayMenu tray(appIcon(), QStringLiteral("Tellwick"));
    // The second title holds a single '&', which the menu has to escape so that Qt shows it as
    // text and not as a mnemonic.
    tray.setItems({item("Tellwick", false), item("Sign Out (o'neil&co@example.org)"), separator(),
                   item("Settings…", true, "Ctrl+,"), item("Quit", true, "Ctrl+Q")});

    struct Row {
        bool separator;
        QString shown;  // the text as the menu draws it, mnemonics resolved
        bool enabled;
        QString shortcut;
    };
    const std::vector<Row> expected = {
        {false, "Tellwick", false, ""},  {false, "Sign Out (o'neil&co@example.org)", true, ""},
        {true, "", false, ""},           {false, "Settings…", true, "Ctrl+,"},
        {false, "Quit", true, "Ctrl+Q"},
    };
    const auto rows = tray.actions();
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QAction* row = rows[static_cast<qsizetype>(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(row->isSeparator(), expected[i].separator);
        if (expected[i].separator) continue;
        // '&&' is how Qt draws one '&'; a lone '&' would underline the next letter and vanish.
        QString shown = row->text();
        // Escaped pairs are moved onto a placeholder first, so the check below sees only unescaped
        // '&'s. For example, "a&&b" becomes "a\x01b", has no '&', and turns back into "a&b".
        shown.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        EXPECT_FALSE(shown.contains(QLatin1Char('&'))) << row->text().toStdString();
        shown.replace(QStringLiteral("\x01"), QStringLiteral("&"));
        EXPECT_EQ(shown, expected[i].shown);
        EXPECT_EQ(row->isEnabled(), expected[i].enabled);
        // PortableText gives the shortcut in the same form it was set, such as Ctrl+Q, whatever
        // the platform's key names are.
        EXPECT_EQ(row->shortcut().toString(QKeySequence::PortableText), expected[i].shortcut);
    }
    EXPECT_EQ(tray.trayIcon().toolTip(), QStringLiteral("Tellwick"));
    // The icon has to render at tray size, 22 by 22 pixels.
    EXPECT_FALSE(tray.trayIcon().icon().pixmap(22, 22).isNull());

    rows[1]->trigger();
    rows[4]->trigger();
    rows[0]->trigger();  // disabled: nothing
    // Only the enabled rows record their titles, and they do so in the order they were triggered.
    EXPECT_EQ(fired, (std::vector<std::string>{"Sign Out (o'neil&co@example.org)", "Quit"}));
}

TEST_F(TrayMenuTest, ANewAccountStateUpdatesTheSameRowsAndTheirActions) {
    TrayMenu tray(appIcon(), QStringLiteral("Tellwick"));
    tray.setItems({item("Tellwick", false), item("Sign In…"), separator(), item("Quit")});
    const auto before = tray.actions();

    tray.setItems({item("Tellwick", false), item("Signing in…"), separator(), item("Quit")});
    EXPECT_EQ(tray.actions(), before);  // an open menu keeps its rows
    EXPECT_EQ(before[1]->text(), QStringLiteral("Signing in…"));
    // The kept row now runs the new item's callback, so it records the new title, not "Sign In…".
    before[1]->trigger();
    EXPECT_EQ(fired, std::vector<std::string>{"Signing in…"});

    // A different shape builds new rows.
    tray.setItems({item("Tellwick", false), item("Quit")});
    // Two items after four rows is a different shape, so the menu is rebuilt with two rows.
    ASSERT_EQ(tray.actions().size(), 2);
    tray.actions()[1]->trigger();
    EXPECT_EQ(fired.back(), "Quit");
}

TEST_F(TrayMenuTest, WithoutATrayHostTheIconStillShowsAndTheLogSaysHowToReachSettings) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // offscreen has no tray host
    Log::Capture log;
    TrayMenu tray(appIcon(), QStringLiteral("Tellwick"));
    tray.show();
    EXPECT_TRUE(log.hasLine("app", "no system tray: starting Tellwick again opens its Settings window"));
}

}  // namespace
}  // namespace tellwick
