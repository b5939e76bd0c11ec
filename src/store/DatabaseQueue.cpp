/*
 * Owns the connection and its serial worker; destruction runs submitted work first.
 */
#include "store/DatabaseQueue.h"

namespace tellwick {

DatabaseQueue::DatabaseQueue(Database db) : db_(std::move(db)) {}

DatabaseQueue::~DatabaseQueue() {
    worker_.stop();
}

}  // namespace tellwick
