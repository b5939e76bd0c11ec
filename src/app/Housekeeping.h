#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/AppEnvironment.h"
#include "app/DictionaryCache.h"
#include "foundation/Deferred.h"
#include "store/LocalStore.h"

namespace tellwick {

// The store's upkeep beside the dictation: the daily purge of what is past the retention period,
// the wipe at sign-out and the user's clearing of captured data. Confined to the main thread;
// without a store each does nothing.
class Housekeeping : public std::enable_shared_from_this<Housekeeping> {
  public:
    static constexpr std::int64_t retentionSeconds = 7'776'000;  // 90 days
    static constexpr std::chrono::hours purgeInterval{24};

    // `dictionary` is emptied with the store at the wipe.
    Housekeeping(AppEnvironment env, std::shared_ptr<DictionaryCache> dictionary);

    // Starts the purge.
    void storeOpened(const LocalStore& store);
    // Deletes log rows and corrections past the retention period, then schedules the next run a
    // day later.
    void purgeExpiredData();
    // Deletes everything the store holds (sign-out) and the dictionary held in memory.
    void wipeLocalData();
    // True once the log and the corrections are deleted; false without a store or on failure.
    Deferred<bool> clearCapturedData();

  private:
    AppEnvironment env_;
    std::shared_ptr<DictionaryCache> dictionary_;
    std::optional<LocalStore> store_;
    std::optional<TaskHandle> purgeTimer_;
};

}  // namespace tellwick
