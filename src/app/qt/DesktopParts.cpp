#include "app/qt/DesktopParts.h"

#include <QLabel>

#include "app/AppCore.h"

namespace tellwick {
namespace {

// Interim parts until the permission, sign-in, settings and suggestion views join the shell.
class InterimProbe final : public PermissionProbe {
  public:
    bool microphone() override { return true; }
    bool inputMonitoring() override { return true; }
    bool accessibility() override { return true; }
};

class InterimPaneOpener final : public PrivacyPaneOpener {
  public:
    void open(std::string_view) override {}
};

class InterimSuggestions final : public SuggestionPresenter {
  public:
    void show(const std::string&, const std::string&, std::function<void()>) override {}
    void dismiss() override {}
};

class InterimParts final : public DesktopParts {
  public:
    InterimParts() {
        permissions = std::make_unique<InterimProbe>();
        paneOpener = std::make_unique<InterimPaneOpener>();
        suggestions = std::make_unique<InterimSuggestions>();
    }
    std::unique_ptr<QWidget> makeSignInView(AppCore&) override {
        return std::make_unique<QLabel>(QStringLiteral("Sign in"));
    }
    std::unique_ptr<QWidget> makeSettingsView(AppCore&) override {
        return std::make_unique<QLabel>(QStringLiteral("Settings"));
    }
    void presentOnboarding(AppCore&) override {}
};

}  // namespace

std::unique_ptr<DesktopParts> DesktopParts::make(MainExecutor&, BackgroundRunner&) {
    return std::make_unique<InterimParts>();
}

}  // namespace tellwick
