#include "injector/linux/SystemAXValueReader.h"

#include <atspi/atspi.h>

#include <functional>
#include <string_view>

#include "foundation/Log.h"
#include "injector/GLibHandles.h"
#include "injector/TextOffsets.h"
#include "injector/ToolkitText.h"
#include "injector/linux/DefaultContextHold.h"
#include "injector/linux/X11ActiveWindow.h"
#include "x11/X11Display.h"

namespace tellwick {

namespace {

// One GError slot per call; its code is the status number of a failed call.
class CallError {
  public:
    GError** out() { return &raw_; }
    bool failed() const { return raw_ != nullptr; }
    int status() const { return raw_ ? raw_->code : -1; }
    ~CallError() { GErrorPtr owned(raw_); }

  private:
    GError* raw_ = nullptr;
};

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    GRef<AtspiStateSet> states(atspi_accessible_get_state_set(object));
    return states && atspi_state_set_contains(states.get(), state);
}

// Calls `visit` with each child of `node` that could be fetched, in order, until it returns false;
// false when it did.
bool forEachChild(AtspiAccessible* node, const std::function<bool(AtspiAccessible*)>& visit) {
    CallError error;
    const int count = atspi_accessible_get_child_count(node, error.out());
    for (int i = 0; !error.failed() && i < count; ++i) {
        CallError childError;
        GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, i, childError.out()));
        if (child && !visit(child.get())) return false;
    }
    return true;
}

// How the application counts its text. Qt names its toolkit only on the application object, not
// on its widgets, so the application is asked.
ToolkitText::Counting countingOf(AtspiAccessible* object) {
    CallError appError;
    GRef<AtspiAccessible> application(atspi_accessible_get_application(object, appError.out()));
    CallError error;
    std::unique_ptr<gchar, GFree> name(
        atspi_accessible_get_toolkit_name(application ? application.get() : object, error.out()));
    return ToolkitText::countingOf(name ? name.get() : "");
}

// A focused object is where text goes only when it takes text: editable, or of a role that holds
// typed text. A focused document or container is not a field, whatever text interface it has.
bool takesText(AtspiAccessible* object) {
    if (hasState(object, ATSPI_STATE_EDITABLE)) return true;
    CallError error;
    switch (atspi_accessible_get_role(object, error.out())) {
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_EDITBAR:
        case ATSPI_ROLE_TERMINAL:
            return !error.failed();
        default:
            return false;
    }
}

// The focused field under `node`; `focusSeen` tells whether a focused object was met at all.
GRef<AtspiAccessible> focusedIn(AtspiAccessible* node, int depth, int& budget, bool& focusSeen) {
    if (!node || depth > 40 || --budget < 0) return nullptr;
    if (hasState(node, ATSPI_STATE_DEFUNCT)) return nullptr;
    // Only one object has the focus: a focused one that takes no text means there is no field.
    if (depth > 0 && hasState(node, ATSPI_STATE_FOCUSED)) {
        focusSeen = true;
        if (!takesText(node)) {
            budget = -1;
            return nullptr;
        }
        return GRef<AtspiAccessible>(g_object_ref(node));
    }
    GRef<AtspiAccessible> found;
    forEachChild(node, [&](AtspiAccessible* child) {
        found = focusedIn(child, depth + 1, budget, focusSeen);
        return !found && budget >= 0;
    });
    return found;
}

// The context libatspi's connections are attached to, run by the reader's thread. libatspi keeps
// it without a reference of its own, and its connections stay on it between two readers (where
// nothing runs it, least of all the main thread's loop), so it lives as long as the process.
GMainContext* atspiContext() {
    static GMainContext* const context = g_main_context_new();
    return context;
}

// How long a move of libatspi's connections waits for the main thread's loop to stand still.
constexpr std::chrono::milliseconds holdPatience{2000};

// How long a window met for the first time is given to publish its content: Chromium's page
// appears within about 0.3 s of the question.
constexpr std::chrono::milliseconds contentPoll{50};
constexpr int contentPolls = 12;

}  // namespace

// libatspi opens its own connection to an application it meets for the first time on the default
// context, whatever context it was given. There, the main thread's loop would take the replies
// that a call on this thread is waiting for, and the call would wait out its whole timeout (the
// field then reads as unreadable). Each such connection moves to our context when first seen.
void SystemAXValueReader::adoptConnectionOf(AtspiAccessible* app) {
    AtspiApplication* application = ATSPI_OBJECT(app)->app;
    DBusConnection* bus = application ? application->bus : nullptr;
    if (!bus || bus == atspi_get_a11y_bus()) return;  // the shared bus is on our context already
    for (const auto& known : adopted_)
        if (known.get() == bus) return;
    {
        DefaultContextHold hold(holdPatience);
        atspi_dbus_connection_setup_with_g_main(bus, atspiContext());
    }
    // Held, so that a connection met again is recognised by its address.
    adopted_.emplace_back(dbus_connection_ref(bus));
}

// Chromium keeps a window's content out of AT-SPI until some client asks about the window; one
// read-only question publishes the whole page.
bool SystemAXValueReader::meetWindow(AtspiAccessible* window) {
    const AtspiObject* object = ATSPI_OBJECT(window);
    if (!object->app || !object->app->bus_name || !object->path) return false;
    std::string key = std::string(object->app->bus_name) + object->path;
    if (metWindows_.contains(key)) return false;
    if (metWindows_.size() >= 4096) metWindows_.clear();  // asking again does no harm
    metWindows_.insert(std::move(key));
    CallError error;
    GHashTablePtr attributes(atspi_accessible_get_attributes(window, error.out()));
    return true;
}

void SystemAXValueReader::DBusConnectionUnref::operator()(DBusConnection* c) const {
    dbus_connection_unref(c);
}

namespace {

// The focused field of the active window, in the application that owns it; `meetApp` sees every
// application looked at, `meetWindow` every window of the active one (true when met for the
// first time).
struct Focused {
    GRef<AtspiAccessible> field;
    // A window was met for the first time: asked about just now, it may publish its content in
    // a moment.
    bool metNewWindow = false;
    // Some object had the focus, a field or not.
    bool focusSeen = false;
};

Focused findFocused(X11Display* display, const std::function<void(AtspiAccessible*)>& meetApp,
                    const std::function<bool(AtspiAccessible*)>& meetWindow) {
    // Pending events keep libatspi's cache (focus and active states included) up to date.
    while (g_main_context_iteration(atspiContext(), FALSE)) {
    }
    Focused result;
    std::optional<pid_t> activePid;
    if (display) {
        if (auto active = X11ActiveWindow::query(*display)) activePid = active->pid;
    }
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return result;
    forEachChild(desktop.get(), [&](AtspiAccessible* app) {
        meetApp(app);
        if (activePid) {
            CallError pidError;
            if (static_cast<pid_t>(atspi_accessible_get_process_id(app, pidError.out())) != *activePid)
                return true;
        }
        return forEachChild(app, [&](AtspiAccessible* window) {
            if (meetWindow(window)) result.metNewWindow = true;
            if (!hasState(window, ATSPI_STATE_ACTIVE)) return true;
            int budget = 5000;
            result.field = focusedIn(window, 1, budget, result.focusSeen);
            return !result.field;
        });
    });
    return result;
}

std::optional<std::string> textOf(AtspiText* text) {
    CallError error;
    std::unique_ptr<gchar, GFree> value(atspi_text_get_text(text, 0, -1, error.out()));
    if (error.failed() || !value) return std::nullopt;
    return std::string(value.get());
}

std::optional<int> caretOf(AtspiText* text) {
    CallError error;
    const int caret = atspi_text_get_caret_offset(text, error.out());
    if (error.failed()) return std::nullopt;
    return caret;
}

// The text of `node` and of every object inside it, each ended by a separator; false once more
// than `budget` objects were met.
bool appendContent(AtspiAccessible* node, int depth, int& budget, std::string& out) {
    if (depth > 40 || --budget < 0) return false;
    if (GRef<AtspiText> text(atspi_accessible_get_text_iface(node)); text) {
        if (auto value = textOf(text.get())) out += *value;
    }
    out += '\x1f';
    return forEachChild(node,
                        [&](AtspiAccessible* child) { return appendContent(child, depth + 1, budget, out); });
}

// The text and the caret of one moment: while keys still arrive, a caret read after the text may
// already count characters the text did not have. A read is kept once the caret did not move
// across it.
std::optional<FocusedField> fieldOf(AtspiAccessible* object) {
    GRef<AtspiText> text(atspi_accessible_get_text_iface(object));
    if (!text) return std::nullopt;
    std::optional<std::string> value;
    std::optional<int> caret;
    constexpr int attempts = 5;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto caretBefore = caretOf(text.get());
        value = textOf(text.get());
        if (!value) return std::nullopt;
        caret = caretOf(text.get());
        if (caret == caretBefore) break;
    }
    std::optional<std::pair<int, int>> selection;
    CallError countError;
    if (atspi_text_get_n_selections(text.get(), countError.out()) > 0 && !countError.failed()) {
        CallError rangeError;
        std::unique_ptr<AtspiRange, GFree> range(atspi_text_get_selection(text.get(), 0, rangeError.out()));
        if (range && !rangeError.failed()) selection = std::pair(range->start_offset, range->end_offset);
    }
    CallError roleError;
    const bool screen = atspi_accessible_get_role(object, roleError.out()) == ATSPI_ROLE_TERMINAL;
    return ToolkitText::fieldOf(*value, countingOf(object), caret, selection, screen);
}

// The focused field, given a moment when a window just asked about may still publish its content.
GRef<AtspiAccessible> findField(X11Display* display, Sleeper& sleeper,
                                const std::function<void(AtspiAccessible*)>& meetApp,
                                const std::function<bool(AtspiAccessible*)>& meetWindow) {
    auto found = findFocused(display, meetApp, meetWindow);
    for (int i = 0; !found.field && found.metNewWindow && !found.focusSeen && i < contentPolls; ++i) {
        sleeper.sleepFor(contentPoll, std::stop_token{});
        auto again = findFocused(display, meetApp, meetWindow);
        found.field = std::move(again.field);
        found.focusSeen = again.focusSeen;
    }
    return std::move(found.field);
}

TWXError refused(std::string detail) {
    return TWXError(TWXError::Code::accessibilitySetValueRefused,
                    "Couldn't insert the text into the focused field.", std::move(detail));
}

}  // namespace

SystemAXValueReader::SystemAXValueReader(std::shared_ptr<Sleeper> sleeper)
    : sleeper_(std::move(sleeper)),
      thread_(SerialWorker::Options{
          .pending = SerialWorker::Pending::drop,
          .name = "tellwick-ax",
          .onStart =
              [this] {
                  // Makes this thread the context's owner: one reader at a time.
                  g_main_context_push_thread_default(atspiContext());
                  display_ = X11Display::open();
                  // Connecting is the slow part and touches no main context, so it runs unheld.
                  // Without a bus libatspi must not be entered: it aborts the process.
                  if (!atspi_get_a11y_bus()) return;
                  if (!atspi_is_initialized()) {
                      // libatspi attaches its bus to the default context first, then moves it to
                      // ours: no other thread's loop may run it meanwhile.
                      DefaultContextHold hold(holdPatience);
                      if (!hold.held()) Log::injector().info("AT-SPI set up beside a busy main loop");
                      if (atspi_init() == 0) atspi_set_main_context(atspiContext());
                  }
                  atspiReady_ = atspi_is_initialized();
                  // A hung application makes a read absent instead of stalling the dictation.
                  atspi_set_timeout(1000, 5000);
              },
          .onStop =
              [this] {
                  g_main_context_pop_thread_default(atspiContext());
                  adopted_.clear();
                  metWindows_.clear();
                  display_.reset();
              },
      }) {}

SystemAXValueReader::~SystemAXValueReader() {
    thread_.stop();
}

std::optional<std::string> SystemAXValueReader::focusedValue() {
    auto field = focusedField();
    if (!field) return std::nullopt;
    return std::move(field->value);
}

void SystemAXValueReader::ObjectUnref::operator()(AtspiAccessible* object) const {
    if (object) g_object_unref(object);
}

std::unique_ptr<AtspiAccessible, SystemAXValueReader::ObjectUnref> SystemAXValueReader::focusedObject() {
    if (!atspiReady_) return nullptr;
    auto found = findField(
        display_.get(), *sleeper_, [this](AtspiAccessible* app) { adoptConnectionOf(app); },
        [this](AtspiAccessible* window) { return meetWindow(window); });
    return std::unique_ptr<AtspiAccessible, ObjectUnref>(found.release());
}

std::optional<FocusedField> SystemAXValueReader::focusedField() {
    return thread_.call([this]() -> std::optional<FocusedField> {
        auto focused = focusedObject();
        if (!focused) return std::nullopt;
        return fieldOf(focused.get());
    });
}

std::optional<FieldContent> SystemAXValueReader::focusedContent() {
    return thread_.call([this]() -> std::optional<FieldContent> {
        auto focused = focusedObject();
        if (!focused) return std::nullopt;
        // A compose window's worth of paragraphs and links; a whole long document is not read.
        int budget = 500;
        FieldContent content;
        if (!appendContent(focused.get(), 0, budget, content.shown)) return std::nullopt;
        if (auto field = fieldOf(focused.get())) content.value = std::move(field->value);
        return content;
    });
}

std::optional<std::string> SystemAXValueReader::frontmostBundleID() {
    return thread_.call([this]() -> std::optional<std::string> {
        if (!display_) return std::nullopt;
        auto active = X11ActiveWindow::query(*display_);
        return active ? active->appID : std::nullopt;
    });
}

std::optional<TWXError> SystemAXValueReader::insert(const std::string& text) {
    return thread_.call([&]() -> std::optional<TWXError> {
        auto focused = focusedObject();
        if (!focused) return refused("AX has no focused element (status -1)");
        const auto counting = countingOf(focused.get());
        const auto field = fieldOf(focused.get());
        GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(focused.get()));

        int selectedStatus = -1;
        if (editable && field) {
            const auto toUnits = [&](std::size_t codePoints) {
                return static_cast<gint>(ToolkitText::toolkitOffset(field->value, codePoints, counting));
            };
            const auto length = static_cast<gint>(ToolkitText::insertLength(text, counting));
            const auto codePoints = TextOffsets::codePointCount(field->value);
            const std::size_t at =
                field->selection ? field->selection->end : field->caret.value_or(codePoints);
            CallError insertError;
            // Insert after the selection, then remove it: a refused insert deletes nothing.
            const bool inserted = atspi_editable_text_insert_text(editable.get(), toUnits(at), text.c_str(),
                                                                  length, insertError.out());
            if (inserted && !insertError.failed()) {
                if (field->selection) {
                    CallError deleteError;
                    atspi_editable_text_delete_text(editable.get(), toUnits(field->selection->start),
                                                    toUnits(field->selection->end), deleteError.out());
                }
                return std::nullopt;
            }
            selectedStatus = insertError.status();
        }
        if (!field)
            return refused("AX set-value refused (selectedText status " + std::to_string(selectedStatus) +
                           ", value unreadable)");
        int valueStatus = -1;
        if (editable) {
            CallError setError;
            const std::string value = field->value + text;
            if (atspi_editable_text_set_text_contents(editable.get(), value.c_str(), setError.out()) &&
                !setError.failed()) {
                return std::nullopt;
            }
            valueStatus = setError.status();
        }
        return refused("AX set-value refused (selectedText status " + std::to_string(selectedStatus) +
                       ", value status " + std::to_string(valueStatus) + ")");
    });
}

}  // namespace tellwick
