#pragma once

#include <optional>
#include <string>

#include "injector/FocusedField.h"
#include "injector/InjectionOutcome.h"

namespace tellwick {

struct LandingVerdict {
    InjectionOutcome outcome;
    // The field reads exactly as before: nothing landed, so another technique may be tried
    // without risking the text twice.
    bool fieldUnchanged = false;
};

// Whether the field, `before` the posting and `after` it, holds the inserted text: with
// `expectedAfter` as that expectation says, or with more typed right after the text (the user
// types on the moment it shows); without it, grown by the text's user-perceived characters.
bool holdsInsertedText(const std::string& before, const std::string& after, const std::string& text,
                       const std::optional<ExpectedValue>& expectedAfter);

// Decides whether `text` landed, from the focused field's value before posting and after it
// settled (or from a read that already showed the text). With `expectedAfter` (from the caret and
// selection read before) the field must hold what it expects, the user's typing right after the
// text aside; without it, it must have grown by the text's user-perceived characters. Writes
// exactly one line to the injector log.
LandingVerdict verifyLanding(const std::optional<std::string>& before,
                             const std::optional<std::string>& after,
                             const std::optional<std::string>& bundleID, const std::string& text,
                             const std::optional<ExpectedValue>& expectedAfter);

}  // namespace tellwick
