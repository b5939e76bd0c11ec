#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/Alert.h"
#include "app/AlertPresenter.h"
#include "foundation/MainExecutor.h"
#include "store/LocalStore.h"

namespace tellwick {

// Signing out wipes the local store (it is not kept per user), so a sign-out that would remove
// the user's dictionary or dictation history asks first, saying what goes; "Cancel" keeps
// everything and the user signed in. With nothing to remove it signs out at once. Main thread.
class SignOutConfirmation : public std::enable_shared_from_this<SignOutConfirmation> {
  public:
    // What the store holds of the user's.
    struct Holdings {
        std::int64_t terms = 0;
        std::int64_t dictations = 0;
        bool operator==(const Holdings&) const = default;
    };

    SignOutConfirmation(MainExecutor& main, AlertPresenter& alerts);

    // Counts what `store` holds (the store answers off the main thread), then calls `signOut`
    // at once or once the user has chosen "Sign Out". Without a store there is nothing to remove.
    // A request while one is counting or asking is dropped: one question at a time.
    void request(const std::optional<LocalStore>& store, std::function<void()> signOut);

    // The question; `holdings` absent when the store could not count them.
    static Alert question(const std::optional<Holdings>& holdings);

  private:
    void decide(const std::optional<Holdings>& holdings, std::function<void()> signOut);

    MainExecutor& main_;
    AlertPresenter& alerts_;
    bool busy_ = false;
};

}  // namespace tellwick
