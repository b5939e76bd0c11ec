#include "net/SecretScrubber.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "text/Unicode.h"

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
// or 0. A text cut short may end inside its payload: a header and a payload at the end count too.
std::size_t jwtLength(std::string_view text, std::size_t at) {
    if (text.substr(at, 3) != "eyJ") return 0;
    if (at > 0 && isBase64UrlChar(text[at - 1])) return 0;
    std::size_t end = at;
    int dots = 0;
    while (end < text.size() && (isBase64UrlChar(text[end]) || (text[end] == '.' && dots < 2))) {
        if (text[end] == '.') ++dots;
        ++end;
    }
    const bool cutShort = dots == 1 && end == text.size() && text[end - 1] != '.';
    return dots == 2 || cutShort ? end - at : 0;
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

// The text read one way: its bytes decoded, each with the part of the original text it was
// written as, so that what matches in the decoded bytes can be cut out of the original.
struct Reading {
    std::string bytes;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // [from, to) in the original text
};

Reading asWritten(std::string_view text) {
    Reading reading{std::string(text), {}};
    reading.spans.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) reading.spans.emplace_back(at, at + 1);
    return reading;
}

// Appends `bytes`, decoded from `in`'s bytes [from, to).
void appendDecoded(Reading& out, const Reading& in, std::size_t from, std::size_t to,
                   std::string_view bytes) {
    for (const char c : bytes) {
        out.bytes.push_back(c);
        out.spans.emplace_back(in.spans[from].first, in.spans[to - 1].second);
    }
}

// Every %XX read as the byte it stands for; nothing when there is none.
std::optional<Reading> percentDecoded(const Reading& in) {
    Reading out;
    bool decoded = false;
    const std::string_view text = in.bytes;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '%' && at + 2 < text.size() && hexValue(text[at + 1]) >= 0 &&
            hexValue(text[at + 2]) >= 0) {
            const char byte = static_cast<char>(hexValue(text[at + 1]) * 16 + hexValue(text[at + 2]));
            appendDecoded(out, in, at, at + 3, std::string_view(&byte, 1));
            decoded = true;
            at += 3;
        } else {
            appendDecoded(out, in, at, at + 1, text.substr(at, 1));
            ++at;
        }
    }
    if (!decoded) return std::nullopt;
    return out;
}

std::optional<unsigned> hexQuad(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

// The escapes of a JSON string read as what they stand for (\" \\ \/ \b \f \n \r \t \uXXXX);
// a backslash that escapes nothing stays itself. Nothing when there is no escape.
std::optional<Reading> unescaped(const Reading& in) {
    Reading out;
    bool decoded = false;
    const std::string_view text = in.bytes;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        std::string bytes;
        if (text[at] == '\\' && at + 1 < text.size()) {
            const char named = text[at + 1];
            constexpr std::string_view names = "\"\\/bfnrt";
            constexpr std::string_view meanings = "\"\\/\b\f\n\r\t";
            if (const auto which = names.find(named); which != std::string_view::npos) {
                bytes.push_back(meanings[which]);
                length = 2;
            } else if (named == 'u') {
                if (const auto unit = hexQuad(text, at + 2)) {
                    unsigned low = 0;  // the second half of a surrogate pair, when one follows
                    if (text.substr(at + 6, 2) == "\\u") low = hexQuad(text, at + 8).value_or(0);
                    if (*unit >= 0xD800 && *unit < 0xDC00 && low >= 0xDC00 && low < 0xE000) {
                        bytes = unicode::toUtf8(
                            static_cast<char32_t>(0x10000 + ((*unit - 0xD800) << 10) + (low - 0xDC00)));
                        length = 12;
                    } else if (*unit < 0xD800 || *unit >= 0xE000) {
                        bytes = unicode::toUtf8(static_cast<char32_t>(*unit));
                        length = 6;
                    }
                }
            }
        }
        if (length == 0) {
            appendDecoded(out, in, at, at + 1, text.substr(at, 1));
            ++at;
        } else {
            appendDecoded(out, in, at, at + length, bytes);
            decoded = true;
            at += length;
        }
    }
    if (!decoded) return std::nullopt;
    return out;
}

// The text as written and as a server may have spelled what it echoed: percent-encoded, escaped
// as in JSON, and either of those inside the other (a JSON body in a URL, a URL in a JSON string,
// a JSON text quoted in another).
std::vector<Reading> readings(std::string_view text) {
    std::vector<Reading> all{asWritten(text)};
    for (std::size_t depth = 0, from = 0; depth < 2; ++depth) {
        const std::size_t to = all.size();
        for (std::size_t i = from; i < to; ++i) {
            if (auto reading = percentDecoded(all[i])) all.push_back(std::move(*reading));
            if (auto reading = unescaped(all[i])) all.push_back(std::move(*reading));
        }
        from = to;
    }
    return all;
}

// A piece this long of a known secret is enough to matter; a secret shorter than that only counts
// whole, and a shorter one than 4 bytes not at all: it would take ordinary words with it.
constexpr std::size_t kPieceThatMatters = 8;
constexpr std::size_t kShortestSecret = 4;

// Marks every byte of the text that spells part of a piece of a known secret, however short the
// server cut it or however it spelled it. Every piece that matters is made of the secret's windows
// of kPieceThatMatters bytes, so finding those finds every piece.
void markKnownSecrets(std::string_view text, std::initializer_list<std::string_view> knownSecrets,
                      std::vector<bool>& marked) {
    std::vector<Reading> all;
    for (const std::string_view secret : knownSecrets) {
        if (secret.size() < kShortestSecret) continue;
        if (all.empty()) all = readings(text);
        const std::size_t window = std::min(secret.size(), kPieceThatMatters);
        std::unordered_set<std::string_view> pieces;
        for (std::size_t at = 0; at + window <= secret.size(); ++at) pieces.insert(secret.substr(at, window));
        for (const Reading& reading : all) {
            const std::string_view bytes = reading.bytes;
            for (std::size_t at = 0; at + window <= bytes.size(); ++at) {
                if (!pieces.contains(bytes.substr(at, window))) continue;
                for (std::size_t i = at; i < at + window; ++i) {
                    const auto [from, to] = reading.spans[i];
                    std::fill(marked.begin() + static_cast<std::ptrdiff_t>(from),
                              marked.begin() + static_cast<std::ptrdiff_t>(to), true);
                }
            }
        }
    }
}

// The text with each run of marked bytes replaced.
std::string withoutMarked(std::string_view text, const std::vector<bool>& marked) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (!marked[at]) {
            out.push_back(text[at++]);
            continue;
        }
        out.append(redacted);
        while (at < text.size() && marked[at]) ++at;
    }
    return out;
}

}  // namespace

std::string scrubbed(std::string_view text, std::initializer_list<std::string_view> knownSecrets) {
    std::vector<bool> marked(text.size(), false);
    markKnownSecrets(text, knownSecrets, marked);
    const std::string known = withoutMarked(text, marked);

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
