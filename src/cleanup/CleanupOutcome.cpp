/*
 * Decides whether cleaned text is worth inserting by testing a trimmed copy against empty and the
 * sentinel.
 */
#include "cleanup/CleanupOutcome.h"

#include "text/Unicode.h"

namespace tellwick {

CleanupOutcome::CleanupOutcome(std::string fullText) : value(Empty{}) {
    const auto trimmed = unicode::trimmed(fullText, unicode::CharClass::whitespaceAndNewlines);
    // Only the copy is tested; the injected text keeps its surrounding whitespace.
    if (!trimmed.empty() && trimmed != emptySentinel) value = Inject{std::move(fullText)};
}

}  // namespace tellwick
