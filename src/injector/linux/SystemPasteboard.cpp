#include "injector/linux/SystemPasteboard.h"

#include <X11/Xlib.h>

#include <future>

namespace tellwick {

SystemPasteboard::SystemPasteboard() : SystemPasteboard(Options{}) {}

SystemPasteboard::SystemPasteboard(Options options)
    : options_(std::move(options)),
      connection_(options_.selection, options_.clock),
      owner_(connection_, options_.replyTimeout),
      fetcher_(connection_, options_.replyTimeout),
      handOver_(connection_, options_.replyTimeout, options_.handOverTimeout) {
    connection_.onEvent([this](const XEvent& event) { owner_.handle(event); });
    running_ = connection_.usable();
    if (running_) loop_.post([this](std::stop_token stop) { pump(stop); });
}

SystemPasteboard::~SystemPasteboard() {
    stop();
}

// Serves requests for our contents until a call is queued (it wakes the wait), then queues itself
// behind that call.
void SystemPasteboard::pump(std::stop_token stop) {
    // A lost server connection ends the serving: its socket would wake the wait for ever.
    if (stop.stop_requested() || connection_.lost()) return;
    connection_.serveUntilWoken(stop);
    loop_.post([this](std::stop_token next) { pump(next); });
}

void SystemPasteboard::onLoop(const std::function<void()>& work) {
    if (!running_ || connection_.lost()) return;
    auto done = loop_.submit([&](std::stop_token) {
        if (!connection_.lost()) work();
    });
    connection_.wake();
    try {
        done.get();
    } catch (const std::future_error&) {
        // Dropped while the clipboard shuts down.
    }
}

void SystemPasteboard::stop() {
    if (running_.exchange(false)) {
        // A call queued behind this one is dropped when the loop stops below.
        auto done = loop_.submit([this](std::stop_token) {
            if (connection_.lost()) return;
            handOver_.handOver(owner_);
            // Nobody serves it from now on: a paster asking would wait for an answer never sent.
            owner_.letGo();
        });
        connection_.wake();
        try {
            done.get();
        } catch (const std::future_error&) {
        }
    }
    loop_.stop();
}

std::optional<PasteboardSnapshot> SystemPasteboard::snapshot() {
    std::optional<PasteboardSnapshot> result;
    onLoop([&] {
        const Window owner = XGetSelectionOwner(connection_.display().get(),
                                                connection_.atom(connection_.selection().c_str()));
        SelectionContents item;
        if (owner == connection_.window()) {
            item = owner_.contents();
        } else if (owner != None) {
            auto fetched = fetcher_.fetchAll();
            if (!fetched) return;
            item = std::move(*fetched);
        }
        connection_.pumpPending();
        PasteboardSnapshot snapshot;
        if (owner != None) {
            std::map<std::string, std::string> bytes;
            for (auto& [target, served] : item) {
                bytes[target] = std::move(served.bytes);
                snapshot.servedAs[target] = std::move(served.type);
            }
            snapshot.items.push_back(std::move(bytes));
        }
        snapshot.changeCount = connection_.changeCount();
        result = std::move(snapshot);
    });
    return result;
}

void SystemPasteboard::writeString(const std::string& text) {
    // Plain-text aliases are typed as UTF-8.
    onLoop([&] {
        owner_.own({{"UTF8_STRING", {text, "UTF8_STRING"}},
                    {"TEXT", {text, "UTF8_STRING"}},
                    {"text/plain;charset=utf-8", {text, "UTF8_STRING"}}});
    });
}

void SystemPasteboard::restore(const PasteboardSnapshot& snapshot) {
    onLoop([&] {
        SelectionContents merged;  // X11 has one clipboard item: later items add their types
        for (const auto& item : snapshot.items) {
            for (const auto& [target, bytes] : item) {
                const auto servedAs = snapshot.servedAs.find(target);
                merged[target] =
                    ServedTarget{bytes, servedAs != snapshot.servedAs.end() ? servedAs->second : target};
            }
        }
        if (!merged.empty()) {
            owner_.own(std::move(merged));
            return;
        }
        owner_.letGo();
    });
}

std::int64_t SystemPasteboard::changeCount() {
    onLoop([&] {
        connection_.display().syncSucceeded();
        connection_.pumpPending();
    });
    return connection_.changeCount();
}

std::int64_t SystemPasteboard::requestCount() {
    onLoop([&] { connection_.pumpPending(); });
    return owner_.requestCount();
}

}  // namespace tellwick
