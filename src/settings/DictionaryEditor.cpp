/*
 * Edits the user's dictionary for the settings window: it adds, changes and deletes single terms,
 * imports text or files, and exports to a file, reporting through a status message and the change
 * callbacks. Store results and runner work come back on the main executor. After each successful
 * write the whole list is reloaded, onDictionaryChange fires and the status is cleared. The loaded
 * list is a shared const snapshot replaced whole on reload, so background work can keep the
 * version it started from. An import loops between the runner and the main thread until a round
 * yields an empty batch.
 */
#include "settings/DictionaryEditor.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "foundation/Log.h"
#include "foundation/OffMain.h"
#include "settings/DictionaryExport.h"
#include "settings/DictionaryImport.h"
#include "store/DictionaryExporter.h"
#include "text/Unicode.h"

namespace tellwick {
namespace {

// Shown whenever no store was given; each operation checks this before it touches the store.
constexpr const char* noStoreMessage = "Local storage is unavailable.";
constexpr auto priority = BackgroundRunner::Priority::userInitiated;

// Both validation and saving use this trim, so what is checked is what is stored.
std::string trimmed(std::string_view text) {
    return unicode::trimmed(text, unicode::CharClass::whitespaceAndNewlines);
}

// "s" unless the count is exactly 1.
const char* plural(int count) {
    return count == 1 ? "" : "s";
}

// For example counted(1, "term") is "1 term", while counted(0, "term") and counted(3, "term") give
// "0 terms" and "3 terms".
std::string counted(int count, const char* noun) {
    return std::to_string(count) + " " + noun + plural(count);
}

// Worked cases: imported 5, skipped 1, no problems gives "Imported 5 terms, skipped 1 duplicate.";
// with 2 failed it becomes "Imported 5, skipped 1 duplicate; 2 couldn't be saved (storage error)."
// with the noun dropped from the first count.
std::string importSummary(const DictionaryImport::Tally& tally) {
    const std::string skippedPart = "skipped " + counted(tally.skipped, "duplicate");
    if (tally.failed == 0 && tally.refused == 0) {
        return "Imported " + counted(tally.imported, "term") + ", " + skippedPart + ".";
    }
    std::string summary = "Imported " + std::to_string(tally.imported) + ", " + skippedPart;
    if (tally.failed > 0)
        summary += "; " + std::to_string(tally.failed) + " couldn't be saved (storage error)";
    if (tally.refused > 0) summary += "; " + counted(tally.refused, "line") + " refused (control characters)";
    return summary + ".";
}

}  // namespace

// The import's decisions so far, and the batch they call for next (empty when every line is
// decided). The rounds are only ever touched by one job at a time, on the runner.
struct DictionaryEditor::ImportStep {
    std::shared_ptr<DictionaryImport::Rounds> rounds;
    std::vector<DictionaryEntry> batch;
};

// Built only inside a shared_ptr because await and the import and export jobs call
// shared_from_this and weak_from_this, which need the editor already owned that way.
std::shared_ptr<DictionaryEditor> DictionaryEditor::create(std::shared_ptr<SettingsDictionary> dictionary,
                                                           std::function<std::string()> makeID,
                                                           std::function<std::int64_t()> now,
                                                           std::function<void()> onDictionaryChange,
                                                           std::function<void(Change)> onChange,
                                                           MainExecutor& main, BackgroundRunner& runner) {
    return std::shared_ptr<DictionaryEditor>(
        new DictionaryEditor(std::move(dictionary), std::move(makeID), std::move(now),
                             std::move(onDictionaryChange), std::move(onChange), main, runner));
}

DictionaryEditor::DictionaryEditor(std::shared_ptr<SettingsDictionary> dictionary,
                                   std::function<std::string()> makeID, std::function<std::int64_t()> now,
                                   std::function<void()> onDictionaryChange,
                                   std::function<void(Change)> onChange, MainExecutor& main,
                                   BackgroundRunner& runner)
    : dictionary_(std::move(dictionary)),
      makeID_(std::move(makeID)),
      now_(std::move(now)),
      onDictionaryChange_(std::move(onDictionaryChange)),
      onChange_(std::move(onChange)),
      main_(main),
      runner_(runner) {}

// The callback gets each import's progress object before any reading or parsing starts.
void DictionaryEditor::setOnImportStart(
    std::function<void(std::shared_ptr<const ImportProgress>)> onImportStart) {
    onImportStart_ = std::move(onImportStart);
}

// Any status change, including clearing it with nullopt, is announced as Change::statusMessage.
void DictionaryEditor::setStatusMessage(std::optional<std::string> message) {
    statusMessage_ = std::move(message);
    if (onChange_) onChange_(Change::statusMessage);
}

// Copies makeID_ and now_ instead of capturing the editor, so import rounds can make entries on
// the runner. One clock read serves as both createdAt and updatedAt; each new entry gets weight
// 1.0, the manual source and no hint.
std::function<DictionaryEntry(std::string, std::string)> DictionaryEditor::entryMaker() const {
    return [makeID = makeID_, now = now_](std::string phrase, std::string canonical) {
        const std::int64_t time = now();
        return DictionaryEntry{
            .id = makeID(),
            .phrase = std::move(phrase),
            .canonical = std::move(canonical),
            .phoneticHint = std::nullopt,
            .weight = 1.0,
            .source = DictionaryEntry::Source::manual,
            .createdAt = time,
            .updatedAt = time,
        };
    };
}

// The continuation receives the outcome whether it succeeded or failed, so each done callback here
// must handle both.
template <typename R, typename Done>
void DictionaryEditor::await(Deferred<R> result, Done done) {
    // The continuation holds the editor, so the operation finishes even when the window that
    // started it has closed and dropped its reference.
    whenReady(main_, weak_from_this(), std::move(result),
              [self = shared_from_this(), done = std::move(done)](
                  DictionaryEditor&, Outcome<R> outcome) mutable { done(std::move(outcome)); });
}

// A new vector replaces entries_, leaving snapshots already handed out unchanged. On failure the
// old list stays and only the status changes. done runs in every branch, including the no-store
// one.
void DictionaryEditor::reloadDictionary(std::function<void()> done) {
    if (!dictionary_) {
        setStatusMessage(noStoreMessage);
        if (done) done();
        return;
    }
    await(dictionary_->all(), [this, done](Outcome<std::vector<DictionaryEntry>> outcome) {
        if (outcome.ok()) {
            entries_ = std::make_shared<const std::vector<DictionaryEntry>>(std::move(outcome.value()));
            if (onChange_) onChange_(Change::entries);
        } else {
            setStatusMessage("Couldn't load the dictionary.");
        }
        if (done) done();
    });
}

// Runs after a successful write: the reload comes first, so onDictionaryChange listeners see the
// new list. done(true) reports the write, whatever the reload gave.
void DictionaryEditor::finishChange(std::function<void(bool)> done) {
    reloadDictionary([this, done] {
        if (onDictionaryChange_) onDictionaryChange_();
        setStatusMessage(std::nullopt);
        if (done) done(true);
    });
}

void DictionaryEditor::addEntry(std::string phrase, std::string canonical, std::function<void(bool)> done) {
    // Captures done by reference, so it is only for the synchronous checks below; the store
    // callback takes its own copy.
    const auto fail = [this, &done](std::string message) {
        setStatusMessage(std::move(message));
        if (done) done(false);
    };
    // Empty fields are reported first, then duplicates, then a missing store.
    if (auto message = validationMessage(phrase, canonical)) return fail(*message);
    const std::string trimmedPhrase = trimmed(phrase);
    // Checked against the loaded list, not the store, by case-insensitive key: "  Foo " is refused
    // when "foo" exists. The list must have been loaded, as it is dereferenced.
    if (isDuplicatePhrase(trimmedPhrase, *entries_)) {
        return fail("\u201C" + trimmedPhrase + "\u201D is already in your dictionary.");
    }
    if (!dictionary_) return fail(noStoreMessage);

    auto entry = entryMaker()(trimmedPhrase, trimmed(canonical));
    await(dictionary_->save(std::move(entry)), [this, done](Outcome<void> outcome) {
        if (!outcome.ok()) {
            setStatusMessage("Couldn't save the term.");
            if (done) done(false);
            return;
        }
        finishChange(done);
    });
}

void DictionaryEditor::updateEntry(std::string id, std::string phrase, std::string canonical,
                                   std::function<void(bool)> done) {
    const auto fail = [this, &done](std::string message) {
        setStatusMessage(std::move(message));
        if (done) done(false);
    };
    if (auto message = validationMessage(phrase, canonical)) return fail(*message);
    // The edited term's own id is excluded, so changing only the case of its phrase passes.
    // isDuplicatePhrase trims the untrimmed phrase itself.
    if (isDuplicatePhrase(phrase, *entries_, id)) return fail("Another term already uses that wording.");
    if (!dictionary_) return fail(noStoreMessage);
    const auto found = std::find_if(entries_->begin(), entries_->end(),
                                    [&id](const DictionaryEntry& entry) { return entry.id == id; });
    // The id is not in the loaded list, for example after a delete and reload.
    if (found == entries_->end()) return fail("That term no longer exists.");

    // Starting from a copy keeps the id, createdAt, weight, source and hint; only phrase,
    // canonical and updatedAt change.
    DictionaryEntry changed = *found;
    changed.phrase = trimmed(phrase);
    changed.canonical = trimmed(canonical);
    changed.updatedAt = now_();
    await(dictionary_->save(std::move(changed)), [this, done](Outcome<void> outcome) {
        if (!outcome.ok()) {
            setStatusMessage("Couldn't save the changes.");
            if (done) done(false);
            return;
        }
        finishChange(done);
    });
}

// The id is not looked up in the loaded list first; only the store's answer decides success.
void DictionaryEditor::deleteEntry(std::string id, std::function<void(bool)> done) {
    if (!dictionary_) {
        setStatusMessage(noStoreMessage);
        if (done) done(false);
        return;
    }
    await(dictionary_->deleteEntry(std::move(id)), [this, done](Outcome<void> outcome) {
        if (!outcome.ok()) {
            setStatusMessage("Couldn't delete the term.");
            if (done) done(false);
            return;
        }
        finishChange(done);
    });
}

// The text is moved into the reader and handed over once, when the runner job calls it.
void DictionaryEditor::importDictionary(std::string text, std::function<void(ImportCounts)> done) {
    startImport([text = std::move(text)]() mutable { return std::move(text); }, std::move(done));
}

void DictionaryEditor::importDictionaryFile(std::filesystem::path path,
                                            std::function<void(ImportCounts)> done) {
    // The file is read inside the runner job, so a slow read never holds up the main thread.
    startImport([path = std::move(path)] { return DictionaryImport::readFile(path); }, std::move(done));
}

// An import reads, parses and decides its lines on the runner, and hands each round's batch to the
// store from the main thread; the store's answer comes back through whenReady and the next round
// is decided on the runner again. No thread waits for the store, and the main thread only passes
// the batches on, however long the file.
void DictionaryEditor::startImport(std::function<std::string()> readText,
                                   std::function<void(ImportCounts)> done) {
    // No store ends at once with default counts and no progress object is made.
    if (!dictionary_) {
        setStatusMessage(noStoreMessage);
        if (done) done({});
        return;
    }
    // One progress object is shared by every round and by the store's save callback, so it
    // reflects the whole import.
    auto progress = std::make_shared<ImportProgress>();
    if (onImportStart_) onImportStart_(progress);
    // The known phrases are the list as it is now; the work gets its own handles to everything it
    // uses and never touches the editor.
    decideImport(
        [readText = std::move(readText), present = entries_] {
            // The first round parses the text and seeds the known phrases from the snapshot taken
            // here.
            return std::make_shared<DictionaryImport::Rounds>(DictionaryImport::plan(readText()), *present);
        },
        std::move(progress), std::move(done));
}

// Work is any callable that yields the Rounds. The first round builds them, and later rounds
// record the store's answer into the existing ones. Each round then picks the next batch and
// reports the lines decided, the duplicates skipped, and batch plus waiting entries still to save.
template <typename Work>
void DictionaryEditor::decideImport(Work rounds, std::shared_ptr<ImportProgress> progress,
                                    std::function<void(ImportCounts)> done) {
    auto work = [rounds = std::move(rounds), progress, make = entryMaker()]() mutable {
        std::shared_ptr<DictionaryImport::Rounds> decided = rounds();
        auto batch = decided->nextBatch(make);
        progress->decided(decided->termLines(), decided->tally().skipped, batch.size() + decided->waiting());
        return ImportStep{std::move(decided), std::move(batch)};
    };
    runOffMain(runner_, priority, main_, weak_from_this(), std::move(work),
               [self = shared_from_this(), progress, done = std::move(done)](
                   DictionaryEditor& editor, Outcome<ImportStep> step) mutable {
                   editor.continueImport(std::move(step), std::move(progress), std::move(done));
               });
}

void DictionaryEditor::continueImport(Outcome<ImportStep> step, std::shared_ptr<ImportProgress> progress,
                                      std::function<void(ImportCounts)> done) {
    if (!step.ok()) {
        progress->ended();
        // Refused before the first save: nothing changed, so nothing is reloaded.
        std::string message = "Couldn't read that file.";
        // A Refusal's own text is shown; any other error is logged and the user sees the generic
        // message.
        try {
            std::rethrow_exception(step.error());
        } catch (const DictionaryImport::Refusal& refusal) {
            message = refusal.what();
        } catch (...) {
            Log::store().error("dictionary import failed: {}", describeFailure(step.error()));
        }
        setStatusMessage(std::move(message));
        if (done) done({});
        return;
    }
    auto [rounds, batch] = std::move(step.value());
    // An empty batch means every line is decided. The tally is read before the reload, so the
    // summary describes this import only.
    if (batch.empty()) {
        progress->ended();
        const DictionaryImport::Tally tally = rounds->tally();
        reloadDictionary([this, tally, done] {
            if (onDictionaryChange_) onDictionaryChange_();
            setStatusMessage(importSummary(tally));
            // The counts carry only imported and skipped; failed and refused lines appear only in
            // the status text.
            if (done) done({tally.imported, tally.skipped});
        });
        return;
    }
    using Answer = std::vector<std::exception_ptr>;
    progress->saving(batch.size());
    // The store's callback counts what was kept and then fulfils this promise, whose future the
    // main thread awaits to start the next round.
    auto counted = std::make_shared<Promise<Answer>>();
    Deferred<Answer> answer = counted->get_future();
    try {
        // Counted as the store delivers it: a quit that waits for the store's queue then knows
        // what was kept, though the main thread never sees this answer.
        dictionary_->saveEach(std::move(batch)).onReady([progress, counted](Outcome<Answer> outcome) {
            // The answer holds one slot per entry, with null meaning saved: {null, error, null}
            // counts 2. A failed outcome counts 0.
            std::size_t saved = 0;
            if (outcome.ok())
                saved = static_cast<std::size_t>(
                    std::count(outcome.value().begin(), outcome.value().end(), nullptr));
            progress->saved(saved);
            counted->deliver(std::move(outcome));
        });
    } catch (...) {
        // A store that throws before answering still yields an answer: zero saved, and the
        // exception goes to the next round through the same promise.
        progress->saved(0);
        counted->set_exception(std::current_exception());
    }
    // The next round runs on the runner: it records the answer, so failures reach the tally, and
    // then decides the next batch.
    await(std::move(answer), [this, rounds, progress, done = std::move(done)](Outcome<Answer> saved) mutable {
        decideImport(
            [rounds, saved = std::move(saved)]() mutable {
                rounds->record(std::move(saved));
                return rounds;
            },
            std::move(progress), std::move(done));
    });
}

// Uses the loaded list on the calling thread; it must have been loaded.
std::string DictionaryEditor::exportText() const {
    return DictionaryExporter::exportText(*entries_);
}

void DictionaryEditor::exportDictionaryFile(std::filesystem::path path, std::function<void(bool)> done) {
    // The text and the count are of one list: the one shown when the user chose to export.
    const std::size_t count = entries_->size();
    // The lambda holds the snapshot pointer, so a reload during the write cannot change what is
    // written.
    auto work = [entries = entries_, path] {
        DictionaryExport::writeFile(path, DictionaryExporter::exportText(*entries));
    };
    runOffMain(runner_, priority, main_, weak_from_this(), std::move(work),
               [self = shared_from_this(), path, count, done = std::move(done)](DictionaryEditor& editor,
                                                                                Outcome<void> outcome) {
                   // The path goes only to the log; done gets the same ok flag as the message
                   // chosen.
                   if (!outcome.ok()) {
                       Log::store().error("dictionary export to {} failed: {}", path.string(),
                                          describeFailure(outcome.error()));
                       editor.setStatusMessage("Couldn't write the export file.");
                   } else {
                       // "terms" whatever the count, 1 included.
                       editor.setStatusMessage("Exported " + std::to_string(count) + " terms.");
                   }
                   if (done) done(outcome.ok());
               });
}

// Both fields are checked after trimming, the phrase first, so two blank fields give the phrase
// message.
std::optional<std::string> DictionaryEditor::validationMessage(std::string_view phrase,
                                                               std::string_view canonical) {
    if (trimmed(phrase).empty()) return "Enter the word or phrase as it's heard.";
    if (trimmed(canonical).empty()) return "Enter the correct spelling to use.";
    return std::nullopt;
}

bool DictionaryEditor::isDuplicatePhrase(std::string_view candidate,
                                         const std::vector<DictionaryEntry>& entries,
                                         const std::optional<std::string>& excludingID) {
    // Only the candidate is trimmed; stored phrases are compared as saved, and they were trimmed
    // when added or edited here.
    const std::string key = unicode::caseInsensitiveKey(trimmed(candidate));
    return std::any_of(entries.begin(), entries.end(), [&](const DictionaryEntry& entry) {
        // Skips the entry being edited; with no excluded id, an empty list gives false.
        if (excludingID && entry.id == *excludingID) return false;
        return unicode::caseInsensitiveKey(entry.phrase) == key;
    });
}

}  // namespace tellwick
