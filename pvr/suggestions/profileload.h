#pragma once
// Fills a viewer's profile from the preference elements in the database:
// the genre records, the actor, writer and director tables, then the model.
#include <cstdint>
#include <functional>

#include "pvr/suggestions/profile.h"
#include "runtime/zelstatus.h"

// fLoadGenre(code) answers false for a genre the mapper knows but that is
// not to be learned (its children do not load, or its type is not 0).
// REQUIRES: the profile's lock held, no current transaction.
void LoadProfile(Profile* profile, const std::function<bool(int32_t code)>& fLoadGenre);
