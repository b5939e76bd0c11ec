#include "cleanup/CleanupOutcome.h"

#include "cleanup/UnicodeText.h"

namespace tellwick {

CleanupOutcome::CleanupOutcome(std::string fullText) : value(Empty{}) {
    const auto trimmed = UnicodeText::trimmed(fullText);
    if (!trimmed.empty() && trimmed != emptySentinel) value = Inject{std::move(fullText)};
}

}  // namespace tellwick
