/*
 * Builds this desktop's injection chain from XTest typing, clipboard paste and AT-SPI value
 * writing, all sharing one reader, one sleeper and the uptime clock.
 */
#include "injector/linux/SystemStrategies.h"

#include "injector/AccessibilitySetValueStrategy.h"
#include "injector/ClipboardPasteStrategy.h"
#include "injector/KeystrokeInjector.h"
#include "injector/linux/SystemAccessibilityAuthorizer.h"
#include "injector/linux/SystemPasteSelection.h"
#include "injector/linux/XTestPasteKeyPoster.h"
#include "injector/linux/XTestTextTyper.h"

namespace tellwick {

std::vector<std::shared_ptr<InjectionStrategy>> defaultStrategies(
    std::shared_ptr<SystemAXValueReader> reader, std::shared_ptr<Sleeper> sleeper,
    std::shared_ptr<SystemPasteSelection> clipboard) {
    // The default selection asks the reader for the frontmost application at each snapshot; the
    // lambda's copy keeps the reader alive.
    if (!clipboard)
        clipboard = std::make_shared<SystemPasteSelection>([reader] { return reader->frontmostBundleID(); });
    // The paste strategy reaches the poster only through the callback below, whose capture keeps
    // it alive.
    auto keyPoster = std::make_shared<XTestPasteKeyPoster>(sleeper);
    // The order of this list is the registry order; the paste strategy reads the field back
    // through focusedContent, bounded by the `within` it passes.
    return {
        std::make_shared<KeystrokeInjector>(reader, std::make_shared<SystemAccessibilityAuthorizer>(),
                                            std::make_shared<XTestTextTyper>(reader, sleeper), sleeper,
                                            systemUptimeClock()),
        std::make_shared<ClipboardPasteStrategy>(
            std::move(clipboard), [keyPoster] { return keyPoster->post(); }, sleeper, systemUptimeClock(),
            [reader](std::chrono::milliseconds within) { return reader->focusedContent(within); }),
        std::make_shared<AccessibilitySetValueStrategy>(reader),
    };
}

}  // namespace tellwick
