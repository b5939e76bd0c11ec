/*
 * Runs the store's upkeep on a daily timer and wraps the wipe and the clearing of captured data.
 * Each action uses the store copy taken at storeOpened; without one, each returns early or answers
 * false.
 */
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
    // Cancelling first means a second storeOpened or a manual run leaves one pending timer, not
    // two.
    if (purgeTimer_) purgeTimer_->cancel();
    purgeTimer_ = postAfterIfAlive(env_.main, purgeInterval, weak_from_this(),
                                   [](Housekeeping& self) { self.purgeExpiredData(); });
    // The next run is already scheduled, so the daily cycle continues even before a store is held.
    if (!store_) return;
    // For example, now 10,000,000.7 floors to 10,000,000, which gives a cutoff of 2,224,000.
    const std::int64_t cutoff = static_cast<std::int64_t>(std::floor(env_.now())) - retentionSeconds;
    store_->purge(cutoff).onReady([](Outcome<void> purged) {
        if (!purged.ok()) Log::store().error("retention purge failed: {}", describeFailure(purged.error()));
    });
}

void Housekeeping::wipeLocalData() {
    if (!store_) return;
    whenReady(env_.main, weak_from_this(), store_->wipeAll(), [](Housekeeping& self, Outcome<void> wiped) {
        if (!wiped.ok()) {
            Log::store().error("sign-out wipe failed: {}", describeFailure(wiped.error()));
            return;
        }
        // The dictionary is emptied only after a successful wipe, and only while this object still
        // exists.
        self.dictionary_->clear();
        Log::store().info("wiped local data on sign-out (no per-user scoping at v1)");
    });
}

Deferred<bool> Housekeeping::clearCapturedData() {
    auto answer = std::make_shared<Promise<bool>>();
    auto result = answer->get_future();
    if (!store_) {
        answer->set_value(false);
        return result;
    }
    store_->clearCapturedData().onReady([answer](Outcome<void> cleared) {
        if (!cleared.ok()) {
            Log::store().error("clear captured data failed: {}", describeFailure(cleared.error()));
            answer->set_value(false);
            return;
        }
        Log::store().info("cleared on-device captured data (user request)");
        answer->set_value(true);
    });
    return result;
}

}  // namespace tellwick
