#pragma once

#include "app/AlertPresenter.h"
#include "app/ProcessExit.h"
#include "app/SuggestionPresenter.h"
#include "app/WindowPresenter.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/MainExecutor.h"
#include "foundation/PermissionProbe.h"

namespace tellwick {

// Seam for the shell: what the core runs on and talks to the desktop through, built by the shell
// before the core (a MainExecutor over the Qt loop with timers that count suspend, a
// ThreadPoolRunner for `background`, the preferences file, the Linux
// permission probe and pane opener, and the Qt alert, window and suggestion presenters).
// Everything here outlives the core.
struct AppEnvironment {
    MainExecutor& main;
    // Short blocking work: insertions, dictionary builds, correction observation, the store's opening.
    BackgroundRunner& background;
    DefaultsStore& defaults;
    WallClock now;
    IdMaker makeID;
    PermissionProbe& permissions;
    PrivacyPaneOpener& paneOpener;
    AlertPresenter& alerts;
    WindowPresenter& windows;
    SuggestionPresenter& suggestions;
    ProcessExit& exit;
};

}  // namespace tellwick
