#pragma once

#include "app/AlertPresenter.h"

namespace tellwick {

// The core's alerts as message boxes, opened without a nested event loop.
class QtAlertPresenter final : public AlertPresenter {
  public:
    void present(const Alert& alert, Choice onChoice) override;
};

}  // namespace tellwick
