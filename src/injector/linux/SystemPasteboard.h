#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "foundation/Clock.h"
#include "foundation/SerialWorker.h"
#include "injector/PasteboardSnapshotting.h"
#include "injector/linux/ClipboardManagerHandOver.h"
#include "injector/linux/SelectionConnection.h"
#include "injector/linux/SelectionFetcher.h"
#include "injector/linux/SelectionOwner.h"

namespace tellwick {

// The X11 CLIPBOARD selection. X11 keeps no clipboard contents: the owning client hands them to
// each paster on request, so this keeps a window of its own, served by a thread of its own, for
// as long as it owns the selection. XFixes owner-change notifications drive the change count.
// The thread waits on the X connection between calls; a call wakes it.
//
// What we serve would die with our window, and the user's own copy is among it once a paste has
// put it back. So when the clipboard stops (stop(), or the destructor), it hands its contents to
// the desktop's clipboard manager, as Qt and GTK applications do with their copies: the ICCCM
// CLIPBOARD_MANAGER owner is asked to SAVE_TARGETS and fetches them while we go on serving, for
// at most `handOverTimeout`. Without a manager the contents end with us.
class SystemPasteboard final : public PasteboardSnapshotting {
  public:
    struct Options {
        // Another selection (PRIMARY) is served the same way, but only CLIPBOARD is handed on:
        // clipboard managers keep no other.
        std::string selection = "CLIPBOARD";
        // How long another client is given to answer one of our requests.
        std::chrono::milliseconds replyTimeout{1000};
        // How long the clipboard manager is given to fetch our contents when we stop.
        std::chrono::milliseconds handOverTimeout{3000};
        // Every wait above is measured on it.
        UptimeClock clock = systemUptimeClock();
    };

    SystemPasteboard();
    explicit SystemPasteboard(Options options);
    ~SystemPasteboard() override;
    SystemPasteboard(const SystemPasteboard&) = delete;
    SystemPasteboard& operator=(const SystemPasteboard&) = delete;

    std::optional<PasteboardSnapshot> snapshot() override;
    void writeString(const std::string& text) override;
    void restore(const PasteboardSnapshot& snapshot) override;
    std::int64_t changeCount() override;
    std::int64_t requestCount() override;

    // Hands what we serve to the clipboard manager (waiting for it, within the bound), then stops
    // serving: the selection goes to the manager, or has no owner. Later calls do nothing, and so
    // does every other call after it. Runs on the way out of the program, which ends without
    // destructors.
    void stop();

  private:
    void pump(std::stop_token stop);
    void onLoop(const std::function<void()>& work);

    Options options_;
    SelectionConnection connection_;
    SelectionOwner owner_;
    SelectionFetcher fetcher_;
    ClipboardManagerHandOver handOver_;
    std::atomic<bool> running_{false};
    SerialWorker loop_{{.name = "tellwick-clip"}};  // last: stopped before the fields above go
};

}  // namespace tellwick
