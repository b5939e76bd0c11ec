#pragma once

#include <memory>
#include <string>

#include "net/HttpTransport.h"
#include "update/UpdateChecker.h"

namespace tellwick {

// Reads the update feed, a small JSON document {"version": "1.5.0", "url": "https://…"} (other
// fields are ignored), with one GET, and compares its version with this build's. Anything else
// than a 200 with such a document, a download page that is not https, or a transfer that stalls
// for 10 s is a failure.
class FeedUpdateChecker final : public UpdateChecker {
  public:
    static constexpr std::size_t maxFeedBytes = 64 * 1024;

    struct Options {
        std::string feedUrl;
        // This build's version, compared with the feed's.
        std::string currentVersion;
    };

    FeedUpdateChecker(std::shared_ptr<HttpTransport> transport, Options options);
    UpdateCheckResult check(std::stop_token stop) override;

  private:
    std::shared_ptr<HttpTransport> transport_;
    Options options_;
};

}  // namespace tellwick
