#include "injector/linux/SystemAXValueReader.h"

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
                  connections_ = std::make_unique<AtspiConnections>();
                  display_ = X11Display::open();
                  finder_ = std::make_unique<FocusedFieldFinder>(*connections_, display_.get(), sleeper_);
              },
          .onStop =
              [this] {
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

std::optional<FieldContent> SystemAXValueReader::focusedContent() {
    return thread_.call([this]() -> std::optional<FieldContent> {
        auto focused = finder_->find();
        if (!focused) return std::nullopt;
        auto shown = AtspiContentWalk::shownIn(focused.get());
        if (!shown) return std::nullopt;
        FieldContent content{.shown = std::move(*shown)};
        if (auto field = AtspiTextField::read(focused.get())) content.value = std::move(field->value);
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
    return thread_.call([&] { return AtspiTextField::insert(finder_->find().get(), text); });
}

}  // namespace tellwick
