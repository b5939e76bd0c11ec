/*
 * Runs every AT-SPI and X11 query on one SerialWorker thread. onStart builds the AT-SPI
 * connections, a display and the FocusedFieldFinder on that thread, and onStop releases them
 * there. The public methods hand closures to the worker: call() makes the caller wait for the
 * result, while focusedContent() submits one and waits on its future only until a deadline.
 */
#include "injector/linux/SystemAXValueReader.h"

#include <future>

#include "injector/linux/AtspiCalls.h"
#include "injector/linux/AtspiConnections.h"
#include "injector/linux/AtspiContentWalk.h"
#include "injector/linux/AtspiTextField.h"
#include "injector/linux/FocusedFieldFinder.h"
#include "injector/linux/X11ActiveWindow.h"
#include "x11/X11Display.h"

namespace tellwick {

SystemAXValueReader::SystemAXValueReader(std::shared_ptr<Sleeper> sleeper)
    : sleeper_(std::move(sleeper)),
      thread_(SerialWorker::Options{
          .pending = SerialWorker::Pending::drop,
          .name = "tellwick-ax",
          .onStart =
              [this] {
                  // Built on the worker thread, since the finder is used only on the thread that
                  // owns the connections.
                  connections_ = std::make_unique<AtspiConnections>();
                  display_ = X11Display::open();
                  finder_ = std::make_unique<FocusedFieldFinder>(*connections_, display_.get(), sleeper_);
              },
          .onStop =
              [this] {
                  // The finder goes first: it holds a reference to connections_ and a pointer to
                  // display_.
                  finder_.reset();
                  connections_.reset();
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
        auto focused = finder_->find();
        if (!focused) return std::nullopt;
        return AtspiTextField::read(focused.get());
    });
}

std::optional<FieldContent> SystemAXValueReader::focusedContent(std::chrono::milliseconds within) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed before submitting, so time spent queued behind other work counts
    // against `within`: 200 ms with 150 ms queued leaves 50 ms for the look.
    const auto deadline = Clock::now() + within;
    auto look = thread_.submit([this, deadline](std::stop_token) -> std::optional<FieldContent> {
        // The limit is checked between steps and handed to the content walk.
        const AtspiCalls::TimeoutBefore limit(deadline);
        if (limit.passed()) return std::nullopt;
        auto focused = finder_->find();
        if (!focused || limit.passed()) return std::nullopt;
        auto shown = AtspiContentWalk::shownIn(focused.get(), limit);
        if (!shown || limit.passed()) return std::nullopt;
        FieldContent content{.shown = std::move(*shown)};
        // When the field's value cannot be read, the content is still returned with only what is
        // shown.
        if (auto field = AtspiTextField::read(focused.get())) content.value = std::move(field->value);
        return content;
    });
    // A look that overruns is left to finish on the reader's thread; its answer is dropped.
    if (look.wait_until(deadline) != std::future_status::ready) return std::nullopt;
    return look.get();
}

std::optional<std::string> SystemAXValueReader::frontmostBundleID() {
    return thread_.call([this]() -> std::optional<std::string> {
        // display_ is null when the display could not be opened.
        if (!display_) return std::nullopt;
        auto active = X11ActiveWindow::query(*display_);
        return active ? active->appID : std::nullopt;
    });
}

std::optional<TWXError> SystemAXValueReader::insert(const std::string& text) {
    // call() returns the closure's result, so the caller waits and capturing `text` by reference
    // holds for the call.
    return thread_.call([&] { return AtspiTextField::insert(finder_->find().get(), text); });
}

}  // namespace tellwick
