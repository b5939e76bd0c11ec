/*
 * Validates the proxy and authentication hosts and the publishable key, then builds the service
 * URLs from them. load takes each of the three settings from the store when present, where it must
 * be text, and otherwise from the build settings, then hands them to make. make checks each host
 * with hostProblem (a bracketed IPv6 address or a host name, either with an optional port) and
 * checks the key's characters. Any problem is thrown as a TWXError with a fixed user message and a
 * debug detail naming the setting and the reason.
 */
#include "foundation/ProxyConfig.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "foundation/ProxyBuildSettings.h"
#include "foundation/TWXError.h"

namespace tellwick {
namespace {

bool isAsciiAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Accepts only one to five ASCII digits, so stoi cannot throw and the value fits an int; then
// requires 1 to 65535. Example: "8080" passes, "0" and "99999" are out of range, and "" and "80a"
// are not numbers.
std::optional<std::string> portProblem(std::string_view port) {
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return "its port is not a number";
    }
    const int value = std::stoi(std::string(port));
    if (value < 1 || value > 65535) return "its port is out of range";
    return std::nullopt;
}

// Splits on each dot and checks every label: 1 to 63 ASCII letters, digits or '-', neither
// starting nor ending with '-'. A trailing dot leaves an empty last label and is refused.
// Digits-only labels pass, so an IPv4 address goes through the same rules.
std::optional<std::string> nameProblem(std::string_view name) {
    if (name.size() > 253) return "it is longer than 253 characters";
    std::size_t start = 0;
    for (;;) {
        const auto dot = name.find('.', start);
        const auto label =
            name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty()) return "it has an empty name part";
        if (label.size() > 63) return "a name part is longer than 63 characters";
        if (!std::all_of(label.begin(), label.end(), [](char c) { return isAsciiAlnum(c) || c == '-'; })) {
            return "it holds a character other than letters, digits, '-' and '.'";
        }
        if (label.front() == '-' || label.back() == '-') return "a name part begins or ends with '-'";
        if (dot == std::string_view::npos) return std::nullopt;
        start = dot + 1;
    }
}

// Why "https://{host}/" would not be a valid URL with exactly this host, or nothing.
std::optional<std::string> hostProblem(std::string_view host) {
    if (host.empty()) return "it is empty";
    if (host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return "its IPv6 address is not closed with ']'";
        // Example: "[::1]:8443" gives the address "::1" and the rest ":8443", whose tail is
        // checked as a port.
        const auto address = host.substr(1, close - 1);
        if (address.empty() || address.find(':') == std::string_view::npos ||
            !std::all_of(address.begin(), address.end(),
                         [](char c) { return isHex(c) || c == ':' || c == '.'; })) {
            return "its IPv6 address is malformed";
        }
        const auto rest = host.substr(close + 1);
        if (rest.empty()) return std::nullopt;
        if (rest.front() != ':') return "it has text after the IPv6 address";
        return portProblem(rest.substr(1));
    }
    // Everything after the first colon is treated as the port, so a second colon makes the port
    // not a number.
    const auto colon = host.find(':');
    if (colon == std::string_view::npos) return nameProblem(host);
    if (auto problem = nameProblem(host.substr(0, colon))) return problem;
    return portProblem(host.substr(colon + 1));
}

[[noreturn]] void refuse(std::string_view setting, const std::string& why) {
    throw TWXError(TWXError::Code::unexpected,
                   "Tellwick's service setting \"" + std::string(setting) +
                       "\" is invalid. Check the "
                       "preferences file or reinstall Tellwick.",
                   std::string(setting) + " refused: " + why);
}

// A stored value wins over the build value, even empty text, which make then refuses as an empty
// host. A stored non-text value is refused rather than converted.
std::string override(const DefaultsStore& store, std::string_view key, std::string_view buildValue) {
    const auto stored = store.value(key);
    if (!stored) return std::string(buildValue);
    if (!stored->is_string())
        refuse(key, std::string("it is stored as ") + stored->type_name() + ", not as text");
    return stored->get<std::string>();
}

}  // namespace

ProxyConfig ProxyConfig::make(std::string_view proxyHost, std::string_view authHost,
                              std::string_view authPublishableKey) {
    if (auto problem = hostProblem(proxyHost)) refuse("proxyHost", "does not form a valid URL: " + *problem);
    if (auto problem = hostProblem(authHost)) refuse("authHost", "does not form a valid URL: " + *problem);
    // The key travels in a request header: nothing that could end or extend the header.
    if (authPublishableKey.empty() ||
        !std::all_of(authPublishableKey.begin(), authPublishableKey.end(),
                     [](char c) { return isAsciiAlnum(c) || c == '_' || c == '-' || c == '.'; })) {
        refuse("authPublishableKey", "it must be letters, digits, '_', '-' and '.' only");
    }
    const std::string host(proxyHost);
    // Any port on the proxy host is carried into all three proxy fields.
    return ProxyConfig{"https://" + host + "/v1/cleanup", "wss://" + host + "/v1/asr/stream", host,
                       "https://" + std::string(authHost), std::string(authPublishableKey)};
}

ProxyConfig ProxyConfig::load(const DefaultsStore& store) {
    return make(override(store, "proxyHost", ProxyBuildSettings::proxyHost),
                override(store, "authHost", ProxyBuildSettings::authHost),
                override(store, "authPublishableKey", ProxyBuildSettings::authPublishableKey));
}

}  // namespace tellwick
