/*
 * Builds the tray icon and its context menu from a list of TrayMenuItem rows. setItems compares
 * the new rows' kinds with shape_, the kinds last built: when they match it updates each action
 * row in place by index, otherwise rebuild clears the menu and makes fresh rows. Each action's
 * triggered signal calls the handler stored at its row's index in handlers_, so an in-place update
 * swaps handlers without reconnecting.
 */
#include "app/qt/TrayMenu.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "foundation/Log.h"

namespace tellwick {

TrayMenu::TrayMenu(const QIcon& icon, const QString& tooltip)
    : menu_(std::make_unique<QMenu>()), tray_(std::make_unique<QSystemTrayIcon>(icon)) {
    tray_->setToolTip(tooltip);
    tray_->setContextMenu(menu_.get());
    // A left click opens the same menu: the item has no other view to show.
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
    });
}

TrayMenu::~TrayMenu() = default;

QString TrayMenu::actionText(const std::string& title) {
    QString text = QString::fromStdString(title);
    // A tab would split the title into text and shortcut column.
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // QAction reads a single '&' as a mnemonic marker, so doubling it keeps it literal: "R&D" is
    // handed over as "R&&D".
    text.replace(QLatin1String("&"), QLatin1String("&&"));
    return text;
}

QList<QAction*> TrayMenu::actions() const {
    return menu_->actions();
}

void TrayMenu::setItems(const std::vector<TrayMenuItem>& items) {
    std::vector<TrayMenuItem::Kind> shape;
    for (const auto& item : items) shape.push_back(item.kind);
    if (shape != shape_) {
        rebuild(items);
        return;
    }
    const auto rows = menu_->actions();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == TrayMenuItem::Kind::separator) continue;
        // Index i is valid here because equal shapes mean the menu holds exactly one row per item,
        // separators included.
        QAction* action = rows[static_cast<qsizetype>(i)];
        action->setText(actionText(items[i].title));
        action->setEnabled(items[i].enabled);
        action->setShortcut(QKeySequence(QString::fromStdString(items[i].shortcut)));
        handlers_[i] = items[i].triggered;
    }
}

void TrayMenu::rebuild(const std::vector<TrayMenuItem>& items) {
    menu_->clear();
    // Sized to the items with empty entries, so separator indices hold no handler and each
    // lambda's index i lines up with its row.
    handlers_.assign(items.size(), {});
    shape_.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        shape_.push_back(item.kind);
        if (item.kind == TrayMenuItem::Kind::separator) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(actionText(item.title));
        action->setEnabled(item.enabled);
        action->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
        // The menu belongs to no focused window: the keys are shown, never grabbed.
        action->setShortcutContext(Qt::WidgetShortcut);
        handlers_[i] = item.triggered;
        connect(action, &QAction::triggered, this, [this, i] {
            // Copied first: the handler may replace the menu's rows.
            const auto handler = handlers_[i];
            if (handler) handler();
        });
    }
}

void TrayMenu::show() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        Log::app().info("no system tray: starting Tellwick again opens its Settings window");
    }
    tray_->show();
}

}  // namespace tellwick
