#include "net/SecretScrubber.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace tellwick::SecretScrubber {

namespace {

// Names whose value is a secret: as a URL query or form parameter (name=value) and as a JSON
// member ("name": "value"). "code" only as a parameter: in JSON it names error codes.
constexpr std::array<std::string_view, 7> secretNames = {
    "access_token", "refresh_token", "provider_token", "token", "apikey", "api_key", "password"};

bool isTokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' ||
           c == '=' || c == '%';
}

bool isBase64UrlChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '-' || c == '_';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool isParameterName(std::string_view name) {
    if (equalsIgnoringCase(name, "code")) return true;
    return std::any_of(secretNames.begin(), secretNames.end(),
                       [&](std::string_view secret) { return equalsIgnoringCase(name, secret); });
}

bool isMemberName(std::string_view name) {
    return std::any_of(secretNames.begin(), secretNames.end(),
                       [&](std::string_view secret) { return equalsIgnoringCase(name, secret); });
}

// The length of a JSON Web Token starting at `at` ("eyJ", three dot-separated base64url parts),
// or 0.
std::size_t jwtLength(std::string_view text, std::size_t at) {
    if (text.substr(at, 3) != "eyJ") return 0;
    if (at > 0 && isBase64UrlChar(text[at - 1])) return 0;
    std::size_t end = at;
    int dots = 0;
    while (end < text.size() && (isBase64UrlChar(text[end]) || (text[end] == '.' && dots < 2))) {
        if (text[end] == '.') ++dots;
        ++end;
    }
    return dots == 2 ? end - at : 0;
}

// Where the JSON string whose content starts at `from` ends (its closing quote), or the end of
// the text. Inside a quoted body its characters are escaped once more: "\\" is one backslash and
// "\"" one quote of the inner text.
std::size_t stringEnd(std::string_view text, std::size_t from, bool escapedOnceMore) {
    bool escaped = false;  // the inner text's previous character was an unused backslash
    std::size_t at = from;
    while (at < text.size()) {
        const std::size_t start = at;
        char c = text[at++];
        if (escapedOnceMore && c == '\\') {
            if (at >= text.size()) return text.size();
            c = text[at++];
            if (c == '"' && !escaped) return start;
        } else if (!escapedOnceMore && c == '"' && !escaped) {
            return start;
        }
        escaped = c == '\\' && !escaped;
    }
    return text.size();
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Where the spelling of the secret that starts at `at` ends, each of its bytes written as itself,
// percent-encoded or backslash-escaped; 0 when no spelling starts there. A backslash may stand for itself or
// escape the next one, so both readings are tried.
std::size_t spelledEnd(std::string_view text, std::size_t at, std::string_view secret) {
    if (secret.empty()) return at;
    if (at >= text.size()) return 0;
    const char wanted = secret.front();
    const std::string_view rest = secret.substr(1);
    if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == wanted &&
        (wanted == '"' || wanted == '\\' || wanted == '/')) {
        if (const std::size_t end = spelledEnd(text, at + 2, rest)) return end;
    }
    if (text[at] == wanted) return spelledEnd(text, at + 1, rest);
    if (text[at] == '%' && at + 2 < text.size() && hexValue(text[at + 1]) >= 0 &&
        hexValue(text[at + 2]) >= 0 &&
        static_cast<char>(hexValue(text[at + 1]) * 16 + hexValue(text[at + 2])) == wanted)
        return spelledEnd(text, at + 3, rest);
    return 0;
}

// Every spelling of the secret replaced.
std::string withoutKnownSecret(std::string_view text, std::string_view secret) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t end = spelledEnd(text, at, secret)) {
            out.append(redacted);
            at = end;
        } else {
            out.push_back(text[at++]);
        }
    }
    return out;
}

}  // namespace

std::string scrubbed(std::string_view text, std::initializer_list<std::string_view> knownSecrets) {
    std::string known(text);
    for (const std::string_view secret : knownSecrets) {
        // A shorter "secret" would take ordinary words with it.
        if (secret.size() < 4) continue;
        known = withoutKnownSecret(known, secret);
    }

    std::string out;
    out.reserve(known.size());
    const std::string_view in = known;
    std::size_t i = 0;
    while (i < in.size()) {
        // "Bearer <credential>"
        if ((i == 0 || !std::isalnum(static_cast<unsigned char>(in[i - 1]))) && i + 7 <= in.size() &&
            equalsIgnoringCase(in.substr(i, 6), "bearer") && (in[i + 6] == ' ' || in[i + 6] == '\t')) {
            std::size_t value = i + 7;
            while (value < in.size() && (in[value] == ' ' || in[value] == '\t')) ++value;
            std::size_t end = value;
            while (end < in.size() && isTokenChar(in[end])) ++end;
            if (end > value) {
                out.append(in.substr(i, value - i));
                out.append(redacted);
                i = end;
                continue;
            }
        }
        if (const std::size_t jwt = jwtLength(in, i)) {
            out.append(redacted);
            i += jwt;
            continue;
        }
        // name=value, the name starting a word
        if (std::isalpha(static_cast<unsigned char>(in[i])) &&
            (i == 0 || !(std::isalnum(static_cast<unsigned char>(in[i - 1])) || in[i - 1] == '_'))) {
            std::size_t nameEnd = i;
            while (nameEnd < in.size() &&
                   (std::isalnum(static_cast<unsigned char>(in[nameEnd])) || in[nameEnd] == '_')) {
                ++nameEnd;
            }
            if (nameEnd < in.size() && in[nameEnd] == '=' && isParameterName(in.substr(i, nameEnd - i))) {
                std::size_t end = nameEnd + 1;
                while (end < in.size() && in[end] != '&' && in[end] != '#' && in[end] != '"' &&
                       in[end] != '\'' && !std::isspace(static_cast<unsigned char>(in[end])) &&
                       in[end] != '<' && in[end] != '>') {
                    ++end;
                }
                if (end > nameEnd + 1) {
                    out.append(in.substr(i, nameEnd + 1 - i));
                    out.append(redacted);
                    i = end;
                    continue;
                }
            }
            out.append(in.substr(i, nameEnd - i));
            i = nameEnd;
            continue;
        }
        // "name": "value", quotes possibly escaped as \" when the body is quoted inside a string
        if (in[i] == '"') {
            std::size_t nameEnd = in.find('"', i + 1);
            if (nameEnd != std::string_view::npos) {
                std::string_view name = in.substr(i + 1, nameEnd - i - 1);
                const bool escapedQuotes = name.ends_with('\\');
                if (escapedQuotes) name.remove_suffix(1);
                if (isMemberName(name)) {
                    std::size_t at = nameEnd + 1;
                    while (at < in.size() && in[at] == ' ') ++at;
                    if (at < in.size() && in[at] == ':') {
                        ++at;
                        while (at < in.size() && in[at] == ' ') ++at;
                        const std::string_view open = escapedQuotes ? "\\\"" : "\"";
                        if (in.substr(at, open.size()) == open) {
                            const std::size_t value = at + open.size();
                            const std::size_t end = stringEnd(in, value, escapedQuotes);
                            out.append(in.substr(i, value - i));
                            out.append(redacted);
                            i = end;
                            continue;
                        }
                    }
                }
            }
        }
        out.push_back(in[i]);
        ++i;
    }
    return out;
}

std::string scrubbedAndQuoted(std::string_view text, std::initializer_list<std::string_view> knownSecrets) {
    constexpr std::size_t kLongest = 200;
    const std::string clean = scrubbed(text, knownSecrets);
    const std::string_view shown = std::string_view(clean).substr(0, kLongest);
    std::string out = "\"";
    for (const char c : shown) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
    if (clean.size() > kLongest) out += "...";
    return out;
}

}  // namespace tellwick::SecretScrubber
