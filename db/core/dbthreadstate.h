#pragma once
// The switches of the calling thread's database state. Threads are
// processes, so a process global is one thread's state.
//
// The ignore-schema switch: set, records pass validation without schema
// checks and objects are created without type checks.
// The open-gone-objects switch: clear, files that the file system marks gone
// do not open.
// The indexing flag: set while an object of this thread is being indexed;
// values written then are index-made.

// All three are clear at start and in every new process image.
void DbSetIgnoreSchema(bool on);
bool DbFIgnoreSchema();
void DbSetOpenGoneObjects(bool on);
bool DbFOpenGoneObjects();
void DbSetIndexing(bool on);
bool DbFIndexing();
