#include "net/SecretScrubber.h"

#include <algorithm>
#include <array>
#include <cctype>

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

}  // namespace

std::string scrubbed(std::string_view text, std::initializer_list<std::string_view> knownSecrets) {
    std::string known(text);
    for (const std::string_view secret : knownSecrets) {
        // A shorter "secret" would take ordinary words with it.
        if (secret.size() < 4) continue;
        for (std::size_t at = known.find(secret); at != std::string::npos;
             at = known.find(secret, at + redacted.size())) {
            known.replace(at, secret.size(), redacted);
        }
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

}  // namespace tellwick::SecretScrubber
