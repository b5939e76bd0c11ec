#pragma once

#include "store/Migrator.h"

namespace tellwick {

// The store's schema: the migrations "v1_initial_schema" and "v2_dictionary_phrase_unique".
namespace StoreSchema {

inline constexpr const char* v1InitialSchema = "v1_initial_schema";
inline constexpr const char* v2DictionaryPhraseUnique = "v2_dictionary_phrase_unique";

void createInitialSchema(Database& db);
void makeDictionaryPhraseUnique(Database& db);

// Both, in order.
void registerMigrations(Migrator& migrator);

}  // namespace StoreSchema
}  // namespace tellwick
