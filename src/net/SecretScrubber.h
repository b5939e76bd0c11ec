#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// A server may echo what it was sent (a body with a one-time code, an Authorization header, a URL
// with a token) inside its error message. Every server message goes through scrubbed() before it
// is logged or shown: each secret is replaced by "[redacted]" and the rest of the message stays.
namespace tellwick::SecretScrubber {

inline constexpr std::string_view redacted = "[redacted]";

// The text with every occurrence of the known secrets (those of the request: its token, code,
// key) and everything that has the shape of a secret replaced: a bearer credential, a JSON Web
// Token, a secret-named URL parameter's value or JSON member's string value.
// A known secret is found however the server wrote it: as it is, with bytes percent-encoded (%XX),
// escaped as in a JSON string, or both; and however much of it the server wrote: any piece of 8
// bytes or more goes (a reason cut at a length limit ends in one). A secret under 8 bytes goes
// only whole, and one under 4 bytes is not looked for.
std::string scrubbed(std::string_view text, std::initializer_list<std::string_view> knownSecrets = {});

// A text from a server for a log line or an error's detail: scrubbed first (escaping would hide a
// secret from the scrubber), then in quotes, with quotes, backslashes and control characters
// escaped, and cut short when it is long.
std::string scrubbedAndQuoted(std::string_view text,
                              std::initializer_list<std::string_view> knownSecrets = {});

}  // namespace tellwick::SecretScrubber
