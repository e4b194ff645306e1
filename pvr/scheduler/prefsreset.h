#pragma once
// The viewer's thumbs preferences wiped for good: the series' stored
// ratings, the pending suggestions and the whole "/Preference" tree. The
// process then ends and comes back without preferences.
#include "runtime/zelstatus.h"

class ZelMempool;

// Removes the stored ThumbData of every series under "/Server"; a series
// that fails is passed by. REQUIRES: no current transaction.
void ResetPrefsOnDisk(ZelMempool* pool);
// Deletes every recording under "/Recording/Pending" from the name "1000"
// on, cancel reason 7. REQUIRES: no current transaction.
void DeletePendingSuggestions(ZelMempool* pool);
// The two above, then the "/Preference" tree removed; the removal's status
// (a failure logged). REQUIRES: no current transaction.
ZelStatus ClearPreferences(ZelMempool* pool);
// The whole reset, from the setup screens' reset action: takes the
// suggestion list's and the profile's locks and keeps them, clears, and
// ends the process with a report naming "ResetPreferences".
[[noreturn]] void ResetPreferences(ZelMempool* pool);
