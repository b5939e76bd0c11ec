/*
 * Remembers each window by its application's bus name plus its object path, and asks for its
 * attributes the first time it is met.
 */
#include "injector/linux/ChromiumWake.h"

#include "injector/linux/AtspiCalls.h"

namespace tellwick {

bool ChromiumWake::meet(AtspiAccessible* window) {
    const AtspiObject* object = ATSPI_OBJECT(window);
    if (!object->app || !object->app->bus_name || !object->path) return false;
    std::string key = std::string(object->app->bus_name) + object->path;
    if (met_.contains(key)) return false;
    // Once past 4096 windows, the set starts over.
    if (met_.size() >= 4096) met_.clear();  // asking again does no harm
    met_.insert(std::move(key));
    AtspiCalls::Error error;
    // The answer is dropped; only the asking matters.
    GHashTablePtr attributes(atspi_accessible_get_attributes(window, error.out()));
    return true;
}

}  // namespace tellwick
