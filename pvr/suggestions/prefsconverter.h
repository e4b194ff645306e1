#pragma once
// Brings an older profile layout into the current one at every engine
// start: person roles 1..7 become 8..14, person elements of kinds 7..13
// become 17..23 and are keyed by the person key instead of the plain name.
// On a current database it only logs the seven directories it looked at.
#include <cstdint>
#include <string>

#include "runtime/zelstatus.h"

class PrefsConverter {
 public:
  // REQUIRES: no current transaction, a thread database context.
  // Renumbers the roles, then converts the element directories of viewer
  // "a"; the first failed re-keying ends the run with its status.
  ZelStatus Run();

  // Moves every person of the old role to role + 7, then removes the old
  // directory with what is left in it. Failures are logged and skipped.
  void RenumberPersonRoles(int32_t oldRole);
  // Converts every element of the directory to kind + 10, re-keying those
  // keyed by a plain name. An element whose person is not found is left,
  // and goes with the directory at the end.
  ZelStatus ReassociatePersonPrefs(const std::string& directory);
  // The person key of the person of exactly that name in the role the old
  // kind searches (8 for kinds 7 and 8, else the kind); false for none.
  bool ConvertPersonKey(const std::string& name, int32_t oldKind, std::string* key);
};
