#pragma once
// The full program information page the program-actions screen opens on
// DISPLAY: every guide fact of the item's program, showing and series as
// labelled lines with the values at a 150-pixel tab stop, in a one-button
// dialog. Hidden mode adds database identifiers and raw codes.
#include <cstdint>
#include <string>

class DbProgram;
class DbSeries;
class DbShowing;
class FindActionsInfo;
class ZelMempool;

// The page's lines: a newline, then "label: \t<150>value\n" per fact, in
// order; facts the objects lack give no line. showing and series may be
// null. REQUIRES: program.
std::string ProgramDetailsText(ZelMempool* pool, const DbProgram* program, const DbShowing* showing,
                               const DbSeries* series, bool hidden);
// A blank after more than 48 characters of a line becomes a line break
// that continues in the value column.
std::string FoldProgramDetails(const std::string& text);
// Runs the page's dialog for info; false (nothing shown) without an info or
// a program in it. Event-handler thread only.
bool DisplayFullProgramInfo(ZelMempool* pool, FindActionsInfo* info, bool hidden);
