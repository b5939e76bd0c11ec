#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/SerialWorker.h"
#include "injector/PasteboardSnapshotting.h"
#include "x11/X11Display.h"

typedef union _XEvent XEvent;

namespace tellwick {

// The X11 CLIPBOARD selection. X11 keeps no clipboard contents: the owning client hands them to
// each paster on request, so this keeps a window of its own, served by a thread of its own, for
// as long as it owns the selection. XFixes owner-change notifications drive the change count.
// The thread waits on the X connection between calls; a call wakes it.
class SystemPasteboard final : public PasteboardSnapshotting {
  public:
    // Another selection (PRIMARY) is served the same way.
    explicit SystemPasteboard(std::string selection = "CLIPBOARD");
    ~SystemPasteboard() override;
    SystemPasteboard(const SystemPasteboard&) = delete;
    SystemPasteboard& operator=(const SystemPasteboard&) = delete;

    std::optional<PasteboardSnapshot> snapshot() override;
    void writeString(const std::string& text) override;
    void restore(const PasteboardSnapshot& snapshot) override;
    std::int64_t changeCount() override;
    std::int64_t requestCount() override;

  private:
    struct Served {
        std::string bytes;
        std::string type;
    };
    using Contents = std::map<std::string, Served>;

    void pump(std::stop_token stop);
    void wake();
    void onLoop(const std::function<void()>& work);
    void handle(const XEvent& event);
    void serve(const XEvent& request);
    // Pumps events (handling each) until one matches or the timeout passes.
    std::optional<XEvent> pumpUntil(const std::function<bool(const XEvent&)>& match, int timeoutMs);
    void pumpPending();
    std::optional<std::string> fetch(unsigned long target, unsigned long* type);
    std::optional<std::string> readProperty(unsigned long property, unsigned long* type, int* format);
    unsigned long serverTime();
    void own(Contents contents);
    unsigned long atom(const char* name);

    std::string selection_;
    std::unique_ptr<X11Display> display_;
    unsigned long window_ = 0;  // X11 Window, Atom and Time are unsigned long
    int xfixesEvent_ = 0;
    int wakeFd_ = -1;
    bool running_ = false;
    // Touched only on the loop thread:
    Contents owned_;
    bool owning_ = false;
    unsigned long ownedSince_ = 0;
    std::atomic<std::int64_t> changes_{0};
    std::atomic<std::int64_t> requests_{0};
    SerialWorker loop_{{.name = "tellwick-clip"}};  // last: stopped before the fields above go
};

}  // namespace tellwick
