/*
 * Routes every pasteboard call to CLIPBOARD, or to a PRIMARY pasteboard opened on first need when
 * a snapshot finds the frontmost application pastes with Shift+Insert; stop reaches whichever
 * exist.
 */
#include "injector/linux/SystemPasteSelection.h"

#include "injector/PasteShortcut.h"

namespace tellwick {

SystemPasteSelection::SystemPasteSelection(std::function<std::optional<std::string>()> frontmostAppID)
    : frontmostAppID_(std::move(frontmostAppID)), clipboard_(std::make_unique<SystemPasteboard>()) {}

std::optional<PasteboardSnapshot> SystemPasteSelection::snapshot() {
    // Decided only here, so the writes and restore after a snapshot go to the selection it read;
    // without a lookup function nullopt is passed.
    usePrimary_ =
        pasteShortcutFor(frontmostAppID_ ? frontmostAppID_() : std::nullopt) == PasteShortcut::shiftInsert;
    return current().snapshot();
}

void SystemPasteSelection::stop() {
    clipboard_->stop();
    if (primary_) primary_->stop();
}

SystemPasteboard& SystemPasteSelection::current() {
    if (!usePrimary_) return *clipboard_;
    if (!primary_)
        primary_ = std::make_unique<SystemPasteboard>(SystemPasteboard::Options{.selection = "PRIMARY"});
    return *primary_;
}

}  // namespace tellwick
