/*
 * Exposes the build-time version and checkout folder and builds the update checker. An empty feed
 * URL setting yields nullptr. Otherwise the result is a FeedUpdateChecker over a curl transport
 * that compares the feed with this build's version.
 */
#include "update/linux/BuildUpdateChecker.h"

#include <string_view>

#include "net/linux/CurlHttpTransport.h"
#include "update/FeedUpdateChecker.h"
#include "update/UpdateBuildSettings.h"

namespace tellwick {

const char* tellwickVersion() {
    return kTellwickVersion;
}

const char* tellwickCheckoutFolder() {
    return kCheckoutFolder;
}

std::shared_ptr<UpdateChecker> makeBuildUpdateChecker() {
    if (std::string_view(kUpdateFeedUrl).empty()) return nullptr;
    return std::make_shared<FeedUpdateChecker>(
        std::make_shared<CurlHttpTransport>(),
        FeedUpdateChecker::Options{.feedUrl = kUpdateFeedUrl, .currentVersion = kTellwickVersion});
}

}  // namespace tellwick
