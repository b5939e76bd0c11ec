#pragma once

#include <optional>
#include <string>

#include "injector/linux/AtspiCalls.h"

// What a field shows where its own text may give nothing: a rich editor keeps its paragraphs and
// links in child objects. Used on the reader's thread only, like everything of libatspi.
namespace tellwick::AtspiContentWalk {

// The text of `field` and of every object inside it, each ended by a separator: it tells whether
// the field changed, not what it holds. Nothing when the field holds too many objects to read.
// The walk stops (nothing) once `limit` has passed.
std::optional<std::string> shownIn(_AtspiAccessible* field, const AtspiCalls::TimeoutBefore& limit);

}  // namespace tellwick::AtspiContentWalk
