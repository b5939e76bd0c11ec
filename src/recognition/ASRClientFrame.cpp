/*
 * Makes the client's control frames and writes each one as compact JSON with a type field. Only
 * start carries the language hints and the dictionary.
 */
#include "recognition/ASRClientFrame.h"

#include <nlohmann/json.hpp>

#include "foundation/TWXError.h"

namespace tellwick {

ASRClientFrame ASRClientFrame::start(std::vector<std::string> languageHints,
                                     std::vector<std::string> dictionary) {
    return ASRClientFrame{Kind::start, std::move(languageHints), std::move(dictionary)};
}

ASRClientFrame ASRClientFrame::voiced() {
    // voiced and end leave both lists empty, so two such frames compare equal whenever their kinds
    // match.
    return ASRClientFrame{Kind::voiced, {}, {}};
}

ASRClientFrame ASRClientFrame::end() {
    return ASRClientFrame{Kind::end, {}, {}};
}

std::string ASRClientFrame::jsonText() const {
    nlohmann::json object = nlohmann::json::object();
    switch (kind) {
        case Kind::start:
            object["type"] = "start";
            object["languageHints"] = languageHints;
            // Empty lists are still written. start({}, {}) gives
            // {"dictionary":[],"languageHints":[],"type":"start"}, because nlohmann's default
            // object keeps its keys sorted.
            object["dictionary"] = dictionary;
            break;
        case Kind::voiced:
            object["type"] = "voiced";
            break;
        case Kind::end:
            object["type"] = "end";
            break;
    }
    // dump throws on a string that is not valid UTF-8. The library's exception text is dropped, so
    // the input's bytes stay out of the error.
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        throw TWXError(TWXError::Code::unexpected, "Encoding error.", "ASRClientFrame: JSON not UTF-8");
    }
}

}  // namespace tellwick
