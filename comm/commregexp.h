#pragma once
// Tcl's regular expressions for the client's patterns (load order, log
// filters): compiled once each in the process's own interpreter.
#include <string>

struct Tcl_RegExp_;

// The compiled expression, or null with the library's words in *error.
Tcl_RegExp_* CommCompileRegexp(const char* pattern, std::string* error);
// Whether the expression matches somewhere in text.
bool CommRegexpMatch(Tcl_RegExp_* regexp, const char* text);
