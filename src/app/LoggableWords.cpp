/*
 * Hides the words unless retained: "hello" logs as "(5 chars)", counted in graphemes.
 */
#include "app/LoggableWords.h"

#include "text/Unicode.h"

namespace tellwick {

std::string loggableWords(const std::string& words, bool retainTranscripts) {
    if (retainTranscripts) return words;
    return "(" + std::to_string(unicode::graphemeCount(words)) + " chars)";
}

}  // namespace tellwick
