/*
 * Applies registered schema migrations to a database in registration order, skipping any whose
 * identifier is already recorded in schema_migrations; each runs in one transaction together with
 * the row that records it.
 */
#include "store/Migrator.h"

#include <algorithm>

#include "store/DatabaseError.h"

namespace tellwick {

void Migrator::registerMigration(std::string identifier, Migration migration) {
    steps_.push_back({std::move(identifier), std::move(migration)});
}

std::vector<std::string> Migrator::appliedMigrations(Database& db) {
    auto query = db.prepare("SELECT identifier FROM schema_migrations ORDER BY rowid");
    std::vector<std::string> identifiers;
    while (query.step()) identifiers.push_back(query.text("identifier"));
    return identifiers;
}

void Migrator::migrate(Database& db) const {
    db.execute("CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
    // Applied identifiers are read once, before any step runs. A recorded identifier that no
    // registered step carries is ignored.
    const auto applied = appliedMigrations(db);
    for (const auto& step : steps_) {
        if (std::find(applied.begin(), applied.end(), step.identifier) == applied.end()) apply(db, step);
    }
}

void Migrator::apply(Database& db, const Step& step) const {
    // The pragma has no effect inside a transaction, so it has to come before BEGIN.
    db.execute("PRAGMA foreign_keys = OFF");
    try {
        Transaction transaction(db);
        step.migration(db);
        db.prepare("INSERT INTO schema_migrations (identifier) VALUES (?)").bindAll(step.identifier).run();
        auto check = db.prepare("PRAGMA foreign_key_check");
        // Any row from foreign_key_check is a violation. Throwing before commit leaves the
        // Transaction uncommitted, so the migration and its record are rolled back together.
        if (check.step()) {
            throw DatabaseError(SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_FOREIGNKEY,
                                "migration " + step.identifier + " left a foreign-key violation");
        }
        transaction.commit();
    } catch (...) {
        // Foreign keys are switched back on on both paths, so a failed migration does not leave
        // the connection with them off.
        db.execute("PRAGMA foreign_keys = ON");
        throw;
    }
    db.execute("PRAGMA foreign_keys = ON");
}

}  // namespace tellwick
