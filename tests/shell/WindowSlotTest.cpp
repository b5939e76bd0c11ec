/*
 * Tests WindowSlot in both reuse modes. show() builds the view through the given builder and
 * returns a visible top-level window that is not a QDialog and has the slot's title and a close
 * button. The window also survives being closed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include "app/qt/WindowSlot.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

struct WindowSlotTest : WithQtApplication, ::testing::Test {
    int built = 0;
    WindowSlot::Builder builder() {
        return [this] {
            ++built;
            auto field = std::make_unique<QLineEdit>();
            field->setObjectName(QStringLiteral("field"));
            return field;
        };
    }
    static QLineEdit* fieldOf(QWidget& window) {
        return window.findChild<QLineEdit*>(QStringLiteral("field"));
    }
};

TEST_F(WindowSlotTest, WindowsArePlainTitledTopLevelWidgetsKeptWhenClosed) {
    for (auto reuse : {WindowSlot::Reuse::forTheWholeRun, WindowSlot::Reuse::whileVisible}) {
        WindowSlot slot(QStringLiteral("Tellwick Settings"), reuse);
        QWidget& window = slot.show(builder());
        EXPECT_TRUE(window.isWindow());
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(qobject_cast<QDialog*>(&window), nullptr);  // Return and Escape stay the view's
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Tellwick Settings"));
        EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(window.testAttribute(Qt::WA_DeleteOnClose));
        QPointer<QWidget> guard(&window);
        window.close();
        // Processing events lets any deferred deletion run, so the guard would be null if closing
        // had destroyed the window.
        QCoreApplication::processEvents();
        EXPECT_FALSE(guard.isNull());
    }
}

}  // namespace
}  // namespace tellwick
