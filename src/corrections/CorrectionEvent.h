#pragma once

#include <string>

namespace tellwick {

// An edit the user made to freshly inserted text.
struct CorrectionEvent {
    std::string original;       // the inserted text, as handed to the observer
    std::string correctedText;  // what the field holds in its place now

    bool operator==(const CorrectionEvent&) const = default;
};

}  // namespace tellwick
