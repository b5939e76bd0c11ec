#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "support/ChildProcess.h"
#include "support/LoopbackServer.h"
#include "support/Polling.h"

namespace tellwick::testing {

// What the page last said about itself: which field has the focus, whether its window has the
// keyboard, and the text of each field as the page's own script reads it.
struct PageState {
    long seq = 0;
    std::string focused;
    bool hasFocus = false;
    std::string banner;
    std::map<std::string, std::string> fields;  // "input", "textarea", "editable", "refusing"
    std::string rich;                           // the rich editor's text
    int pastes = 0;                             // paste events the page has seen
    int keys = 0;                               // keydown events the page has seen
};

// A small page with an <input>, a <textarea> and a contenteditable <div> whose paste handler is
// slow, served on 127.0.0.1; below them a rich editor ("rich": paragraphs, bold text and a link),
// which is never emptied, and an <input> whose paste listener refuses every paste
// (preventDefault(), as pages that forbid pasting a password or a confirmation do).
// The page tells this listener its state on every `input` and focus event, so a test reads what
// landed from the page itself rather than through the accessibility tree it is testing. The page
// also fetches commands (empty the fields and focus one; show a banner) from the listener.
class BrowserPage {
  public:
    static constexpr const char* fieldNames[] = {"input", "textarea", "editable"};
    static constexpr const char* refusingField = "refusing";

    BrowserPage() : server_([this](Exchange& exchange) { handle(exchange); }, Security::plain) {}
    ~BrowserPage() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    BrowserPage(const BrowserPage&) = delete;
    BrowserPage& operator=(const BrowserPage&) = delete;

    std::string url() const { return server_.url("/"); }

    // Empties every field and puts the focus into `field`; true once the page reports exactly
    // that, with its window holding the keyboard, and, the first time, once keys reach the page.
    bool focusEmpty(const std::string& field, std::chrono::milliseconds timeout = readinessTimeout) {
        const long after = send({{"focus", field}});
        const bool focused = waitFor(
                                 [&](const PageState& s) {
                                     if (s.seq <= after || s.focused != field || !s.hasFocus) return false;
                                     for (const auto& [name, text] : s.fields)
                                         if (!text.empty()) return false;
                                     return true;
                                 },
                                 timeout)
                                 .has_value();
        if (!focused || keysReachThePage_) return focused;
        keysReachThePage_ = keysReachThePage(timeout);
        return keysReachThePage_;
    }

    // Shows `text` above the fields (for the screenshot); true once the page shows it.
    bool showBanner(const std::string& text) {
        const long after = send({{"banner", text}});
        return waitFor([&](const PageState& s) { return s.seq > after && s.banner == text; },
                       std::chrono::seconds(10))
            .has_value();
    }

    // The first state, from now on, for which `holds` is true; nothing after the timeout.
    std::optional<PageState> waitFor(const std::function<bool(const PageState&)>& holds,
                                     std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return holds(state_); })) return std::nullopt;
        return state_;
    }

    PageState state() {
        std::lock_guard lock(mutex_);
        return state_;
    }

  private:
    // Chromium drops the keys it gets for a moment after a document has loaded, though the page's
    // script already runs and reports the focus: traced, the keys reach its window and its browser
    // process acts on them (a Ctrl+V makes it read the clipboard), but the page sees no keydown,
    // then or later. In a Chromium just started that moment lasted up to 0.9 s after the page
    // reported the focus, under any layout and with keys from xdotool alike. A person speaks into
    // a page that has been up for longer; the tests wait, tapping Shift (which types nothing),
    // until the page sees a key.
    bool keysReachThePage(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        const int before = state().keys;
        while (std::chrono::steady_clock::now() < deadline) {
            shellOutput("xdotool key shift");
            if (waitFor([&](const PageState& s) { return s.keys > before; }, std::chrono::milliseconds(200)))
                return true;
        }
        return false;
    }

    // The seq of the last state before the command, so that a wait can ask for a later one.
    long send(nlohmann::json command) {
        std::lock_guard lock(mutex_);
        commands_.push_back(command.dump());
        changed_.notify_all();
        return state_.seq;
    }

    void handle(Exchange& exchange) {
        const auto& request = exchange.request();
        const Headers noStore{{"Cache-Control", "no-store"}};
        if (request.method == "GET" && request.target == "/") {
            exchange.respond(200, {{"Content-Type", "text/html; charset=utf-8"}, noStore[0]}, html());
        } else if (request.method == "POST" && request.target == "/state") {
            record(request.body);
            exchange.respond(204, noStore, "");
        } else if (request.method == "GET" && request.target == "/command") {
            // Held until there is a command, so that the page hears of one at once.
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_ || !commands_.empty(); });
            std::string command = "{}";
            if (!commands_.empty()) {
                command = commands_.front();
                commands_.pop_front();
            }
            lock.unlock();
            exchange.respond(200, {{"Content-Type", "application/json"}, noStore[0]}, command);
        } else {
            exchange.respond(404, noStore, "");
        }
    }

    void record(const std::string& body) {
        const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
        if (!json.is_object()) return;
        PageState next;
        next.seq = json.value("seq", 0L);
        next.focused = json.value("focused", "");
        next.hasFocus = json.value("hasFocus", false);
        next.banner = json.value("banner", "");
        for (const char* name : fieldNames) next.fields[name] = json.value(name, "");
        next.fields[refusingField] = json.value(refusingField, "");
        next.rich = json.value("rich", "");
        next.pastes = json.value("pastes", 0);
        next.keys = json.value("keys", 0);
        std::lock_guard lock(mutex_);
        // Posts travel on several connections and may overtake each other.
        if (next.seq <= state_.seq) return;
        state_ = std::move(next);
        changed_.notify_all();
    }

    static std::string html() {
        return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Tellwick browser probe</title>
<style>
body { font: 18px sans-serif; margin: 12px; }
#banner { font-weight: bold; padding: 6px; background: #fff6c8; min-height: 1.2em; white-space: pre-wrap; }
input, textarea, #editable { display: block; width: 90%; margin: 10px 0; font-size: 20px; }
textarea { height: 3.5em; }
#editable, #rich { border: 1px solid #777; min-height: 1.5em; padding: 3px; }
</style></head>
<body>
<div id="banner"></div>
<input id="input" autocomplete="off">
<textarea id="textarea"></textarea>
<div id="editable" contenteditable="true"></div>
<div id="rich" contenteditable="true"><p>Dear <b>team</b>, thanks for <a href="http://127.0.0.1:9/">the notes</a>.</p><p>Next: </p></div>
<input id="refusing" autocomplete="off">
<script>
const names = ["input", "textarea", "editable", "refusing"];
const field = (name) => document.getElementById(name);
// A contenteditable keeps a space it may still need to show as a no-break space.
const text = (name) => name === "editable" ? field(name).textContent.replace(/\u00a0/g, " ") : field(name).value;
let seq = 0;
let pastes = 0;
let keys = 0;
function post() {
  const state = { seq: ++seq, hasFocus: document.hasFocus(),
                  focused: document.activeElement ? document.activeElement.id : "",
                  banner: field("banner").textContent };
  for (const name of names) state[name] = text(name);
  state.rich = field("rich").innerText;
  state.pastes = pastes;
  state.keys = keys;
  fetch("/state", { method: "POST", body: JSON.stringify(state) }).catch(() => {});
}
for (const name of names) {
  field(name).addEventListener("input", post);
  field(name).addEventListener("focus", post);
}
field("rich").addEventListener("input", post);
field("rich").addEventListener("focus", post);
window.addEventListener("focus", post);
document.addEventListener("paste", () => { ++pastes; post(); }, true);
document.addEventListener("keydown", () => { ++keys; post(); }, true);
// Rich editors work on a paste before it lands: this one keeps the page busy for 800 ms.
field("editable").addEventListener("paste", () => {
  const end = performance.now() + 800;
  while (performance.now() < end) {}
});
field("refusing").addEventListener("paste", (event) => event.preventDefault());
async function listen() {
  for (;;) {
    try {
      const command = await (await fetch("/command", { cache: "no-store" })).json();
      if (command.focus !== undefined) {
        for (const name of names) {
          if (name === "editable") field(name).textContent = ""; else field(name).value = "";
        }
        field(command.focus).focus();
        if (command.focus === "rich") {  // the caret at the end of its last paragraph
          const range = document.createRange();
          range.selectNodeContents(field("rich").lastElementChild);
          range.collapse(false);
          window.getSelection().removeAllRanges();
          window.getSelection().addRange(range);
        }
      }
      if (command.banner !== undefined) field("banner").textContent = command.banner;
      post();
    } catch (e) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}
listen();
</script>
</body></html>
)";
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    PageState state_;
    std::deque<std::string> commands_;
    bool stopping_ = false;
    bool keysReachThePage_ = false;
    LoopbackServer server_;  // last: its threads stop before the fields above go
};

}  // namespace tellwick::testing
