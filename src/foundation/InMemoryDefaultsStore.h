#pragma once

#include <map>
#include <mutex>
#include <string>

#include "foundation/DefaultsStore.h"

namespace tellwick {

// A defaults store that lives only in memory: for tests and for models that must not touch the
// user's file.
class InMemoryDefaultsStore final : public DefaultsStore {
  public:
    std::optional<DefaultsValue> value(std::string_view key) const override {
        std::lock_guard guard(mutex_);
        const auto found = values_.find(key);
        if (found == values_.end()) return std::nullopt;
        return found->second;
    }

    void setValue(std::string_view key, DefaultsValue value) override {
        std::lock_guard guard(mutex_);
        values_.insert_or_assign(std::string(key), std::move(value));
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, DefaultsValue, std::less<>> values_;
};

}  // namespace tellwick
