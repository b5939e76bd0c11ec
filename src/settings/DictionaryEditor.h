#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/BackgroundRunner.h"
#include "foundation/Deferred.h"
#include "foundation/MainExecutor.h"
#include "foundation/Outcome.h"
#include "settings/ImportProgress.h"
#include "settings/SettingsDictionary.h"
#include "store/DictionaryEntry.h"

namespace tellwick {

// The personal dictionary as the settings window edits it: the entries it shows, the one status
// line of the last dictionary action, adding, editing and deleting terms, and the import and
// export of the exchange file. The settings model owns it and announces its changes. Main thread
// only.
//
// Operations that touch the store or a file wait off the main thread and finish on it; each one
// keeps the editor alive until it has finished, so a window closed meanwhile loses nothing. Their
// optional `done` continuations run on the main thread after the editor's own steps.
class DictionaryEditor : public std::enable_shared_from_this<DictionaryEditor> {
  public:
    // Which of the editor's fields was assigned.
    enum class Change { entries, statusMessage };

    struct ImportCounts {
        int imported = 0;
        int skipped = 0;
        bool operator==(const ImportCounts&) const = default;
    };

    // `dictionary` is null when there is no open local store. `onChange` is called after every
    // assignment of a field, also when the value did not change; `onDictionaryChange` after every
    // change that reached the store, so the application reloads its own copy. `main` and `runner`
    // must outlive the editor and every operation it has started. An import calls `makeID` and
    // `now` on the runner, so they must be safe off the main thread.
    static std::shared_ptr<DictionaryEditor> create(std::shared_ptr<SettingsDictionary> dictionary,
                                                    std::function<std::string()> makeID,
                                                    std::function<std::int64_t()> now,
                                                    std::function<void()> onDictionaryChange,
                                                    std::function<void(Change)> onChange, MainExecutor& main,
                                                    BackgroundRunner& runner);

    DictionaryEditor(const DictionaryEditor&) = delete;
    DictionaryEditor& operator=(const DictionaryEditor&) = delete;

    // Empty until the first reload.
    const std::vector<DictionaryEntry>& entries() const { return *entries_; }
    const std::optional<std::string>& statusMessage() const { return statusMessage_; }
    // The window's own result lines (file panels) go here too.
    void setStatusMessage(std::optional<std::string> message);
    // Told of each import as it begins, with the progress it reports until it has ended.
    void setOnImportStart(std::function<void(std::shared_ptr<const ImportProgress>)> onImportStart);

    void reloadDictionary(std::function<void()> done = {});
    void addEntry(std::string phrase, std::string canonical, std::function<void(bool)> done = {});
    void updateEntry(std::string id, std::string phrase, std::string canonical,
                     std::function<void(bool)> done = {});
    void deleteEntry(std::string id, std::function<void(bool)> done = {});
    // `text` is a whole exchange file. Parsing and the duplicate checks run off the main thread and
    // the store's answers come back to it; a refused import (a term too long) saves nothing and
    // says why.
    void importDictionary(std::string text, std::function<void(ImportCounts)> done = {});
    // The same with the file read off the main thread too: at most
    // DictionaryImport::maxFileBytes of UTF-8, else nothing is imported.
    void importDictionaryFile(std::filesystem::path path, std::function<void(ImportCounts)> done = {});
    // The exchange text of the entries in memory.
    std::string exportText() const;
    // Writes exportText() of the entries as they are now to `path` off the main thread, replacing
    // the file atomically, and says how it went in the status line.
    void exportDictionaryFile(std::filesystem::path path, std::function<void(bool)> done = {});

    // The first missing field's message, or nothing.
    static std::optional<std::string> validationMessage(std::string_view phrase, std::string_view canonical);
    // Whether an entry other than `excludingID` has the trimmed candidate as phrase, ignoring case
    // and normalisation.
    static bool isDuplicatePhrase(std::string_view candidate, const std::vector<DictionaryEntry>& entries,
                                  const std::optional<std::string>& excludingID = std::nullopt);

  private:
    struct ImportStep;

    DictionaryEditor(std::shared_ptr<SettingsDictionary> dictionary, std::function<std::string()> makeID,
                     std::function<std::int64_t()> now, std::function<void()> onDictionaryChange,
                     std::function<void(Change)> onChange, MainExecutor& main, BackgroundRunner& runner);

    // A new manual entry: the time first, then the id.
    std::function<DictionaryEntry(std::string phrase, std::string canonical)> entryMaker() const;
    // Calls `done(outcome)` on the main thread once the result is delivered; the editor lives at
    // least until then.
    template <typename R, typename Done>
    void await(Deferred<R> result, Done done);
    void finishChange(std::function<void(bool)> done);
    void startImport(std::function<std::string()> readText, std::function<void(ImportCounts)> done);
    // Runs `rounds()` on the runner, which answers the import's rounds with every answer so far
    // recorded, and decides the next batch there too; then continueImport on the main thread.
    template <typename Work>
    void decideImport(Work rounds, std::shared_ptr<ImportProgress> progress,
                      std::function<void(ImportCounts)> done);
    void continueImport(Outcome<ImportStep> step, std::shared_ptr<ImportProgress> progress,
                        std::function<void(ImportCounts)> done);

    // Shared with an import or export under way, which reads the list it started with off the main
    // thread.
    std::shared_ptr<const std::vector<DictionaryEntry>> entries_ =
        std::make_shared<const std::vector<DictionaryEntry>>();
    std::optional<std::string> statusMessage_;

    std::shared_ptr<SettingsDictionary> dictionary_;
    std::function<std::string()> makeID_;
    std::function<std::int64_t()> now_;
    std::function<void()> onDictionaryChange_;
    std::function<void(Change)> onChange_;
    std::function<void(std::shared_ptr<const ImportProgress>)> onImportStart_;
    MainExecutor& main_;
    BackgroundRunner& runner_;
};

}  // namespace tellwick
