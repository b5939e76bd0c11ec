#pragma once

#include <memory>

#include "foundation/ModifierHotkey.h"
#include "hotkey/HotkeyManager.h"

namespace tellwick {

// The hotkey tap as the core drives it: started once at launch, rebound when the setting
// changes. Events go to the handler given at construction.
class HotkeySource {
  public:
    virtual ~HotkeySource() = default;
    virtual void start() = 0;
    virtual void rebind(ModifierHotkey hotkey) = 0;
};

// Over the hotkey manager, which it owns.
class ManagedHotkeySource final : public HotkeySource {
  public:
    explicit ManagedHotkeySource(std::unique_ptr<HotkeyManager> manager) : manager_(std::move(manager)) {}
    void start() override { manager_->start(); }
    void rebind(ModifierHotkey hotkey) override { manager_->rebind(hotkey); }

  private:
    std::unique_ptr<HotkeyManager> manager_;
};

}  // namespace tellwick
