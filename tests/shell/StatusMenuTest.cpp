/*
 * Drives QtStatusMenu over a TrayMenu for the signed-out, code-sent and signed-in states. For each
 * state, appMenuItems gives the core menu and setItems hands it to the tray. The test then
 * compares every QAction with an expected row: its text with any shortcut appended, whether it is
 * enabled, and which MenuAction triggering it hands back. It writes screenshots for two states
 * and, once all states are done, checks the tray icon's tooltip and visibility.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "Screenshot.h"
#include "app/qt/AppIcon.h"
#include "app/qt/QtStatusMenu.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

using State = AuthCoordinator::State;

struct StatusMenuTest : WithQtApplication, ::testing::Test {};

// The menu the core describes, as the tray shows it, for each sign-in state: the titles as drawn
// ("&&" draws one '&'), which rows are enabled, and the command each row hands back.
TEST_F(StatusMenuTest, TheTrayShowsTheCoreMenuForEachStateAndHandsBackItsCommands) {
    struct Row {
        QString text;  // as given to Qt
        bool enabled;
        std::optional<MenuAction> fires;  // nothing for the title and separators
    };
    // The seven rows are the same in every state except the account row passed in.
    const auto rowsWith = [](Row account) {
        return std::vector<Row>{
            {"Tellwick", false, std::nullopt},
            account,
            {"", false, std::nullopt},
            {"Settings…\tCtrl+,", true, MenuAction::settings},
            {"Check for Updates…", true, MenuAction::checkForUpdates},
            {"", false, std::nullopt},
            {"Quit\tCtrl+Q", true, MenuAction::quit},
        };
    };
    struct Case {
        State state;
        std::vector<Row> rows;
        QString screenshot;
    };
    // Qt reads '&' as a mnemonic marker, so an email containing "r&d" must reach Qt as "r&&d" to
    // be drawn as written.
    const std::vector<Case> cases = {
        {State::signedOut(), rowsWith({"Sign In…", true, MenuAction::signIn}), "shell-menu-signed-out"},
        {State::codeSent("ana@example.org"), rowsWith({"Signing in…", true, MenuAction::signIn}), ""},
        {State::signedIn("r&d+ana@example.org"),
         rowsWith({"Sign Out (r&&d+ana@example.org)", true, MenuAction::signOut}), "shell-menu-signed-in"},
    };
    std::vector<MenuAction> fired;
    QtStatusMenu menu(std::make_unique<TrayMenu>(appIcon(), QStringLiteral("Tellwick")),
                      [&](MenuAction action) { fired.push_back(action); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.email);
        menu.setItems(appMenuItems(c.state));
        const auto actions = menu.tray().actions();
        // Titles and separators are actions too, so the count includes them.
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(c.rows.size()));
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            QAction* action = actions[static_cast<qsizetype>(i)];
            const Row& row = c.rows[i];
            SCOPED_TRACE(i);
            // An empty expected text marks a separator, which is not triggered.
            if (row.text.isEmpty()) {
                EXPECT_TRUE(action->isSeparator());
                continue;
            }
            QString text = action->text();
            // The shortcut is appended after a tab to rebuild the form used in Row: "Quit" with
            // Ctrl+Q gives "Quit\tCtrl+Q".
            if (!action->shortcut().isEmpty()) text += QLatin1Char('\t') + action->shortcut().toString();
            EXPECT_EQ(text, row.text);
            EXPECT_EQ(action->isEnabled(), row.enabled);
            fired.clear();
            action->trigger();
            // Clearing before each trigger ties every handed-back action to the row just
            // triggered; the title must hand back nothing.
            EXPECT_EQ(fired, row.fires ? std::vector<MenuAction>{*row.fires} : std::vector<MenuAction>{});
        }
        if (!c.screenshot.isEmpty()) {
            // Sizes the menu to its rows before it is grabbed.
            menu.tray().menu().adjustSize();
            EXPECT_TRUE(writeScreenshot(menu.tray().menu(), c.screenshot));
        }
    }
    // The tooltip must still be the name given to TrayMenu after all three sets of items.
    EXPECT_EQ(menu.tray().trayIcon().toolTip(), QStringLiteral("Tellwick"));
    EXPECT_TRUE(menu.tray().trayIcon().isVisible());
}

}  // namespace
}  // namespace tellwick
