/*
 * Reads the service file named by an environment variable into an in-memory DefaultsStore, the
 * type ProxyConfig::load reads from. read refuses, by throwing the TWXError built by refusal, a
 * relative path, a missing or non-regular file, a file over 64 KiB, and text that is not a JSON
 * object. It copies only the four service keys. preferencesNameService tells whether the
 * preferences themselves set either host.
 */
#include "foundation/ServiceFile.h"

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "foundation/InMemoryDefaultsStore.h"

namespace tellwick::ServiceFile {
namespace {

// A few host names and a path: anything far larger is not a service file.
constexpr std::uintmax_t maxFileSize = 64 * 1024;

constexpr std::array<std::string_view, 4> serviceKeys = {"proxyHost", "authHost", "authPublishableKey",
                                                         "trustedCAFile"};

[[noreturn]] void refuse(const std::filesystem::path& file, const std::string& why) {
    throw refusal(file, why);
}

}  // namespace

TWXError refusal(const std::filesystem::path& file, const std::string& why, TWXError::Code code) {
    return TWXError(code,
                    "Tellwick can't use the service file named by TELLWICK_SERVICE_FILE, so it won't "
                    "connect to the service.",
                    std::string(environmentVariable) + " " + file.string() + ": " + why);
}

bool preferencesNameService(const DefaultsStore& preferences) {
    return preferences.value("proxyHost").has_value() || preferences.value("authHost").has_value();
}

std::unique_ptr<DefaultsStore> read(const std::filesystem::path& file) {
    if (!file.is_absolute()) refuse(file, "not an absolute path");
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    // Any status error is reported as a missing file, whatever its cause.
    if (error || !std::filesystem::exists(status)) refuse(file, "no such file");
    if (!std::filesystem::is_regular_file(status)) refuse(file, "not a regular file");
    const auto size = std::filesystem::file_size(file, error);
    if (error) refuse(file, "unreadable: " + error.message());
    if (size > maxFileSize) refuse(file, "larger than 64 KiB");

    std::ifstream in(file, std::ios::binary);
    if (!in) refuse(file, "unreadable");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size is checked again on the text actually read, since the file may have grown after
    // file_size.
    if (in.bad() || text.size() > maxFileSize) refuse(file, "unreadable");
    // With allow_exceptions false, parse returns a discarded value for malformed JSON instead of
    // throwing.
    const auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) refuse(file, "not JSON");
    if (!parsed.is_object()) refuse(file, "not a JSON object");

    auto store = std::make_unique<InMemoryDefaultsStore>();
    for (const auto key : serviceKeys) {
        const auto found = parsed.find(key);
        // A key absent from the file stays absent from the store, and any other keys in the file
        // are ignored.
        if (found == parsed.end()) continue;
        // Every service key is text: a list or object is kept only for its type, which the
        // readers name when they refuse it (and a deep one is never copied).
        if (found->is_array()) {
            store->setValue(key, nlohmann::json::array());
        } else if (found->is_object()) {
            store->setValue(key, nlohmann::json::object());
        } else {
            store->setValue(key, *found);
        }
    }
    return store;
}

}  // namespace tellwick::ServiceFile
