#pragma once
// Start-up and shutdown of a program. Each module that needs start-up work
// defines one static ZelInitInfo; its constructor registers it before main.
// A personality fills its own record, naming the modules it needs, and calls
// InitializeProgramOrDie: the records are ordered dependencies first, the
// shared pools are laid out, the main pool and main thread are made, and
// every init1 runs before any init2. CommonShutdown undoes it in reverse.
//
// Start-up runs in the program's first process before any thread exists;
// the tables are process globals without locks.
#include <cstdint>

#include "runtime/zelstatus.h"

class ZelMempool;

using ZelInitFunction = ZelStatus (*)(ZelMempool* pool);
using ZelFiniFunction = void (*)();

struct ZelInitInfo {
  // REQUIRES: static storage (records are kept by address and never freed);
  // dependencies holds dependencyCount records. More than 30 registered
  // records is an assertion failure named RegisterInitInfo.
  ZelInitInfo(const char* name, ZelInitFunction init1, ZelInitFunction init2, ZelFiniFunction fini1,
              ZelFiniFunction fini2, int32_t dependencyCount, ZelInitInfo* const* dependencies);
  // A personality's own record: no functions.
  ZelInitInfo(const char* name, int32_t dependencyCount, ZelInitInfo* const* dependencies);
  // Ordering compares addresses, so a copy would be a different record.
  ZelInitInfo(const ZelInitInfo&) = delete;
  ZelInitInfo& operator=(const ZelInitInfo&) = delete;

  const char* pNameM;
  ZelInitFunction pInit1M;
  ZelInitFunction pInit2M;
  ZelFiniFunction pFini1M;
  ZelFiniFunction pFini2M;
  int32_t nDependencyCountM;
  ZelInitInfo* const* ppDependenciesM;
};

constexpr int32_t kZelMaxInitRecords = 30;

// Appends to the registered table (the constructors call it).
void RegisterInitInfo(ZelInitInfo* record);
// Places the record, after everything it depends on, in the ordered table;
// a record already there is not placed again. More than 30 ordered records
// is an assertion failure named BuildInitInfo.
void BuildInitInfo(ZelInitInfo* record);

// Saves the arguments, lays out the named pools, makes the main pool (named
// after argv[0]'s base name) at the next free address and the main thread,
// runs init1 then init2 of the ordered records and marks the group started.
// Answers the first failing init's status, with nothing shut down.
ZelStatus CommonInit(int* argc, char** argv, uint32_t mainPoolSize);
ZelStatus InitializeProgram(int* argc, char** argv, uint32_t mainPoolSize, ZelInitInfo* record);
// Returns only on success; otherwise logs and prints
// "InitializeProgramOrDie failed: <status>" and exits with status 1.
void InitializeProgramOrDie(int* argc, char** argv, uint32_t mainPoolSize, ZelInitInfo* record);
// For test programs: every registered record, a main pool of 0x800000.
void InitializeTestOrDie(int* argc, char** argv);
// fini1 of all then fini2 of all, last record first; releases the main
// thread, asserts the main pool holds nothing more than when it was made
// (ShouldBeEmpty) and destroys it.
void CommonShutdown();

// "0x%lx" of the value in one buffer per process, overwritten by each call.
const char* ZelHexString(uint32_t value);

// Fixes the addresses of the named shared pools, top down from 0x7ff78000,
// and sets the next free mapping address below the last of them.
void ZelLayoutNamedPools();

// The named-pool table, kept with the segment code: entry `index`'s name and
// reserved size (false past the end), and setting its address.
bool ZelNamedPoolEntry(int32_t index, const char** name, uint32_t* reservedSize);
void ZelSetNamedPoolAddress(int32_t index, uintptr_t address);

// For a personality whose subsystem is not in this build: says so in one
// line on standard error and answers the exit status 1.
int ZelPersonalityNotBuilt(const char* personality, const char* subsystem);
