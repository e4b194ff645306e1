#pragma once
// Tcl's regular expressions for the client's patterns (load order, log
// filters): compiled once each in the process's own interpreter.
#include <cstddef>
#include <string>

struct Tcl_RegExp_;

// The compiled expression, or null with the library's words in *error.
Tcl_RegExp_* CommCompileRegexp(const char* pattern, std::string* error);
// Whether the expression matches somewhere in text.
bool CommRegexpMatch(Tcl_RegExp_* regexp, const char* text);

// The pattern for searching many lines at once, "^" matching at each line's
// start: it matches somewhere in a run of whole lines whenever it matches
// in one of them alone. Null for a pattern where that may not hold (anchors
// at the end, constraints, embedded options) or that does not compile.
// The last one compiled is kept for the process.
Tcl_RegExp_* CommCompileLinesRegexp(const char* pattern);
// Whether it may match somewhere in the size bytes (no NUL among them):
// false only when it surely does not.
bool CommRegexpSearch(Tcl_RegExp_* regexp, const char* data, size_t size);
