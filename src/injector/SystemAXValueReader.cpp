#include "injector/SystemAXValueReader.h"

#include <atspi/atspi.h>

#include <cctype>
#include <functional>
#include <string_view>

#include "foundation/Log.h"
#include "injector/DefaultContextHold.h"
#include "injector/GLibHandles.h"
#include "injector/TextOffsets.h"
#include "injector/X11ActiveWindow.h"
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

// Offsets of Qt's text interface count UTF-16 units; GTK's count code points. Qt names its
// toolkit only on the application object, not on its widgets.
struct Units {
    bool utf16 = false;
};

Units unitsOf(AtspiAccessible* object) {
    CallError appError;
    GRef<AtspiAccessible> application(atspi_accessible_get_application(object, appError.out()));
    CallError error;
    std::unique_ptr<gchar, GFree> name(
        atspi_accessible_get_toolkit_name(application ? application.get() : object, error.out()));
    std::string toolkit = name ? name.get() : "";
    for (auto& c : toolkit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Units{toolkit == "qt"};
}

GRef<AtspiAccessible> focusedIn(AtspiAccessible* node, int depth, int& budget) {
    if (!node || depth > 40 || --budget < 0) return nullptr;
    if (hasState(node, ATSPI_STATE_DEFUNCT)) return nullptr;
    if (depth > 0 && hasState(node, ATSPI_STATE_FOCUSED)) return GRef<AtspiAccessible>(g_object_ref(node));
    CallError error;
    const int count = atspi_accessible_get_child_count(node, error.out());
    for (int i = 0; !error.failed() && i < count; ++i) {
        CallError childError;
        GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, i, childError.out()));
        if (auto found = focusedIn(child.get(), depth + 1, budget)) return found;
    }
    return nullptr;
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

void SystemAXValueReader::DBusConnectionUnref::operator()(DBusConnection* c) const {
    dbus_connection_unref(c);
}

namespace {

// The focused element of the active window, in the application that owns it; `meet` sees every
// application looked at.
GRef<AtspiAccessible> findFocused(X11Display* display, const std::function<void(AtspiAccessible*)>& meet) {
    // Pending events keep libatspi's cache (focus and active states included) up to date.
    while (g_main_context_iteration(atspiContext(), FALSE)) {
    }
    std::optional<pid_t> activePid;
    if (display) {
        if (auto active = X11ActiveWindow::query(*display)) activePid = active->pid;
    }
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    CallError error;
    const int apps = atspi_accessible_get_child_count(desktop.get(), error.out());
    for (int a = 0; !error.failed() && a < apps; ++a) {
        CallError appError;
        GRef<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), a, appError.out()));
        if (!app) continue;
        meet(app.get());
        if (activePid) {
            CallError pidError;
            if (static_cast<pid_t>(atspi_accessible_get_process_id(app.get(), pidError.out())) != *activePid)
                continue;
        }
        CallError windowsError;
        const int windows = atspi_accessible_get_child_count(app.get(), windowsError.out());
        for (int w = 0; !windowsError.failed() && w < windows; ++w) {
            CallError windowError;
            GRef<AtspiAccessible> window(
                atspi_accessible_get_child_at_index(app.get(), w, windowError.out()));
            if (!window || !hasState(window.get(), ATSPI_STATE_ACTIVE)) continue;
            int budget = 5000;
            if (auto found = focusedIn(window.get(), 1, budget)) return found;
        }
    }
    return nullptr;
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
    const Units units = unitsOf(object);
    const auto toCodePoints = [&](int offset) -> std::optional<std::size_t> {
        if (offset < 0) return std::nullopt;
        const auto o = static_cast<std::size_t>(offset);
        if (units.utf16) return TextOffsets::codePointOffsetOfUtf16(*value, o);
        if (o > TextOffsets::codePointCount(*value)) return std::nullopt;
        return o;
    };
    FocusedField field{*value, std::nullopt, std::nullopt};
    CallError roleError;
    field.screen = atspi_accessible_get_role(object, roleError.out()) == ATSPI_ROLE_TERMINAL;
    if (caret) field.caret = toCodePoints(*caret);
    CallError countError;
    if (atspi_text_get_n_selections(text.get(), countError.out()) > 0 && !countError.failed()) {
        CallError rangeError;
        std::unique_ptr<AtspiRange, GFree> range(atspi_text_get_selection(text.get(), 0, rangeError.out()));
        if (range && !rangeError.failed()) {
            const auto start = toCodePoints(range->start_offset);
            const auto end = toCodePoints(range->end_offset);
            if (start && end && *start < *end) field.selection = FocusedField::Range{*start, *end};
        }
    }
    return field;
}

TWXError refused(std::string detail) {
    return TWXError(TWXError::Code::accessibilitySetValueRefused,
                    "Couldn't insert the text into the focused field.", std::move(detail));
}

}  // namespace

SystemAXValueReader::SystemAXValueReader()
    : thread_(SerialWorker::Options{
          .pending = SerialWorker::Pending::drop,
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

std::optional<FocusedField> SystemAXValueReader::focusedField() {
    return thread_.call([this]() -> std::optional<FocusedField> {
        if (!atspiReady_) return std::nullopt;
        auto focused = findFocused(display_.get(), [this](AtspiAccessible* app) { adoptConnectionOf(app); });
        if (!focused) return std::nullopt;
        return fieldOf(focused.get());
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
        auto focused = atspiReady_ ? findFocused(display_.get(),
                                                 [this](AtspiAccessible* app) { adoptConnectionOf(app); })
                                   : nullptr;
        if (!focused) return refused("AX has no focused element (status -1)");
        const Units units = unitsOf(focused.get());
        const auto field = fieldOf(focused.get());
        GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(focused.get()));

        int selectedStatus = -1;
        if (editable && field) {
            const auto toUnits = [&](std::size_t codePoints) {
                return static_cast<gint>(
                    units.utf16 ? TextOffsets::utf16OffsetOfCodePoint(field->value, codePoints) : codePoints);
            };
            const auto length = static_cast<gint>(units.utf16 ? TextOffsets::utf16Length(text) : text.size());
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
