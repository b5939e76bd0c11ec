#pragma once

#include <functional>
#include <string>
#include <vector>

#include "store/Database.h"

namespace tellwick {

// Named schema migrations, each applied once, in registration order. Applied identifiers are
// kept in the table "schema_migrations" of the same file. A migration runs in one transaction
// together with the row that records it, with foreign keys suspended and a full foreign-key
// check before the commit; a failure rolls it back and is thrown to the caller.
class Migrator {
  public:
    using Migration = std::function<void(Database&)>;

    void registerMigration(std::string identifier, Migration migration);
    void migrate(Database& db) const;

    // Identifiers recorded in the file, in the order they were applied.
    static std::vector<std::string> appliedMigrations(Database& db);

  private:
    struct Step {
        std::string identifier;
        Migration migration;
    };
    void apply(Database& db, const Step& step) const;

    std::vector<Step> steps_;
};

}  // namespace tellwick
