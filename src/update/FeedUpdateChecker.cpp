/*
 * Runs the update check. It parses this build's version first, then streams the GET body into a
 * string capped at maxFeedBytes. It then checks the status, the JSON shape, the offered version
 * and the download page before comparing versions. Every problem becomes a failed result with a
 * reason. Only a strictly newer feed version gives available; an equal or older one gives
 * upToDate.
 */
#include "update/FeedUpdateChecker.h"

#include <nlohmann/json.hpp>

#include "update/VersionNumber.h"

namespace tellwick {

namespace {

UpdateCheckResult failed(std::string reason) {
    return UpdateCheckResult{UpdateCheckResult::Kind::failed, {}, {}, std::move(reason)};
}

}  // namespace

FeedUpdateChecker::FeedUpdateChecker(std::shared_ptr<HttpTransport> transport, Options options)
    : transport_(std::move(transport)), options_(std::move(options)) {}

UpdateCheckResult FeedUpdateChecker::check(std::stop_token stop) {
    const auto current = VersionNumber::parse(options_.currentVersion);
    // Checked before any network use, so a build without a release number never contacts the feed.
    if (!current) return failed("this build's version is not a release number");

    HttpRequest request;
    request.method = "GET";
    request.url = options_.feedUrl;
    request.headers = {{"Accept", "application/json"}};
    request.idleTimeout = std::chrono::seconds(10);
    int status = 0;
    std::string body;
    bool tooLarge = false;
    const auto error = transport_->perform(
        request,
        HttpTransport::Handlers{[&](const HttpResponseHead& head) { status = head.status; },
                                [&](std::string_view piece) {
                                    // Returning false asks the transport to stop once a piece
                                    // would push the body past 64 KiB, and tooLarge records why.
                                    // For example, 60000 bytes held plus a 6000-byte piece is
                                    // 66000 > 65536.
                                    if (body.size() + piece.size() > maxFeedBytes) {
                                        tooLarge = true;
                                        return false;
                                    }
                                    body.append(piece);
                                    return true;
                                }},
        std::move(stop));
    if (error) return failed("transfer failed: " + error->description);
    if (tooLarge) return failed("the feed is larger than expected");
    // status stays 0 when no response head arrived, and that is reported as status 0.
    if (status != 200) return failed("the feed answered with status " + std::to_string(status));

    // With exceptions off, malformed JSON yields a discarded value, which is not an object and
    // fails the next check.
    const auto feed = nlohmann::json::parse(body, nullptr, false);
    if (!feed.is_object()) return failed("the feed is not a JSON object");
    const auto version = feed.find("version");
    const auto url = feed.find("url");
    if (version == feed.end() || !version->is_string() || url == feed.end() || !url->is_string())
        return failed("the feed lacks a version or a download page");
    const auto offered = VersionNumber::parse(version->get<std::string>());
    if (!offered) return failed("the feed's version is not a release number");
    // The page is opened in the browser: only a web address over TLS is taken.
    const auto page = url->get<std::string>();
    if (page.rfind("https://", 0) != 0 || page.size() <= 8 ||
        page.find_first_of(" \t\r\n\"<>\\") != std::string::npos)
        return failed("the feed's download page is not an https address");

    // Compared as release numbers, "1.5" equals "1.5.0" and gives upToDate. An available result
    // carries the feed's version string exactly as written.
    if (*offered > *current)
        return UpdateCheckResult{UpdateCheckResult::Kind::available, version->get<std::string>(), page, {}};
    return UpdateCheckResult{UpdateCheckResult::Kind::upToDate, {}, {}, {}};
}

}  // namespace tellwick
