#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "app/SuggestionPresenter.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/MainExecutor.h"
#include "foundation/PermissionProbe.h"

namespace tellwick {

class AppCore;
class SettingsModel;

// A new settings model over the core's callbacks and its store's dictionary (none before the store
// has opened).
std::shared_ptr<SettingsModel> makeSettingsModel(AppCore& core, MainExecutor& main,
                                                 BackgroundRunner& background);

// The desktop's permission checks, privacy panes, suggestion panel and the views of the windows.
struct DesktopParts {
    std::unique_ptr<PermissionProbe> permissions;
    std::unique_ptr<PrivacyPaneOpener> paneOpener;
    std::unique_ptr<SuggestionPresenter> suggestions;

    virtual ~DesktopParts() = default;
    // The sign-in view over the core's coordinator.
    virtual std::unique_ptr<QWidget> makeSignInView(AppCore& core) = 0;
    // A new settings model from the core's callbacks and dictionary, and its view.
    virtual std::unique_ptr<QWidget> makeSettingsView(AppCore& core) = 0;
    virtual void presentOnboarding(AppCore& core) = 0;

    static std::unique_ptr<DesktopParts> make(MainExecutor& main, BackgroundRunner& background);
};

}  // namespace tellwick
