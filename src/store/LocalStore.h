#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Sleeper.h"
#include "store/CorrectionRepository.h"
#include "store/DictationLogRepository.h"
#include "store/DictionaryRepository.h"

namespace tellwick {

// The local database: opens (creating and migrating) the file, owns the one connection and hands
// out the three repositories. Copies share the connection, which closes with the last holder.
// All operations queue on that connection in call order; see DatabaseQueue.
class LocalStore {
  public:
    static constexpr std::int64_t maxDictationLogRows = 10000;

    // Creates the missing folders, opens the file (mode 0600 when it is new) and runs the
    // migrations. Blocks until done; throws TWXError storeUnavailable on any failure.
    static LocalStore open(const std::filesystem::path& path);
    // The same on a private in-memory database.
    static LocalStore inMemory();
    // Over a queue whose database is already open and migrated. A holder of the queue can put
    // its own operations in line with the store's: a test holds the store's thread that way.
    explicit LocalStore(std::shared_ptr<DatabaseQueue> queue);

    // $XDG_DATA_HOME/Tellwick/store.db, or ~/.local/share/Tellwick/store.db when XDG_DATA_HOME
    // is unset, empty or relative. Creates nothing.
    static std::filesystem::path defaultPath();
    static std::filesystem::path defaultPath(const std::optional<std::string>& xdgDataHome,
                                             const std::optional<std::string>& home);

    const DictionaryRepository& dictionary() const { return dictionary_; }
    const DictationLogRepository& dictationLog() const { return dictationLog_; }
    const CorrectionRepository& corrections() const { return corrections_; }

    // Deletes every correction and every dictation log row, in one write: a failure leaves
    // both tables as they were.
    Deferred<void> clearCapturedData() const;
    // Deletes all three tables in one write, so a sign-out never leaves part of the previous
    // user's data behind.
    Deferred<void> wipeAll() const;
    // Retention: corrections and log rows older than the cutoff go, then the log is capped at
    // maxDictationLogRows. Three writes; the first failure ends it with its error.
    Deferred<void> purge(std::int64_t olderThan) const;
    // Waits until every operation submitted before the call has run, at most `bound` on `clock`;
    // true when they all did.
    bool waitForQueued(std::chrono::milliseconds bound, Sleeper& clock) const;
    // The same in real time.
    bool waitForQueued(std::chrono::milliseconds bound) const;

  private:
    static LocalStore openDatabase(const std::string& path);

    std::shared_ptr<DatabaseQueue> queue_;
    DictionaryRepository dictionary_;
    DictationLogRepository dictationLog_;
    CorrectionRepository corrections_;
};

}  // namespace tellwick
