/*
 * Counts the dictionary terms and dictation-log rows the store holds, then signs out at once when
 * both are zero, or otherwise asks first with a warning alert that says what would be removed.
 * request sets busy_ and chains two whenReady steps on the main executor, each holding this object
 * weakly, so the second query's result is read only after the first's has arrived. decide clears
 * busy_ either at once or when the alert is answered. question builds the wording from the counts,
 * and names both kinds of data without numbers when they could not be counted.
 */
#include "app/SignOutConfirmation.h"

#include <string>
#include <utility>
#include <vector>

#include "foundation/Log.h"
#include "foundation/OffMain.h"

namespace tellwick {
namespace {

// Example: counted(1, "term") gives "1 term" and counted(3, "term") gives "3 terms"; a count of
// zero also takes the plural.
std::string counted(std::int64_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

SignOutConfirmation::SignOutConfirmation(MainExecutor& main, AlertPresenter& alerts)
    : main_(main), alerts_(alerts) {}

void SignOutConfirmation::request(const std::optional<LocalStore>& store, std::function<void()> signOut) {
    // A second request while counting or while the alert is open is dropped, and its signOut is
    // never called.
    if (busy_) return;
    // Without a store there is nothing to count, so it signs out without asking and without
    // setting busy_.
    if (!store) {
        signOut();
        return;
    }
    busy_ = true;
    // Both queries are queued at once; the log's count is read when the terms have arrived.
    auto dictations = store->dictationLog().count();
    whenReady(
        main_, weak_from_this(), store->dictionary().all(),
        [dictations, signOut = std::move(signOut)](SignOutConfirmation& self,
                                                   Outcome<std::vector<DictionaryEntry>> terms) mutable {
            whenReady(
                self.main_, self.weak_from_this(), std::move(dictations),
                [terms = std::move(terms), signOut = std::move(signOut)](
                    SignOutConfirmation& self, Outcome<std::int64_t> count) mutable {
                    // Stays empty when either query failed; decide then asks as if both kinds of
                    // data would be removed.
                    std::optional<Holdings> holdings;
                    if (terms.ok() && count.ok()) {
                        holdings = Holdings{static_cast<std::int64_t>(terms.value().size()), count.value()};
                    } else {
                        // Unknown is asked about as if something would go.
                        Log::store().error("sign-out: cannot count the local data: {}",
                                           describeFailure(terms.ok() ? count.error() : terms.error()));
                    }
                    self.decide(holdings, std::move(signOut));
                });
        });
}

void SignOutConfirmation::decide(const std::optional<Holdings>& holdings, std::function<void()> signOut) {
    // Only counts known to be zero on both sides skip the question; an empty holdings always
    // reaches the alert.
    if (holdings && *holdings == Holdings{}) {
        busy_ = false;
        signOut();
        return;
    }
    std::weak_ptr<SignOutConfirmation> weak = weak_from_this();
    // Button 0 is "Sign Out"; any other index, including Cancel chosen by Escape, keeps the user
    // signed in. If this object is gone by the answer, nothing runs.
    alerts_.present(question(holdings), [weak, signOut = std::move(signOut)](std::size_t button) {
        const auto self = weak.lock();
        if (!self) return;
        self->busy_ = false;
        if (button == 0) signOut();
    });
}

Alert SignOutConfirmation::question(const std::optional<Holdings>& holdings) {
    std::vector<std::string> parts;
    // With holdings absent, both parts are named without counts. Example: holdings {0, 5} gives
    // "Signing out removes from this computer your dictation history (5 dictations)." with no
    // export hint.
    const bool dictionary = !holdings || holdings->terms > 0;
    if (dictionary) {
        parts.push_back("your personal dictionary" +
                        (holdings ? " (" + counted(holdings->terms, "term") + ")" : std::string()));
    }
    if (!holdings || holdings->dictations > 0) {
        parts.push_back("your dictation history" +
                        (holdings ? " (" + counted(holdings->dictations, "dictation") + ")" : std::string()));
    }
    // decide asks only when holdings are absent or not both zero, so at least one part exists
    // here.
    std::string text = "Signing out removes from this computer " + parts.front();
    if (parts.size() > 1) text += " and " + parts.back();
    text += ".";
    // The export hint appears only when the dictionary is among what would be removed.
    if (dictionary)
        text += " To keep your terms, choose Cancel and export them in Settings \u203A Dictionary first.";

    Alert alert;
    alert.style = Alert::Style::warning;
    alert.title = "Sign out of Tellwick?";
    alert.text = std::move(text);
    alert.buttons = {"Sign Out", "Cancel"};
    // Return keeps the dictionary and the history: removing them takes a deliberate click.
    alert.defaultButton = 1;
    return alert;
}

}  // namespace tellwick
