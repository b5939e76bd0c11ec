#include "app/qt/AppShell.h"

#include "app/qt/AppIcon.h"
#include "app/qt/QuitNow.h"
#include "foundation/Log.h"

namespace tellwick {

AppShell::AppShell() = default;
AppShell::~AppShell() = default;

void AppShell::launch() {
    Log::app().info("Tellwick launched: activationPolicy=accessory (menu-bar agent, no Dock icon)");
    tray_ = std::make_unique<TrayMenu>(appIcon(), QStringLiteral("Tellwick"));
    tray_->setItems({
        {TrayMenuItem::Kind::action, "Tellwick", false, "", {}},
        {TrayMenuItem::Kind::separator, "", false, "", {}},
        {TrayMenuItem::Kind::action, "Quit", true, "Ctrl+Q", [] { quitNow(); }},
    });
    tray_->show();
}

void AppShell::anotherStart() {}

}  // namespace tellwick
