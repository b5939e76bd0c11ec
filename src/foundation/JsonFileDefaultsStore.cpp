#include "foundation/JsonFileDefaultsStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "foundation/Log.h"
#include "foundation/PrivateFolders.h"
#include "foundation/RegularFileRead.h"
#include "foundation/UniqueFd.h"

namespace tellwick {
namespace {

std::string errnoText(int error) {
    return std::strerror(error);
}

// Preferences are a few short values: anything far beyond that is not a file of ours, and a
// nesting this deep would exhaust the stack of the recursive writer.
constexpr std::size_t maxFileSize = std::size_t{1} << 20;
constexpr std::size_t maxDepth = 64;

// The deepest nesting of arrays and objects in the text, strings skipped; stops counting once
// past the limit.
std::size_t nestingDepth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > maxDepth) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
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

JsonFileDefaultsStore::Loaded JsonFileDefaultsStore::load(const std::filesystem::path& file) {
    Loaded loaded;
    // Without blocking: a FIFO put in the file's place would otherwise wait for a writer for ever.
    using Failure = RegularFileRead::Failure;
    auto read = readRegularFile(file, maxFileSize);
    switch (read.failure) {
        case Failure::none:
            break;
        case Failure::cannotOpen:
            if (read.error == ENOENT) return loaded;
            loaded.status = Loaded::Status::unreadable;
            loaded.problem = "cannot open: " + errnoText(read.error);
            return loaded;
        case Failure::cannotRead:
            loaded.status = Loaded::Status::unreadable;
            loaded.problem = "cannot read: " + errnoText(read.error);
            return loaded;
        case Failure::notRegular:
            loaded.status = Loaded::Status::unreadable;
            loaded.problem = "not a regular file";
            return loaded;
        case Failure::tooLarge:
            loaded.status = Loaded::Status::corrupt;
            loaded.problem = "larger than " + std::to_string(maxFileSize / 1024) + " KiB";
            return loaded;
    }
    const std::string& text = read.bytes;
    if (nestingDepth(text) > maxDepth) {
        loaded.status = Loaded::Status::corrupt;
        loaded.problem = "nested deeper than " + std::to_string(maxDepth) + " levels";
        return loaded;
    }
    // The parser's own messages quote the file's content: only the kind of fault is reported.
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
        loaded.status = Loaded::Status::corrupt;
        loaded.problem = "not valid JSON at byte " + std::to_string(error.byte);
    } catch (const nlohmann::json::out_of_range&) {
        loaded.status = Loaded::Status::corrupt;
        loaded.problem = "a number out of range";
    } catch (const nlohmann::json::exception&) {
        loaded.status = Loaded::Status::corrupt;
        loaded.problem = "not valid JSON";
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
    auto loaded = load(file_);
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
    // A linked file (as dotfile managers keep it) is written where the link points; the link stays.
    const auto target = linkTarget(file_);
    if (const auto error = createPrivateFolders(target.parent_path())) {
        Log::app().error("Preference {} not saved: cannot create the folder of {}: {}", key, target.string(),
                         error.message());
        return;
    }
    // Another process (a second instance, a settings helper) may update another key at the same
    // time: the whole read-modify-replace holds an exclusive lock on the folder, which, unlike the
    // file, is never replaced.
    UniqueFd folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        Log::app().error("Preference {} not saved: cannot open the folder of {}: {}", key, target.string(),
                         errnoText(errno));
        return;
    }
    while (::flock(folder.get(), LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        Log::app().error("Preference {} not saved: cannot lock the folder of {}: {}", key, target.string(),
                         errnoText(errno));
        return;
    }

    auto loaded = load(target);
    if (loaded.status == Loaded::Status::unreadable) {
        // Replacing a file we cannot read would lose whatever it holds.
        Log::app().error("Preference {} not saved: {} {}", key, file_.string(), loaded.problem);
        return;
    }
    if (loaded.status == Loaded::Status::corrupt) {
        const auto aside = freeAsideName(target);
        if (::rename(target.c_str(), aside.c_str()) != 0) {
            Log::app().error("Preference {} not saved: cannot move the unusable {} aside: {}", key,
                             target.string(), errnoText(errno));
            return;
        }
        Log::app().error("Preferences file {} was unusable ({}); kept it as {} and started afresh",
                         file_.string(), loaded.problem, aside.string());
    }
    loaded.object[std::string(key)] = std::move(value);
    // Texts that are not valid UTF-8 are written with replacement characters rather than refused.
    const auto text = loaded.object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    auto temp = target.string() + ".XXXXXX";
    UniqueFd fd(::mkstemp(temp.data()));  // created with mode 0600
    const auto fail = [&](const char* step) {
        const int error = errno;
        ::unlink(temp.c_str());
        Log::app().error("Preference {} not saved: cannot {} {}: {}", key, step, target.string(),
                         errnoText(error));
    };
    if (fd.get() < 0) {
        Log::app().error("Preference {} not saved: cannot create a file beside {}: {}", key, target.string(),
                         errnoText(errno));
        return;
    }
    if (!writeAll(fd.get(), text)) return fail("write");
    if (::fsync(fd.get()) != 0) return fail("flush");
    if (!fd.close()) return fail("close");
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail("replace");
    reportedProblem_.clear();
}

std::filesystem::path JsonFileDefaultsStore::linkTarget(const std::filesystem::path& file) {
    auto path = file;
    std::error_code ec;
    // As many links as the kernel itself follows; a longer chain or a loop is left to fail at open.
    for (int hops = 0; hops < 40; ++hops) {
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
        const auto next = std::filesystem::read_symlink(path, ec);
        if (ec) return path;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return file;
}

std::filesystem::path JsonFileDefaultsStore::freeAsideName(const std::filesystem::path& file) {
    // An earlier unusable file may be the user's only copy of their settings: never replace it.
    auto aside = file;
    aside += ".corrupt";
    std::error_code ec;
    for (int n = 2; n <= 1000; ++n) {
        if (std::filesystem::symlink_status(aside, ec).type() == std::filesystem::file_type::not_found) break;
        aside = file;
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
