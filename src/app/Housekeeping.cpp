#include "app/Housekeeping.h"

#include <cmath>
#include <utility>

#include "foundation/Log.h"
#include "foundation/MainThreadHop.h"
#include "foundation/OffMain.h"

namespace tellwick {

using Priority = BackgroundRunner::Priority;

Housekeeping::Housekeeping(AppEnvironment env, std::shared_ptr<DictionaryCache> dictionary)
    : env_(std::move(env)), dictionary_(std::move(dictionary)) {}

void Housekeeping::storeOpened(const LocalStore& store) {
    store_ = store;
    purgeExpiredData();
}

void Housekeeping::purgeExpiredData() {
    if (purgeTimer_) purgeTimer_->cancel();
    purgeTimer_ = postAfterIfAlive(env_.main, purgeInterval, weak_from_this(),
                                   [](Housekeeping& self) { self.purgeExpiredData(); });
    if (!store_) return;
    const std::int64_t cutoff = static_cast<std::int64_t>(std::floor(env_.now())) - retentionSeconds;
    auto done = std::make_shared<std::future<void>>(store_->purge(cutoff));
    env_.background.run(Priority::utility, [done](std::stop_token) {
        try {
            done->get();
        } catch (...) {
            Log::store().error("retention purge failed: {}", describeFailure(std::current_exception()));
        }
    });
}

void Housekeeping::wipeLocalData() {
    if (!store_) return;
    whenReady(env_.background, env_.main, weak_from_this(), store_->wipeAll(),
              [](Housekeeping& self, Outcome<void> wiped) {
                  if (!wiped.ok()) {
                      Log::store().error("sign-out wipe failed: {}", describeFailure(wiped.error()));
                      return;
                  }
                  self.dictionary_->clear();
                  Log::store().info("wiped local data on sign-out (no per-user scoping at v1)");
              });
}

std::future<bool> Housekeeping::clearCapturedData() {
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    if (!store_) {
        answer->set_value(false);
        return future;
    }
    auto cleared = std::make_shared<std::future<void>>(store_->clearCapturedData());
    env_.background.run(Priority::userInitiated, [cleared, answer](std::stop_token) {
        try {
            cleared->get();
        } catch (...) {
            Log::store().error("clear captured data failed: {}", describeFailure(std::current_exception()));
            answer->set_value(false);
            return;
        }
        Log::store().info("cleared on-device captured data (user request)");
        answer->set_value(true);
    });
    return future;
}

}  // namespace tellwick
