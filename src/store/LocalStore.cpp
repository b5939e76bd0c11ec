#include "store/LocalStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <future>
#include <stdexcept>
#include <stop_token>
#include <system_error>
#include <vector>

#include "foundation/PrivateFolders.h"
#include "foundation/TWXError.h"
#include "store/Migrator.h"
#include "store/StoreSchema.h"

namespace tellwick {

LocalStore::LocalStore(std::shared_ptr<DatabaseQueue> queue)
    : queue_(queue), dictionary_(queue), dictationLog_(queue), corrections_(queue) {}

LocalStore LocalStore::openDatabase(const std::string& path) {
    Database db = Database::open(path);
    Migrator migrator;
    StoreSchema::registerMigrations(migrator);
    migrator.migrate(db);
    return LocalStore(std::make_shared<DatabaseQueue>(std::move(db)));
}

namespace {

// The dictation log and corrections hold what the user said: a new file is readable by its
// owner only. An existing file keeps the mode it has. Opened without blocking and refused unless
// it is a regular file: a FIFO in its place would otherwise hold the caller for ever.
void createPrivateFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
    struct stat info {};
    const bool statted = ::fstat(fd, &info) == 0;
    const int error = errno;
    ::close(fd);
    if (!statted) throw std::system_error(error, std::generic_category(), "cannot inspect " + path.string());
    if (!S_ISREG(info.st_mode)) throw std::runtime_error(path.string() + " is not a regular file");
}

// SQLite opens the rollback journal (and, for a store once in WAL mode, the -wal and -shm files)
// beside the store without asking what they are: a FIFO there would block the open for ever.
// They are refused like the store itself; a missing one is fine.
void refuseIrregularCompanions(const std::filesystem::path& path) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::filesystem::path companion = path.string() + suffix;
        std::error_code error;
        const auto status = std::filesystem::status(companion, error);
        if (status.type() == std::filesystem::file_type::not_found) continue;
        if (error) throw std::system_error(error, "cannot inspect " + companion.string());
        if (status.type() != std::filesystem::file_type::regular)
            throw std::runtime_error(companion.string() + " is not a regular file");
    }
}

}  // namespace

LocalStore LocalStore::open(const std::filesystem::path& path) {
    try {
        if (path.has_parent_path()) {
            if (const auto error = createPrivateFolders(path.parent_path()))
                throw std::system_error(error, "cannot create " + path.parent_path().string());
        }
        createPrivateFile(path);
        refuseIrregularCompanions(path);
        return openDatabase(path.string());
    } catch (const std::exception& error) {
        throw TWXError(
            TWXError::Code::storeUnavailable,
            "Couldn't open local storage. Some history and dictionary features may be unavailable.",
            "LocalStore open/migrate failed at " + path.string() + ": " + error.what());
    }
}

LocalStore LocalStore::inMemory() {
    try {
        return openDatabase(":memory:");
    } catch (const std::exception& error) {
        throw TWXError(TWXError::Code::storeUnavailable, "Couldn't open local storage.",
                       std::string("LocalStore in-memory open/migrate failed: ") + error.what());
    }
}

std::filesystem::path LocalStore::defaultPath(const std::optional<std::string>& xdgDataHome,
                                              const std::optional<std::string>& home) {
    std::filesystem::path base;
    if (xdgDataHome && std::filesystem::path(*xdgDataHome).is_absolute()) {
        base = *xdgDataHome;
    } else {
        base = std::filesystem::path(home.value_or("")) / ".local" / "share";
    }
    return base / "Tellwick" / "store.db";
}

std::filesystem::path LocalStore::defaultPath() {
    auto fromEnv = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value || !*value) return std::nullopt;
        return std::string(value);
    };
    auto home = fromEnv("HOME");
    if (!home) {
        // No HOME (a bare service environment): the password database still knows it.
        std::vector<char> buffer(16384);
        passwd record{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir) {
            home = std::string(found->pw_dir);
        }
    }
    return defaultPath(fromEnv("XDG_DATA_HOME"), home);
}

Deferred<void> LocalStore::clearCapturedData() const {
    return queue_->write([](Database& db) {
        db.execute("DELETE FROM corrections");
        db.execute("DELETE FROM dictation_log");
    });
}

Deferred<void> LocalStore::wipeAll() const {
    return queue_->write([](Database& db) {
        db.execute("DELETE FROM corrections");
        db.execute("DELETE FROM dictation_log");
        db.execute("DELETE FROM dictionary_entries");
    });
}

Deferred<void> LocalStore::purge(std::int64_t olderThan) const {
    // One queued job holding three transactions: a failing step throws before the later ones
    // run, and the steps already committed stay committed.
    return queue_->read([olderThan](Database& db) {
        const std::function<void()> steps[] = {
            [&] { db.change("DELETE FROM corrections WHERE captured_at < ?", olderThan); },
            [&] { db.change("DELETE FROM dictation_log WHERE created_at < ?", olderThan); },
            [&] { DictationLogRepository::deleteOldestBeyond(db, maxDictationLogRows); },
        };
        for (const auto& step : steps) {
            Transaction write(db);
            step();
            write.commit();
        }
    });
}

bool LocalStore::waitForQueued(std::chrono::milliseconds bound, Sleeper& clock) const {
    // The queue runs in submission order: once this empty read has run, everything before it has.
    // Its answer ends the wait early, so the bound is the clock's alone, never the machine's speed.
    std::stop_source drained;
    queue_->read([](Database&) {}).onReady([drained](Outcome<void>) mutable { drained.request_stop(); });
    clock.sleepFor(bound, drained.get_token());
    return drained.stop_requested();
}

bool LocalStore::waitForQueued(std::chrono::milliseconds bound) const {
    SystemSleeper realTime;
    return waitForQueued(bound, realTime);
}

}  // namespace tellwick
