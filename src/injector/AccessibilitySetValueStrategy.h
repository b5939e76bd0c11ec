#pragma once

#include <memory>

#include "injector/AXValueWriting.h"
#include "injector/InjectionStrategy.h"

namespace tellwick {

// Writes the text straight into the focused element; tried only when an override names it.
class AccessibilitySetValueStrategy final : public InjectionStrategy {
  public:
    explicit AccessibilitySetValueStrategy(std::shared_ptr<AXValueWriting> writer)
        : writer_(std::move(writer)) {}

    InjectionStrategyKind kind() const override { return InjectionStrategyKind::accessibilitySetValue; }
    Posted post(const std::string& text, std::stop_token, const FieldSeen&) override {
        return {writer_->insert(text), {}};
    }

  private:
    std::shared_ptr<AXValueWriting> writer_;
};

}  // namespace tellwick
