/*
 * Test doubles for the settings code: a preference store in memory that counts its writes, a
 * dictionary in memory whose saves, batches and deletes can be made to fail or held until
 * release(), and rigs that connect these to a manual main executor and background runner.
 * DictionaryRig hands out a clock and an id maker that log each call into `calls`, the same list
 * the application callbacks write to, so tests can check call order. EditorRig and ModelRig build
 * a DictionaryEditor or SettingsModel over the same fakes. Every lambda a rig hands out captures
 * `this`, so a rig must outlive whatever it made.
 */
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/BackgroundRunner.h"
#include "foundation/Deferred.h"
#include "foundation/InMemoryDefaultsStore.h"
#include "foundation/ManualMainExecutor.h"
#include "settings/DictionaryEditor.h"
#include "settings/SettingsModel.h"
#include "store/DatabaseError.h"
#include "support/Settle.h"

namespace tellwick::test {

// Preferences in memory that count their writes per key.
class CountingDefaults final : public DefaultsStore {
  public:
    std::optional<DefaultsValue> value(std::string_view key) const override { return store_.value(key); }
    // The write is counted before it is stored, so setting a value equal to the stored one still
    // counts as a write.
    void setValue(std::string_view key, DefaultsValue value) override {
        ++writes[std::string(key)];
        store_.setValue(key, std::move(value));
    }
    // Number of setValue calls per key. A key never written reads 0 through operator[], which also
    // inserts that key.
    std::map<std::string, int> writes;

  private:
    InMemoryDefaultsStore store_;
};

// A dictionary in memory. Saves of listed phrases fail; with `hold` set, saves, batches and deletes
// wait until release() answers them, in order.
class FakeDictionary final : public SettingsDictionary {
  public:
    // Answers at once, ignoring `hold`: either a copy of `entries` sorted by phrase, or a database
    // error when failAll is set. `entries` itself stays in insertion order; only the answer is
    // sorted.
    Deferred<std::vector<DictionaryEntry>> all() override {
        ++allCalls;
        Promise<std::vector<DictionaryEntry>> promise;
        if (failAll) {
            promise.set_exception(std::make_exception_ptr(DatabaseError(1, 1, "disk I/O error")));
        } else {
            auto sorted = entries;
            std::sort(sorted.begin(), sorted.end(),
                      [](const auto& a, const auto& b) { return a.phrase < b.phrase; });
            promise.set_value(std::move(sorted));
        }
        return promise.get_future();
    }

    Deferred<void> save(DictionaryEntry entry) override {
        // Recorded before any answer, so `saved` lists every attempted save, including ones that
        // fail or are still held.
        saved.push_back(entry);
        // The promise is shared because a held answer runs after save() returns, and std::function
        // needs the lambda to be copyable.
        auto promise = std::make_shared<Promise<void>>();
        auto future = promise->get_future();
        auto answer = [this, promise, entry] {
            if (auto error = keep(entry)) {
                promise->set_exception(error);
            } else {
                promise->set_value();
            }
        };
        // With hold set, the answer is queued and the future stays pending; otherwise the future
        // is ready before it is returned.
        hold ? held.push_back(answer) : answer();
        return future;
    }

    // When failBatches is set, the whole batch fails. Otherwise each entry gets its own answer at
    // the same index: null when stored, an error for a listed phrase. A batch of 3 pushes 3 onto
    // batchSizes and appends 3 entries to `saved`.
    Deferred<std::vector<std::exception_ptr>> saveEach(std::vector<DictionaryEntry> batch) override {
        batchSizes.push_back(batch.size());
        saved.insert(saved.end(), batch.begin(), batch.end());
        auto promise = std::make_shared<Promise<std::vector<std::exception_ptr>>>();
        auto future = promise->get_future();
        auto answer = [this, promise, batch = std::move(batch)] {
            if (failBatches) {
                promise->set_exception(
                    std::make_exception_ptr(DatabaseError(13, 13, "database or disk is full")));
                return;
            }
            std::vector<std::exception_ptr> errors;
            for (const auto& entry : batch) errors.push_back(keep(entry));
            promise->set_value(std::move(errors));
        };
        hold ? held.push_back(answer) : answer();
        return future;
    }

    Deferred<void> deleteEntry(std::string id) override {
        // The id is logged even when the delete later fails or is still held.
        deleted.push_back(id);
        auto promise = std::make_shared<Promise<void>>();
        auto future = promise->get_future();
        auto answer = [this, promise, id] {
            // A failing delete leaves `entries` untouched.
            if (failDelete) {
                promise->set_exception(std::make_exception_ptr(DatabaseError(10, 10, "disk I/O error")));
                return;
            }
            // Removes every entry with that id. An unknown id removes nothing and still succeeds.
            std::erase_if(entries, [&](const auto& e) { return e.id == id; });
            promise->set_value();
        };
        hold ? held.push_back(answer) : answer();
        return future;
    }

    // A save's answer: the error for a listed phrase, else nothing once the entry is stored.
    std::exception_ptr keep(const DictionaryEntry& entry) {
        // Checked before storing, so a listed phrase never reaches `entries`.
        if (failingPhrases.contains(entry.phrase)) {
            return std::make_exception_ptr(DatabaseError(19, 2067, "UNIQUE constraint failed"));
        }
        // An entry with a known id replaces that row in place, so saving an edit keeps one row per
        // id; a new id is appended.
        auto same = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.id == entry.id; });
        if (same != entries.end()) {
            *same = entry;
        } else {
            entries.push_back(entry);
        }
        return nullptr;
    }

    // Answers held work first in, first out. Each answer is taken off the queue before it runs, so
    // if it queues more work, the loop picks that up as well.
    void release() {
        while (!held.empty()) {
            auto answer = std::move(held.front());
            held.pop_front();
            answer();
        }
    }

    // The stored rows in insertion order; tests seed this directly.
    std::vector<DictionaryEntry> entries;
    std::vector<DictionaryEntry> saved;
    std::vector<std::string> deleted;
    std::set<std::string> failingPhrases;
    std::vector<std::size_t> batchSizes;
    bool failBatches = false;
    bool failAll = false;
    bool failDelete = false;
    bool hold = false;
    int allCalls = 0;
    // Pending answers. Each captures `this`, so the dictionary must outlive them.
    std::deque<std::function<void()>> held;
};

// Fixed timestamps of 100 and a weight of 1.0 let seeded entries compare equal by value with what
// the fake hands back.
inline DictionaryEntry entry(std::string id, std::string phrase, std::string canonical,
                             DictionaryEntry::Source source = DictionaryEntry::Source::manual) {
    return DictionaryEntry{.id = std::move(id),
                           .phrase = std::move(phrase),
                           .canonical = std::move(canonical),
                           .phoneticHint = std::nullopt,
                           .weight = 1.0,
                           .source = source,
                           .createdAt = 100,
                           .updatedAt = 100};
}

// The fake dictionary with the threads and the clock and id maker that an editor needs; the calls
// of the clock, the id maker and the callbacks are recorded as text in call order.
struct DictionaryRig {
    explicit DictionaryRig(bool withStore = true) {
        // With withStore false, `dictionary` stays null.
        if (withStore) dictionary = std::make_shared<FakeDictionary>();
    }

    // Each call logs "makeID" and returns the next id: "id-1" first, then "id-2".
    std::function<std::string()> makeID() {
        return [this] {
            calls.push_back("makeID");
            return "id-" + std::to_string(++ids);
        };
    }
    // The clock starts at 1000 and moves by one per reading, so the first reading is 1001.
    std::function<std::int64_t()> now() {
        return [this] {
            calls.push_back("now");
            return ++clock;
        };
    }

    // Runs background jobs and main-thread tasks until neither has any left.
    void settle() { testing::settle(runner, main); }

    // How many times `call` appears in the log, e.g. 2 after two dictionary changes.
    int count(const std::string& call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    std::shared_ptr<FakeDictionary> dictionary;
    ManualMainExecutor main;
    ManualBackgroundRunner runner;
    std::vector<std::string> calls;
    int ids = 0;
    std::int64_t clock = 1000;
};

// An editor over the fakes; the fields it announces are recorded apart from the calls.
struct EditorRig : DictionaryRig {
    using DictionaryRig::DictionaryRig;

    // The dictionary-change callback logs into `calls`; field announcements go to `changes`
    // instead. Each make() wraps the same counters, so ids keep counting across editors built from
    // one rig.
    std::shared_ptr<DictionaryEditor> make() {
        return DictionaryEditor::create(
            dictionary, makeID(), now(), [this] { calls.push_back("dictionaryChange"); },
            [this](DictionaryEditor::Change change) { changes.push_back(change); }, main, runner);
    }

    std::vector<DictionaryEditor::Change> changes;
};

// A model over the fakes.
struct ModelRig : DictionaryRig {
    using DictionaryRig::DictionaryRig;

    // Each callback logs a text label, e.g. setting leftOption logs "hotkey leftOption" and
    // opening a pane logs "pane " followed by its anchor.
    std::shared_ptr<SettingsModel> make() {
        SettingsModel::Callbacks callbacks{
            .onHotkeyChange =
                [this](ModifierHotkey key) { calls.push_back("hotkey " + std::string(rawValue(key))); },
            .onActivationModeChange =
                [this](HotkeyActivationMode mode) { calls.push_back("mode " + std::string(rawValue(mode))); },
            .onDictionaryChange = [this] { calls.push_back("dictionaryChange"); },
            .onClearCapturedData =
                [this] {
                    calls.push_back("clear");
                    // A new promise for each clear request. Its future stays pending until the
                    // test answers it through clearPromise.
                    clearPromise = std::make_shared<Promise<bool>>();
                    return clearPromise->get_future();
                },
            .permissionSnapshot =
                [this] {
                    // Counted apart from `calls`: the readings run whenever the runner is settled.
                    ++snapshots;
                    // Returns whatever `permissions` holds at the moment of reading, so a test can
                    // change it between readings.
                    return permissions;
                },
            .onOpenPermissionPane =
                [this](std::string_view anchor) { calls.push_back("pane " + std::string(anchor)); },
            .onIndicatorPrefsChange = [this] { calls.push_back("indicatorPrefs"); },
        };
        return SettingsModel::create(dictionary, defaults, makeID(), now(), std::move(callbacks), main,
                                     runner);
    }

    CountingDefaults defaults;
    PermissionState permissions;
    int snapshots = 0;
    // Null until the model first asks to clear.
    std::shared_ptr<Promise<bool>> clearPromise;
};

}  // namespace tellwick::test
