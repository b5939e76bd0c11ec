#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "foundation/DefaultsStore.h"

namespace tellwick {

// The defaults store on Linux: one JSON object in a file, read afresh on every call and replaced
// atomically (a private temporary file renamed over it) on every write, under an advisory lock
// so that writers in several processes never lose each other's keys. A file that cannot be used
// (not JSON, a number out of range, absurdly large or deeply nested) reads as empty, so every
// preference falls back to its default; the next write moves it aside to "<name>.corrupt"
// instead of overwriting it. Anything that is not a regular file (a FIFO, a folder) is refused
// and never replaced. A symbolic link is written through to its target.
class JsonFileDefaultsStore final : public DefaultsStore {
  public:
    explicit JsonFileDefaultsStore(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& path() const { return file_; }

    std::optional<DefaultsValue> value(std::string_view key) const override;
    void setValue(std::string_view key, DefaultsValue value) override;

    // "$XDG_CONFIG_HOME/tellwick/defaults.json", or "$HOME/.config/tellwick/defaults.json" when
    // XDG_CONFIG_HOME is unset, empty or not absolute (as the XDG rules require).
    static std::filesystem::path standardPath(const char* xdgConfigHome, const char* home);

  private:
    struct Loaded;
    static Loaded load(const std::filesystem::path& file);
    // The file a chain of symbolic links ends at (the path itself when it is no link).
    static std::filesystem::path linkTarget(const std::filesystem::path& file);
    // Where an unusable file is moved: ".corrupt", or ".corrupt-N" when earlier ones are kept there.
    static std::filesystem::path freeAsideName(const std::filesystem::path& file);
    void report(const std::string& problem) const;

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    // The last problem logged, so that a broken file read on every call is reported once.
    mutable std::string reportedProblem_;
};

// The application's own store at the standard path, created on first use.
DefaultsStore& standardDefaults();

}  // namespace tellwick
