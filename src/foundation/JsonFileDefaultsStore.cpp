#include "foundation/JsonFileDefaultsStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/Log.h"

namespace tellwick {
namespace {

class UniqueFd {
  public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    // Closes now, reporting the error a deferred write may only show at close.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

std::string errnoText(int error) {
    return std::strerror(error);
}

bool writeAll(int fd, const std::string& data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

struct JsonFileDefaultsStore::Loaded {
    enum class Status { missing, ok, unreadable, corrupt };
    Status status = Status::missing;
    nlohmann::json object = nlohmann::json::object();
    std::string problem;
};

JsonFileDefaultsStore::Loaded JsonFileDefaultsStore::load() const {
    Loaded loaded;
    UniqueFd fd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return loaded;
        loaded.status = Loaded::Status::unreadable;
        loaded.problem = "cannot open: " + errnoText(errno);
        return loaded;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            loaded.status = Loaded::Status::unreadable;
            loaded.problem = "cannot read: " + errnoText(errno);
            return loaded;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    try {
        auto parsed = nlohmann::json::parse(text);
        if (!parsed.is_object()) {
            loaded.status = Loaded::Status::corrupt;
            loaded.problem = "not a JSON object";
            return loaded;
        }
        loaded.status = Loaded::Status::ok;
        loaded.object = std::move(parsed);
    } catch (const nlohmann::json::parse_error& error) {
        // Only the position: the parser's message quotes the file's content.
        loaded.status = Loaded::Status::corrupt;
        loaded.problem = "not valid JSON at byte " + std::to_string(error.byte);
    }
    return loaded;
}

void JsonFileDefaultsStore::report(const std::string& problem) const {
    if (problem == reportedProblem_) return;
    reportedProblem_ = problem;
    Log::app().error("Preferences file {} is unusable ({}); using defaults", file_.string(), problem);
}

std::optional<DefaultsValue> JsonFileDefaultsStore::value(std::string_view key) const {
    std::lock_guard guard(mutex_);
    auto loaded = load();
    if (loaded.status == Loaded::Status::unreadable || loaded.status == Loaded::Status::corrupt) {
        report(loaded.problem);
        return std::nullopt;
    }
    reportedProblem_.clear();
    const auto found = loaded.object.find(key);
    if (found == loaded.object.end()) return std::nullopt;
    return *found;
}

void JsonFileDefaultsStore::setValue(std::string_view key, DefaultsValue value) {
    std::lock_guard guard(mutex_);
    auto loaded = load();
    if (loaded.status == Loaded::Status::unreadable) {
        // Replacing a file we cannot read would lose whatever it holds.
        Log::app().error("Preference {} not saved: {} {}", key, file_.string(), loaded.problem);
        return;
    }
    if (loaded.status == Loaded::Status::corrupt) {
        const auto aside = freeAsideName();
        if (::rename(file_.c_str(), aside.c_str()) != 0) {
            Log::app().error("Preference {} not saved: cannot move the unusable {} aside: {}", key,
                             file_.string(), errnoText(errno));
            return;
        }
        Log::app().error("Preferences file {} was unusable ({}); kept it as {} and started afresh",
                         file_.string(), loaded.problem, aside.string());
    }
    loaded.object[std::string(key)] = std::move(value);
    // Texts that are not valid UTF-8 are written with replacement characters rather than refused.
    const auto text = loaded.object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    auto temp = file_.string() + ".XXXXXX";
    UniqueFd fd(::mkstemp(temp.data()));  // created with mode 0600
    const auto fail = [&](const char* step) {
        const int error = errno;
        ::unlink(temp.c_str());
        Log::app().error("Preference {} not saved: cannot {} {}: {}", key, step, file_.string(),
                         errnoText(error));
    };
    if (fd.get() < 0) {
        Log::app().error("Preference {} not saved: cannot create a file beside {}: {}", key, file_.string(),
                         errnoText(errno));
        return;
    }
    if (!writeAll(fd.get(), text)) return fail("write");
    if (::fsync(fd.get()) != 0) return fail("flush");
    if (!fd.close()) return fail("close");
    if (::rename(temp.c_str(), file_.c_str()) != 0) return fail("replace");
    reportedProblem_.clear();
}

std::filesystem::path JsonFileDefaultsStore::freeAsideName() const {
    // An earlier unusable file may be the user's only copy of their settings: never replace it.
    auto aside = file_;
    aside += ".corrupt";
    std::error_code ec;
    for (int n = 2; n <= 1000; ++n) {
        if (std::filesystem::symlink_status(aside, ec).type() == std::filesystem::file_type::not_found) break;
        aside = file_;
        aside += ".corrupt-" + std::to_string(n);
    }
    return aside;
}

std::filesystem::path JsonFileDefaultsStore::standardPath(const char* xdgConfigHome, const char* home) {
    std::filesystem::path base;
    if (xdgConfigHome && xdgConfigHome[0] == '/') {
        base = xdgConfigHome;
    } else {
        base = std::filesystem::path(home ? home : "") / ".config";
    }
    return base / "tellwick" / "defaults.json";
}

DefaultsStore& standardDefaults() {
    static JsonFileDefaultsStore store([] {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* entry = ::getpwuid(::getuid());
            home = entry ? entry->pw_dir : "/";
        }
        return JsonFileDefaultsStore::standardPath(std::getenv("XDG_CONFIG_HOME"), home);
    }());
    return store;
}

}  // namespace tellwick
