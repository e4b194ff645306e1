#include "comm/commregexp.h"

#include <tcl.h>

#include <cstring>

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

Tcl_RegExp_* CommCompileLinesRegexp(const char* pattern) {
  // Each of these can hold at a line's end alone yet fail with the next
  // line behind it ("$" after the newline, \Z, \Y, a negative lookahead),
  // or changes how lines are read (embedded options, "***").
  static const char* const kLineBound[] = {"$", "(?", "***", "\\A", "\\Z", "\\Y", "\\B"};
  for (const char* bound : kLineBound)
    if (strstr(pattern, bound)) return nullptr;
  static Tcl_Obj* kept = nullptr;
  Tcl_Interp* interp = RegexpInterp();
  if (!kept || strcmp(Tcl_GetString(kept), pattern) != 0) {
    if (kept) Tcl_DecrRefCount(kept);
    kept = Tcl_NewStringObj(pattern, -1);
    Tcl_IncrRefCount(kept);
  }
  return Tcl_GetRegExpFromObj(interp, kept, TCL_REG_ADVANCED | TCL_REG_NLANCH);
}

bool CommRegexpSearch(Tcl_RegExp_* regexp, const char* data, size_t size) {
  Tcl_Obj* text = Tcl_NewStringObj(data, static_cast<int>(size));
  Tcl_IncrRefCount(text);
  // An error (-1) cannot rule a match out.
  bool found = Tcl_RegExpExecObj(RegexpInterp(), regexp, text, 0, 0, 0) != 0;
  Tcl_DecrRefCount(text);
  return found;
}
