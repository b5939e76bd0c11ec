#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tellwick {

// One row of the tray menu as the shell hands it over.
struct TrayMenuItem {
    enum class Kind { action, separator };

    Kind kind = Kind::action;
    // Shown exactly as given: an '&' (legal in an e-mail address) is not a mnemonic.
    std::string title;
    bool enabled = true;
    // Portable key text such as "Ctrl+,"; shown beside the title.
    std::string shortcut;
    std::function<void()> triggered;
};

// The tray item with its menu. Rows are updated in place when only their texts, states or
// actions change, so an open menu follows the account state without flickering.
class TrayMenu final : public QObject {
  public:
    TrayMenu(const QIcon& icon, const QString& tooltip);
    ~TrayMenu() override;

    void setItems(const std::vector<TrayMenuItem>& items);
    // Shows the icon when a tray host is there; without one, says so in the log. Qt hands the icon
    // to a host that appears later by itself.
    void show();

    QMenu& menu() { return *menu_; }
    QSystemTrayIcon& trayIcon() { return *tray_; }
    // The menu's rows in order, separators included.
    QList<QAction*> actions() const;

    // The text a QAction needs to show `title` verbatim.
    static QString actionText(const std::string& title);

  private:
    void rebuild(const std::vector<TrayMenuItem>& items);

    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::vector<TrayMenuItem::Kind> shape_;
    std::vector<std::function<void()>> handlers_;
};

}  // namespace tellwick
