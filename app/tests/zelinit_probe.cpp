// zelinit_probe MODE: starts and shuts down like a personality and prints
// what ran, for the start-up tests.
//   test           InitializeTestOrDie: every registered record
//   vismora        a record needing P_MFS, P_FsStream, P_EvtMasterPipe, P_TvFontManager
//   switcherstart  a record needing nothing
// "PROBE_FAIL=<record>" makes that record's init1 answer 0x50010;
// "PROBE_LEAK=<record>" makes its init1 keep a block of the main pool.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/mempool.h"
#include "runtime/zelinit.h"
#include "runtime/zelthread.h"

namespace {

ZelStatus Init(const char* step, const char* name, ZelMempool* pool) {
  printf("%s %s\n", step, name);
  const char* fail = getenv("PROBE_FAIL");
  if (fail && strcmp(fail, name) == 0 && strcmp(step, "init1") == 0) return errZelNoNamedPool;
  const char* leak = getenv("PROBE_LEAK");
  if (leak && strcmp(leak, name) == 0 && strcmp(step, "init1") == 0) pool->Alloc(64, 3);
  return kZelOk;
}

// Each record below takes the functions its system counterpart has.
#define PROBE_RECORD(id, text)                                                 \
  [[maybe_unused]] ZelStatus id##Init1(ZelMempool* pool) { return Init("init1", text, pool); } \
  [[maybe_unused]] ZelStatus id##Init2(ZelMempool* pool) { return Init("init2", text, pool); } \
  [[maybe_unused]] void id##Fini1() { printf("fini1 %s\n", text); }          \
  [[maybe_unused]] void id##Fini2() { printf("fini2 %s\n", text); }

PROBE_RECORD(EvtMaster, "P_EvtMaster")
PROBE_RECORD(EvtMasterPipe, "P_EvtMasterPipe")
PROBE_RECORD(Mfs, "P_MFS")
PROBE_RECORD(FsStream, "P_FsStream")
PROBE_RECORD(TvDbRegistry, "P_TvDbRegistry")
PROBE_RECORD(TvFontManager, "P_TvFontManager")

// The shapes of the system's module records, functions as they have them.
extern ZelInitInfo evtMasterInfoG;
extern ZelInitInfo mfsInfoG;
ZelInitInfo* const kOnEvtMaster[] = {&evtMasterInfoG};
ZelInitInfo* const kOnMfs[] = {&mfsInfoG};

ZelInitInfo evtMasterInfoG("P_EvtMaster", EvtMasterInit1, nullptr, nullptr, EvtMasterFini2, 0,
                           nullptr);
ZelInitInfo evtMasterPipeInfoG("P_EvtMasterPipe", EvtMasterPipeInit1, EvtMasterPipeInit2,
                               EvtMasterPipeFini1, EvtMasterPipeFini2, 1, kOnEvtMaster);
ZelInitInfo mfsInfoG("P_MFS", MfsInit1, MfsInit2, MfsFini1, MfsFini2, 1, kOnEvtMaster);
ZelInitInfo fsStreamInfoG("P_FsStream", nullptr, FsStreamInit2, FsStreamFini1, nullptr, 1, kOnMfs);
ZelInitInfo tvDbRegistryInfoG("P_TvDbRegistry", TvDbRegistryInit1, TvDbRegistryInit2, nullptr,
                              TvDbRegistryFini2, 1, kOnMfs);
ZelInitInfo tvFontManagerInfoG("P_TvFontManager", TvFontManagerInit1, nullptr, nullptr,
                               TvFontManagerFini2, 0, nullptr);

void Report() {
  ZelMempool* pool = ZelThread::CurrentPool();
  printf("pool %s %#lx\n", pool->Name(), reinterpret_cast<unsigned long>(pool));
  printf("next %#lx\n", static_cast<unsigned long>(ZelMempool::NextAddress()));
  for (const char* name : {"MfsdSemaphore", "fs", "osd", "tvfont"}) {
    void* at = nullptr;
    ZelMempool::FindNamed(name, &at, nullptr);
    printf("named %s %#lx\n", name, reinterpret_cast<unsigned long>(at));
  }
  printf("thread %s\n", ZelThread::CurrentName());
  printf("started %d\n", ZelThread::CurrentGroup()->StartupComplete());
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (strcmp(mode, "test") == 0) {
    InitializeTestOrDie(&argc, argv);
  } else if (strcmp(mode, "vismora") == 0) {
    static ZelInitInfo* const deps[] = {&mfsInfoG, &fsStreamInfoG, &evtMasterPipeInfoG,
                                        &tvFontManagerInfoG};
    static ZelInitInfo info("vismora", 4, deps);
    InitializeProgramOrDie(&argc, argv, 0x38f000, &info);
  } else if (strcmp(mode, "switcherstart") == 0) {
    static ZelInitInfo info("switcherstart_main", 0, nullptr);
    InitializeProgramOrDie(&argc, argv, 0x100000, &info);
  } else {
    fprintf(stderr, "usage: zelinit_probe test|vismora|switcherstart\n");
    return 2;
  }
  Report();
  CommonShutdown();
  printf("shutdown done\n");
  return 0;
}
