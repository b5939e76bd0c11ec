#include "settings/SettingsModel.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "foundation/HotkeyConflictChecker.h"
#include "foundation/LanguageHints.h"
#include "foundation/Log.h"
#include "foundation/OffMain.h"
#include "settings/SettingsModelExport.h"
#include "settings/SettingsModelImport.h"
#include "store/DictionaryExporter.h"
#include "text/Unicode.h"

namespace tellwick {
namespace {

constexpr const char* noStoreMessage = "Local storage is unavailable.";

std::string trimmed(std::string_view text) {
    return unicode::trimmed(text, unicode::CharClass::whitespaceAndNewlines);
}

// "s" unless the count is exactly 1.
const char* plural(int count) {
    return count == 1 ? "" : "s";
}

std::string counted(int count, const char* noun) {
    return std::to_string(count) + " " + noun + plural(count);
}

// Every term line of the file is in one of the counts.
std::string importSummary(int imported, int skipped, int failed, int refused, int noPhrase) {
    const std::string skippedPart = "skipped " + counted(skipped, "duplicate");
    if (failed == 0 && refused == 0 && noPhrase == 0) {
        return "Imported " + counted(imported, "term") + ", " + skippedPart + ".";
    }
    std::string summary = "Imported " + std::to_string(imported) + ", " + skippedPart;
    if (failed > 0) summary += "; " + std::to_string(failed) + " couldn't be saved (storage error)";
    if (refused > 0) summary += "; " + counted(refused, "line") + " refused (control characters)";
    if (noPhrase > 0) summary += "; " + counted(noPhrase, "line") + " refused (empty phrase)";
    return summary + ".";
}

}  // namespace

std::shared_ptr<SettingsModel> SettingsModel::create(std::shared_ptr<SettingsDictionary> dictionary,
                                                     DefaultsStore& defaults,
                                                     std::function<std::string()> makeID,
                                                     std::function<std::int64_t()> now, Callbacks callbacks,
                                                     MainExecutor& main, BackgroundRunner& runner) {
    auto model =
        std::shared_ptr<SettingsModel>(new SettingsModel(std::move(dictionary), defaults, std::move(makeID),
                                                         std::move(now), std::move(callbacks), main, runner));
    model->refreshPermissions();
    return model;
}

SettingsModel::SettingsModel(std::shared_ptr<SettingsDictionary> dictionary, DefaultsStore& defaults,
                             std::function<std::string()> makeID, std::function<std::int64_t()> now,
                             Callbacks callbacks, MainExecutor& main, BackgroundRunner& runner)
    : dictionary_(std::move(dictionary)),
      defaults_(defaults),
      makeID_(std::move(makeID)),
      now_(std::move(now)),
      callbacks_(std::move(callbacks)),
      main_(main),
      runner_(runner) {
    indicatorShowsTranscript_ = AppPreferences::indicatorShowsTranscript(defaults_);
    hotkey_ = AppPreferences::hotkey(defaults_);
    activationMode_ = AppPreferences::activationMode(defaults_);
    languageHintsText_ = LanguageHints::format(AppPreferences::languageHints(defaults_));
    scriptPreference_ = AppPreferences::scriptPreference(defaults_);
    transcriptRetention_ = AppPreferences::transcriptRetention(defaults_);
}

Subscription SettingsModel::subscribe(std::function<void(Field)> observer) {
    auto entry = std::make_shared<std::function<void(Field)>>(std::move(observer));
    observers_.push_back(entry);
    return Subscription(entry);
}

void SettingsModel::notify(Field field) {
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    const auto snapshot = observers_;
    for (const auto& weak : snapshot) {
        if (auto observer = weak.lock()) (*observer)(field);
    }
}

void SettingsModel::setHotkey(ModifierHotkey key) {
    hotkey_ = key;
    notify(Field::hotkey);
    AppPreferences::setHotkey(key, defaults_);
    if (callbacks_.onHotkeyChange) callbacks_.onHotkeyChange(key);
}

void SettingsModel::setActivationMode(HotkeyActivationMode mode) {
    activationMode_ = mode;
    notify(Field::activationMode);
    AppPreferences::setActivationMode(mode, defaults_);
    if (callbacks_.onActivationModeChange) callbacks_.onActivationModeChange(mode);
}

void SettingsModel::setScriptPreference(AppPreferences::ScriptPreference script) {
    scriptPreference_ = script;
    notify(Field::scriptPreference);
    AppPreferences::setScriptPreference(script, defaults_);
}

void SettingsModel::setTranscriptRetention(bool retain) {
    transcriptRetention_ = retain;
    notify(Field::transcriptRetention);
    AppPreferences::setTranscriptRetention(retain, defaults_);
}

void SettingsModel::setIndicatorShowsTranscript(bool shows) {
    indicatorShowsTranscript_ = shows;
    notify(Field::indicatorShowsTranscript);
    AppPreferences::setIndicatorShowsTranscript(shows, defaults_);
    if (callbacks_.onIndicatorPrefsChange) callbacks_.onIndicatorPrefsChange();
}

void SettingsModel::setLanguageHintsText(std::string text) {
    languageHintsText_ = std::move(text);
    notify(Field::languageHintsText);
}

void SettingsModel::applyLanguageHints() {
    AppPreferences::setLanguageHints(LanguageHints::parse(languageHintsText_), defaults_);
    setLanguageHintsText(LanguageHints::format(AppPreferences::languageHints(defaults_)));
}

void SettingsModel::setStatusMessage(std::optional<std::string> message, StatusKind kind) {
    statusMessage_ = std::move(message);
    statusKind_ = kind;
    notify(Field::statusMessage);
}

std::optional<HotkeyConflict> SettingsModel::conflict(ModifierHotkey key) const {
    return HotkeyConflictChecker::check(key);
}

bool SettingsModel::requiresConfirmation(ModifierHotkey key) const {
    const auto found = conflict(key);
    return found && found->severity == HotkeyConflict::Severity::conflict;
}

std::optional<ModifierHotkey> SettingsModel::tapModeAlternative() const {
    if (activationMode_ != HotkeyActivationMode::tapToToggle) return std::nullopt;
    const auto found = conflict(hotkey_);
    if (!found || !found->suggestedAlternative || *found->suggestedAlternative == hotkey_)
        return std::nullopt;
    return found->suggestedAlternative;
}

void SettingsModel::refreshPermissions() {
    if (!callbacks_.permissionSnapshot) return;
    if (readingPermissions_) {
        readPermissionsAgain_ = true;
        return;
    }
    readingPermissions_ = true;
    runOffMain(
        runner_, BackgroundRunner::Priority::userInitiated, main_, weak_from_this(),
        [snapshot = callbacks_.permissionSnapshot] { return snapshot(); },
        [](SettingsModel& self, Outcome<PermissionState> outcome) {
            self.readingPermissions_ = false;
            if (outcome.ok()) {
                self.permissions_ = outcome.value();
                self.notify(Field::permissions);
            } else {
                Log::app().error("Permission read failed: {}", describeFailure(outcome.error()));
            }
            if (self.readPermissionsAgain_) {
                self.readPermissionsAgain_ = false;
                self.refreshPermissions();
            }
        });
}

void SettingsModel::openPermissionPane(std::string_view anchor) {
    if (callbacks_.onOpenPermissionPane) callbacks_.onOpenPermissionPane(anchor);
}

template <typename R, typename Done>
void SettingsModel::await(Deferred<R> result, Done done) {
    // The continuation holds the model, so the operation finishes even when the window that
    // started it has closed and dropped its reference.
    whenReady(main_, weak_from_this(), std::move(result),
              [self = shared_from_this(), done = std::move(done)](
                  SettingsModel&, Outcome<R> outcome) mutable { done(std::move(outcome)); });
}

void SettingsModel::clearCapturedData(std::function<void()> done) {
    const auto finish = [this, done](bool cleared) {
        privacyStatusMessage_ =
            cleared ? "Cleared on-device dictation history and corrections." : "Couldn't clear stored data.";
        notify(Field::privacyStatusMessage);
        if (done) done();
    };
    Deferred<bool> result;
    try {
        if (callbacks_.onClearCapturedData) result = callbacks_.onClearCapturedData();
    } catch (...) {
    }
    if (!result.valid()) {
        finish(false);
        return;
    }
    await(std::move(result), [finish](Outcome<bool> outcome) { finish(outcome.ok() && outcome.value()); });
}

void SettingsModel::reloadDictionary(std::function<void()> done) {
    if (!dictionary_) {
        setStatusMessage(noStoreMessage);
        if (done) done();
        return;
    }
    await(dictionary_->all(), [this, done](Outcome<std::vector<DictionaryEntry>> outcome) {
        if (outcome.ok()) {
            dictionaryEntries_ =
                std::make_shared<const std::vector<DictionaryEntry>>(std::move(outcome.value()));
            notify(Field::dictionaryEntries);
        } else {
            setStatusMessage("Couldn't load the dictionary.");
        }
        if (done) done();
    });
}

DictionaryEntry SettingsModel::newEntry(std::string phrase, std::string canonical) {
    const std::int64_t time = now_();
    return DictionaryEntry{
        .id = makeID_(),
        .phrase = std::move(phrase),
        .canonical = std::move(canonical),
        .phoneticHint = std::nullopt,
        .weight = 1.0,
        .source = DictionaryEntry::Source::manual,
        .createdAt = time,
        .updatedAt = time,
    };
}

void SettingsModel::finishChange(std::function<void(bool)> done) {
    reloadDictionary([this, done] {
        if (callbacks_.onDictionaryChange) callbacks_.onDictionaryChange();
        setStatusMessage(std::nullopt);
        if (done) done(true);
    });
}

void SettingsModel::addEntry(std::string phrase, std::string canonical, std::function<void(bool)> done) {
    const auto fail = [this, &done](std::string message) {
        setStatusMessage(std::move(message));
        if (done) done(false);
    };
    if (auto message = validationMessage(phrase, canonical)) return fail(*message);
    const std::string trimmedPhrase = trimmed(phrase);
    if (isDuplicatePhrase(trimmedPhrase, *dictionaryEntries_)) {
        return fail("\u201C" + trimmedPhrase + "\u201D is already in your dictionary.");
    }
    if (!dictionary_) return fail(noStoreMessage);

    auto entry = newEntry(trimmedPhrase, trimmed(canonical));
    await(dictionary_->save(std::move(entry)), [this, done](Outcome<void> outcome) {
        if (!outcome.ok()) {
            setStatusMessage("Couldn't save the term.");
            if (done) done(false);
            return;
        }
        finishChange(done);
    });
}

void SettingsModel::updateEntry(std::string id, std::string phrase, std::string canonical,
                                std::function<void(bool)> done) {
    const auto fail = [this, &done](std::string message) {
        setStatusMessage(std::move(message));
        if (done) done(false);
    };
    if (auto message = validationMessage(phrase, canonical)) return fail(*message);
    if (isDuplicatePhrase(phrase, *dictionaryEntries_, id))
        return fail("Another term already uses that wording.");
    if (!dictionary_) return fail(noStoreMessage);
    const auto found = std::find_if(dictionaryEntries_->begin(), dictionaryEntries_->end(),
                                    [&id](const DictionaryEntry& entry) { return entry.id == id; });
    if (found == dictionaryEntries_->end()) return fail("That term no longer exists.");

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

void SettingsModel::deleteEntry(std::string id, std::function<void(bool)> done) {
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

// An import decides its lines in rounds, all off the main thread. Each round hands the store, in
// file order, one batch with a save for every phrase key not yet decided, so a whole file costs
// one write instead of one per line. A later line with the same key waits for the next round: it
// is skipped when an earlier line saved the key and tried when that save failed, as if the lines
// had been saved one by one.
namespace {

struct ImportResult {
    int imported = 0;
    int skipped = 0;
    int failed = 0;
    int refused = 0;
    int noPhrase = 0;
};

ImportResult importTerms(const DictionaryImport::Plan& plan, const std::vector<DictionaryEntry>& present,
                         SettingsDictionary& dictionary, const std::function<std::string()>& makeID,
                         const std::function<std::int64_t()>& now) {
    ImportResult result;
    result.refused = plan.refused;
    result.noPhrase = plan.noPhrase;
    std::set<std::string> known;
    for (const auto& entry : present) known.insert(unicode::caseInsensitiveKey(entry.phrase));
    std::vector<std::size_t> undecided(plan.terms.size());
    for (std::size_t i = 0; i < undecided.size(); ++i) undecided[i] = i;

    while (!undecided.empty()) {
        std::vector<std::size_t> tried;
        std::vector<std::size_t> later;
        std::set<std::string_view> triedKeys;
        std::vector<DictionaryEntry> batch;
        for (const std::size_t index : undecided) {
            const auto& term = plan.terms[index];
            if (known.contains(term.key)) {
                ++result.skipped;
            } else if (!triedKeys.insert(term.key).second) {
                later.push_back(index);
            } else {
                tried.push_back(index);
                const std::int64_t time = now();
                batch.push_back(DictionaryEntry{
                    .id = makeID(),
                    .phrase = term.phrase,
                    .canonical = term.canonical,
                    .phoneticHint = std::nullopt,
                    .weight = 1.0,
                    .source = DictionaryEntry::Source::manual,
                    .createdAt = time,
                    .updatedAt = time,
                });
            }
        }
        undecided = std::move(later);
        if (tried.empty()) break;

        std::vector<std::exception_ptr> errors;
        try {
            errors = dictionary.saveEach(std::move(batch)).get();
        } catch (...) {
            // A batch that failed as a whole saved none of its entries.
            errors.assign(tried.size(), std::current_exception());
        }
        for (std::size_t i = 0; i < tried.size(); ++i) {
            const std::exception_ptr error = i < errors.size() ? errors[i] : nullptr;
            if (!error) {
                known.insert(plan.terms[tried[i]].key);
                ++result.imported;
            } else {
                Log::store().error("dictionary import: upsert failed: {}", describeFailure(error));
                ++result.failed;
            }
        }
    }
    return result;
}

}  // namespace

void SettingsModel::importDictionary(std::string text, std::function<void(ImportCounts)> done) {
    startImport([text = std::move(text)]() mutable { return std::move(text); }, std::move(done));
}

void SettingsModel::importDictionaryFile(std::filesystem::path path, std::function<void(ImportCounts)> done) {
    startImport([path = std::move(path)] { return DictionaryImport::readFile(path); }, std::move(done));
}

void SettingsModel::startImport(std::function<std::string()> readText,
                                std::function<void(ImportCounts)> done) {
    if (!dictionary_) {
        setStatusMessage(noStoreMessage);
        if (done) done({});
        return;
    }
    // The known phrases are the list as it is now; the work gets its own handles to everything it
    // uses and never touches the model.
    auto work = [readText = std::move(readText), present = dictionaryEntries_, dictionary = dictionary_,
                 makeID = makeID_, now = now_] {
        const std::string text = readText();
        return importTerms(DictionaryImport::plan(text), *present, *dictionary, makeID, now);
    };
    runOffMain(runner_, BackgroundRunner::Priority::userInitiated, main_, weak_from_this(), std::move(work),
               [self = shared_from_this(), done = std::move(done)](SettingsModel& model,
                                                                   Outcome<ImportResult> outcome) {
                   if (!outcome.ok()) {
                       // Refused before the first save: nothing changed, so nothing is reloaded.
                       std::string message = "Couldn't read that file.";
                       try {
                           std::rethrow_exception(outcome.error());
                       } catch (const DictionaryImport::Refusal& refusal) {
                           message = refusal.what();
                       } catch (...) {
                           Log::store().error("dictionary import failed: {}",
                                              describeFailure(outcome.error()));
                       }
                       model.setStatusMessage(std::move(message));
                       if (done) done({});
                       return;
                   }
                   const ImportResult result = outcome.value();
                   model.reloadDictionary([&model, result, done] {
                       if (model.callbacks_.onDictionaryChange) model.callbacks_.onDictionaryChange();
                       // Lines the file itself got wrong are the user's to mend; only a save
                       // that failed is a failure of ours.
                       model.setStatusMessage(importSummary(result.imported, result.skipped, result.failed,
                                                            result.refused, result.noPhrase),
                                              result.failed > 0 ? StatusKind::failure : StatusKind::result);
                       if (done) done({result.imported, result.skipped});
                   });
               });
}

std::string SettingsModel::exportText() const {
    return DictionaryExporter::exportText(*dictionaryEntries_);
}

void SettingsModel::exportDictionaryFile(std::filesystem::path path, std::function<void(bool)> done) {
    // The text and the count are of one list: the one shown when the user chose to export.
    const std::size_t count = dictionaryEntries_->size();
    auto work = [entries = dictionaryEntries_, path] {
        DictionaryExport::writeFile(path, DictionaryExporter::exportText(*entries));
    };
    runOffMain(runner_, BackgroundRunner::Priority::userInitiated, main_, weak_from_this(), std::move(work),
               [self = shared_from_this(), path, count, done = std::move(done)](SettingsModel& model,
                                                                                Outcome<void> outcome) {
                   if (!outcome.ok()) {
                       Log::store().error("dictionary export to {} failed: {}", path.string(),
                                          describeFailure(outcome.error()));
                       model.setStatusMessage("Couldn't write the export file.");
                   } else {
                       model.setStatusMessage("Exported " + counted(static_cast<int>(count), "term") + ".",
                                              StatusKind::result);
                   }
                   if (done) done(outcome.ok());
               });
}

std::optional<std::string> SettingsModel::validationMessage(std::string_view phrase,
                                                            std::string_view canonical) {
    if (trimmed(phrase).empty()) return "Enter the word or phrase as it's heard.";
    if (trimmed(canonical).empty()) return "Enter the correct spelling to use.";
    return std::nullopt;
}

bool SettingsModel::isDuplicatePhrase(std::string_view candidate, const std::vector<DictionaryEntry>& entries,
                                      const std::optional<std::string>& excludingID) {
    const std::string key = unicode::caseInsensitiveKey(trimmed(candidate));
    return std::any_of(entries.begin(), entries.end(), [&](const DictionaryEntry& entry) {
        if (excludingID && entry.id == *excludingID) return false;
        return unicode::caseInsensitiveKey(entry.phrase) == key;
    });
}

}  // namespace tellwick
