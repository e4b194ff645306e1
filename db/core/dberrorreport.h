#pragma once
// The database error report: the message under the ident "DbObject" at
// level 3, then a record "%s" with the 16 innermost return addresses.

// Formats the message and logs both records. The back trace is made in the
// calling thread's pool (ZelThread::CurrentPool), which must be set.
void DbObjectLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
