#include "auth/SupabaseTokenProvider.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <variant>

#include "auth/ErrorDescription.h"
#include "foundation/Log.h"
#include "foundation/SerialWorker.h"
#include "foundation/TWXError.h"

namespace tellwick {
namespace {

constexpr const char* kSessionExpiredMessage = "Your session expired — sign in again.";

// One refresh on the wire and everyone waiting for it.
class Flight {
  public:
    explicit Flight(std::uint64_t generation) : generation(generation) {}

    void complete(std::variant<AuthSession, TWXError> outcome) {
        {
            std::lock_guard lock(mutex_);
            outcome_.emplace(std::move(outcome));
        }
        done_.notify_all();
    }

    AuthSession wait(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, stop, [&] { return outcome_.has_value(); });
        if (!outcome_) {
            throw TWXError(TWXError::Code::networkUnreachable, "Couldn't reach the sign-in service.",
                           "token provider: wait for refresh stopped");
        }
        if (const auto* error = std::get_if<TWXError>(&*outcome_)) throw *error;
        return std::get<AuthSession>(*outcome_);
    }

    // The provider's generation when the refresh started: its outcome applies only while that
    // generation is current.
    const std::uint64_t generation;

  private:
    std::mutex mutex_;
    std::condition_variable_any done_;
    std::optional<std::variant<AuthSession, TWXError>> outcome_;
};

}  // namespace

// The provider's state, shared with refresh jobs so that a refresh may outlive its callers.
// `mutex` plays the provider's serial executor. Neither the network nor the storage runs under
// it: a storage call may wait a minute for a keyring prompt nobody answers, and `accessToken()`
// must not wait with it. Storage writes go to one writer thread instead, in the order of the
// state changes that asked for them, so a store can never land after a later clear.
struct SupabaseTokenProvider::Core {
    std::shared_ptr<SupabaseAuthAPI> api;
    std::shared_ptr<SessionStorage> storage;
    WallClock now;
    double skew = 0;

    mutable std::mutex mutex;
    std::optional<AuthSession> session;
    // Bumped whenever the session is replaced from outside (restore, adopt, logout), so a refresh
    // of an older session cannot overwrite or wipe the newer state.
    std::uint64_t generation = 0;
    std::shared_ptr<Flight> inFlight;
    std::function<void()> onSessionDropped;

    // What storage should hold: a session to store, or nothing to clear it.
    struct Write {
        std::optional<AuthSession> session;
        bool logFailure = true;  // a clear after a failed refresh fails quietly
    };
    // The latest write asked for and not yet started. Only the latest matters: one that is
    // replaced before it starts is never made.
    std::optional<Write> pendingWrite;
    bool writerQueued = false;

    // Under `mutex`, right where the state changes.
    void requestWriteLocked(Write write) {
        pendingWrite = std::move(write);
        if (writerQueued) return;
        writerQueued = true;
        writer.post([this](std::stop_token) { drainWrites(); });
    }

    void drainWrites() {
        for (;;) {
            Write write;
            {
                std::lock_guard lock(mutex);
                if (!pendingWrite) {
                    writerQueued = false;
                    return;
                }
                write = std::move(*pendingWrite);
                pendingWrite.reset();
            }
            perform(write);
        }
    }

    void perform(const Write& write) {
        if (write.session) {
            try {
                storage->save(*write.session);
            } catch (...) {
                Log::app().error("token provider persist failed: {}",
                                 describeError(std::current_exception()));
            }
            return;
        }
        try {
            storage->clear();
        } catch (...) {
            if (write.logFailure) {
                Log::app().error("token provider clear (secret service) failed: {}",
                                 describeError(std::current_exception()));
            }
        }
    }

    // Returns once every write asked for before the call has been made (or has failed).
    void flushWrites() {
        writer.call([] {});
    }

    std::shared_ptr<Flight> joinOrStartLocked(const std::shared_ptr<Core>& self, BackgroundRunner& runner,
                                              const AuthSession& current) {
        if (inFlight && inFlight->generation == generation) return inFlight;
        auto flight = std::make_shared<Flight>(generation);
        // A stopped caller may leave while the refresh finishes. Queued before the flight is
        // recorded, so a refresh that cannot be queued leaves no flight that nobody would complete.
        runner.run(BackgroundRunner::Priority::userInitiated,
                   [job = std::make_shared<RefreshJob>(self, flight, current)](std::stop_token stop) {
                       job->run(stop);
                   });
        inFlight = flight;
        return flight;
    }

    // One queued refresh. Dropped unrun (the provider is going away) it still completes its flight,
    // so no waiter is left hanging.
    struct RefreshJob {
        RefreshJob(std::shared_ptr<Core> core, std::shared_ptr<Flight> flight, const AuthSession& current)
            : core(std::move(core)),
              flight(std::move(flight)),
              refreshToken(current.refreshToken),
              email(current.email) {}
        RefreshJob(const RefreshJob&) = delete;
        RefreshJob& operator=(const RefreshJob&) = delete;
        ~RefreshJob() {
            if (!ran) abandon();
        }

        void run(std::stop_token stop) {
            ran = true;
            if (stop.stop_requested()) return abandon();
            runRefresh(core, flight, refreshToken, email);
        }
        void abandon() {
            {
                std::lock_guard lock(core->mutex);
                if (core->inFlight == flight) core->inFlight.reset();
            }
            flight->complete(TWXError(TWXError::Code::networkUnreachable,
                                      "Couldn't reach the sign-in service.",
                                      "token provider: shutting down before the refresh"));
        }

        std::shared_ptr<Core> core;
        std::shared_ptr<Flight> flight;
        std::string refreshToken;
        std::string email;
        bool ran = false;
    };

    static void runRefresh(std::shared_ptr<Core> self, std::shared_ptr<Flight> flight,
                           std::string refreshToken, std::string previousEmail) {
        std::variant<AuthSession, TWXError> outcome = TWXError(TWXError::Code::unexpected, "", "");
        try {
            AuthSession renewed = self->api->refresh(refreshToken);
            if (renewed.email.empty()) renewed.email = previousEmail;
            outcome = std::move(renewed);
        } catch (const TWXError& e) {
            outcome = e;
        } catch (...) {
            outcome = TWXError(TWXError::Code::sessionExpired, kSessionExpiredMessage,
                               "token refresh failed: " + describeError(std::current_exception()));
        }

        bool dropped = false;
        std::function<void()> notify;
        {
            std::lock_guard lock(self->mutex);
            if (self->generation == flight->generation) {
                if (const auto* renewed = std::get_if<AuthSession>(&outcome)) {
                    self->session = *renewed;
                    self->requestWriteLocked({*renewed});
                } else {
                    self->session.reset();
                    self->requestWriteLocked({std::nullopt, /*logFailure=*/false});
                    dropped = true;
                    notify = self->onSessionDropped;
                }
            }
            if (self->inFlight == flight) self->inFlight.reset();
        }
        // Told before any waiter sees the failure, so whoever shows the sign-in state hears of it
        // no later than the callers do.
        if (dropped && notify) notify();
        flight->complete(std::move(outcome));
    }

    // Last: destroyed first, it makes the writes still asked for (a sign-out's clear must not be
    // lost) while the fields above are still there.
    SerialWorker writer{
        SerialWorker::Options{.pending = SerialWorker::Pending::run, .name = "tellwick-auth"}};
};

SupabaseTokenProvider::SupabaseTokenProvider(std::shared_ptr<SupabaseAuthAPI> api,
                                             std::shared_ptr<SessionStorage> storage, WallClock now,
                                             Options options)
    : core_(std::make_shared<Core>()) {
    core_->api = std::move(api);
    core_->storage = std::move(storage);
    core_->now = std::move(now);
    core_->skew = options.skew;
}

SupabaseTokenProvider::~SupabaseTokenProvider() = default;

std::string SupabaseTokenProvider::accessToken(std::stop_token stop) {
    std::shared_ptr<Flight> flight;
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->session) {
            throw TWXError(TWXError::Code::notAuthenticated, "Sign in to dictate.",
                           "token provider: no session");
        }
        if (secondsSinceReferenceDate(core_->now()) + core_->skew < core_->session->expiresAt) {
            return core_->session->accessToken;
        }
        // Started under the same lock that saw the token due, so the refresh belongs to the
        // session that was current then.
        flight = core_->joinOrStartLocked(core_, refreshes_, *core_->session);
    }
    return flight->wait(std::move(stop)).accessToken;
}

std::optional<AuthSession> SupabaseTokenProvider::restore() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(core_->mutex);
        generation = core_->generation;
    }
    std::optional<AuthSession> loaded;
    try {
        loaded = core_->storage->load();
    } catch (...) {
        Log::app().error("token provider restore failed: {}", describeError(std::current_exception()));
    }
    std::lock_guard lock(core_->mutex);
    // A sign-in or sign-out while the store was read (it may wait for an unlock prompt) is newer
    // than what was read: it stays, and it is the answer.
    if (core_->generation != generation) return core_->session;
    core_->session = loaded;
    ++core_->generation;
    return loaded;
}

void SupabaseTokenProvider::adopt(const AuthSession& session) {
    std::lock_guard lock(core_->mutex);
    core_->session = session;
    ++core_->generation;
    core_->requestWriteLocked({session});
}

void SupabaseTokenProvider::logout() {
    std::optional<std::string> token;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->session) token = core_->session->accessToken;
        core_->session.reset();
        ++core_->generation;
        core_->requestWriteLocked({std::nullopt});
    }
    // The local sign-out is complete, the stored session gone, before the service is told.
    core_->flushWrites();
    if (!token) return;
    try {
        core_->api->logout(*token);
    } catch (...) {
        Log::app().error("token provider logout (best-effort) failed: {}",
                         describeError(std::current_exception()));
    }
}

void SupabaseTokenProvider::flushStorage() {
    core_->flushWrites();
}

std::optional<AuthSession> SupabaseTokenProvider::currentSession() const {
    std::lock_guard lock(core_->mutex);
    return core_->session;
}

void SupabaseTokenProvider::setOnSessionDropped(std::function<void()> callback) {
    std::lock_guard lock(core_->mutex);
    core_->onSessionDropped = std::move(callback);
}

}  // namespace tellwick
