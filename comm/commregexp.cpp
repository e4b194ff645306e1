#include "comm/commregexp.h"

#include <tcl.h>

namespace {

Tcl_Interp* RegexpInterp() {
  static Tcl_Interp* interp = nullptr;
  if (!interp) {
    Tcl_FindExecutable(nullptr);
    interp = Tcl_CreateInterp();
  }
  return interp;
}

}  // namespace

Tcl_RegExp_* CommCompileRegexp(const char* pattern, std::string* error) {
  Tcl_Interp* interp = RegexpInterp();
  Tcl_RegExp regexp = Tcl_RegExpCompile(interp, pattern);
  if (!regexp && error) *error = Tcl_GetStringResult(interp);
  return regexp;
}

bool CommRegexpMatch(Tcl_RegExp_* regexp, const char* text) {
  return Tcl_RegExpExec(RegexpInterp(), regexp, text, text) == 1;
}
