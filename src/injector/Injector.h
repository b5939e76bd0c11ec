#pragma once

#include <stop_token>
#include <string>

#include "injector/InjectionOutcome.h"

namespace tellwick {

// Inserts a text into the focused application. Blocking; never throws. A stop request cancels
// what has not been posted yet.
class Injector {
  public:
    virtual ~Injector() = default;
    virtual InjectionOutcome inject(const std::string& text, std::stop_token stop) = 0;
};

}  // namespace tellwick
