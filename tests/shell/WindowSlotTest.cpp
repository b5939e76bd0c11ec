#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include "app/qt/WindowSlot.h"
#include "qt/QtTestApplication.h"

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
        QCoreApplication::processEvents();
        EXPECT_FALSE(guard.isNull());
    }
}

// The sign-in window is reused closed or open with what was typed; the settings window only while
// it is visible.
TEST_F(WindowSlotTest, ReuseFollowsThePolicy) {
    struct Case {
        WindowSlot::Reuse reuse;
        bool sameAfterClose;
    };
    for (const auto& c :
         {Case{WindowSlot::Reuse::forTheWholeRun, true}, Case{WindowSlot::Reuse::whileVisible, false}}) {
        built = 0;
        WindowSlot slot(QStringLiteral("Tellwick"), c.reuse);
        QWidget* first = &slot.show(builder());
        fieldOf(*first)->setText(QStringLiteral("someone@example.org"));

        EXPECT_EQ(&slot.show(builder()), first) << "shown while visible";
        EXPECT_EQ(built, 1);

        slot.close();
        EXPECT_FALSE(first->isVisible());
        QWidget* again = &slot.show(builder());
        EXPECT_TRUE(again->isVisible());
        if (c.sameAfterClose) {
            EXPECT_EQ(again, first);
            EXPECT_EQ(built, 1);
            EXPECT_EQ(fieldOf(*again)->text(), QStringLiteral("someone@example.org"));
        } else {
            EXPECT_EQ(built, 2);
            EXPECT_EQ(fieldOf(*again)->text(), QString());
            EXPECT_EQ(slot.window(), again);
        }
    }
}

}  // namespace
}  // namespace tellwick
