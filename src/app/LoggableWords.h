#pragma once

#include <string>

namespace tellwick {

// What the log may say of dictated words: the words themselves only while the user keeps
// transcripts; otherwise their length.
std::string loggableWords(const std::string& words, bool retainTranscripts);

}  // namespace tellwick
