#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "foundation/TWXError.h"
#include "injector/InjectionStrategyKind.h"

namespace tellwick {

// One insertion technique. No error means the input was posted, not that it landed: only the
// chain reads the field back. An error means nothing was inserted.
class InjectionStrategy {
  public:
    virtual ~InjectionStrategy() = default;
    virtual InjectionStrategyKind kind() const = 0;
    virtual std::optional<TWXError> inject(const std::string& text, std::stop_token stop) = 0;
};

}  // namespace tellwick
