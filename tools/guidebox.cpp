// guidebox: plays the guide manager's part until it is built: a recorded
// guide stream read by the object classes and stored on the box's volume.
//
//   guidebox [-r BYTES_PER_SECOND] [-s SCID] [-n NETWORK] [-t TYPE]... [-p] [-l] FILE
//
// The file source (throttled to BYTES_PER_SECOND, 0 for none; default
// 102400) with one filter for SCID/NETWORK (0x100/1) and interest in the
// listed object types (every class when none is given) feeds the smart
// sorter (-p: the plain one), the reader puts clumps into the runlet and the
// writer stores them. The observer writes every channel (with -l none: the
// unit tunes its own lineup, and the guide brings only its stations and
// their days) and flushes the channel cache's deletes after each clump. As in
// the guide manager, the writer drains the runlet on a thread of its own
// while the stream is read, and the runlet holds at most its maximum of
// clumps (KELU_APG_NUM_CLUMPS, else 5): the reader waits for the writer, so
// a guide of any size is stored within the pool. The smart sorter lets an
// object go when its budget is full while the reader waits (unthrottled, or
// a writer far behind); those are counted and fail the run, and -p reads a
// whole file at any rate. Exit status 0 when every clump was stored and the
// sorter dropped nothing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/core/dbdatabase.h"
#include "events/evtconnection.h"
#include "mfs/fsinit.h"
#include "runtime/mempool.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "satellite/guide/apgchannelcache.h"
#include "satellite/guide/apgfilereader.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/apgwriter.h"
#include "satellite/guide/objclasses.h"

namespace {

int Usage(const char* self) {
  fprintf(stderr, "usage: %s [-r BYTES_PER_SECOND] [-s SCID] [-n NETWORK] [-t TYPE]... [-p] [-l] FILE\n", self);
  return 2;
}

// In the pool: the writer's thread is a process of its own, and the counts
// it keeps are read here.
class Observer : public ZelCore, public ApgWriter::Observer {
 public:
  Observer(ApgChannelCache* channels, bool lineupOwn)
      : ZelCore(kOwnerApg), pChannelsM(channels), fLineupOwnM(lineupOwn) {}
  bool ShouldWriteChannel(ApgObject*) override { return !fLineupOwnM; }
  void ObjectRealized(ApgObject*) override { realizedM++; }
  ZelStatus ObjectSaved(DbCached*) override {
    savedM++;
    return kZelOk;
  }
  void GotEndOfStream() override {}
  void GotRedDye() override {}
  void Idle() override {}
  void ClumpWritten() override {
    writtenM++;
    pChannelsM->FlushDeletes();
  }
  ApgChannelCache* pChannelsM;
  bool fLineupOwnM;
  int32_t realizedM = 0, savedM = 0, writtenM = 0;
};

}  // namespace

int main(int argc, char** argv) {
  uint32_t rate = 102400, scid = 0x100, network = 1;
  bool plain = false, lineupOwn = false;
  uint32_t types[32];
  int ntypes = 0;
  int opt;
  while ((opt = getopt(argc, argv, "r:s:n:t:pl")) != -1) {
    switch (opt) {
      case 'r': rate = static_cast<uint32_t>(strtoul(optarg, nullptr, 0)); break;
      case 's': scid = static_cast<uint32_t>(strtoul(optarg, nullptr, 0)); break;
      case 'n': network = static_cast<uint32_t>(strtoul(optarg, nullptr, 0)); break;
      case 't':
        if (ntypes < 32) types[ntypes++] = static_cast<uint32_t>(strtoul(optarg, nullptr, 0));
        break;
      case 'p': plain = true; break;
      case 'l': lineupOwn = true; break;
      default: return Usage(argv[0]);
    }
  }
  if (optind + 1 != argc) return Usage(argv[0]);
  FILE* f = fopen(argv[optind], "r");
  if (!f) {
    perror(argv[optind]);
    return 1;
  }
  int dummyArgc = 1;
  static ZelInitInfo* const needs[] = {&mfsInitInfoG};
  static ZelInitInfo info("guidebox", 1, needs);
  InitializeProgramOrDie(&dummyArgc, argv, 0x1000000, &info);
  ZelMempool* pool = ZelThread::CurrentPool();
  DbInitThreadDatabase(pool);
  ref<DbCacheManager> manager;
  DbCacheManager::Create(pool, 0, 0, 0, &manager);
  ApgRegisterGuideObjectClasses();

  ref<ApgRunletQueue> runlet = new (pool) ApgRunletQueue(pool);
  const char* clumps = getenv("KELU_APG_NUM_CLUMPS");
  if (clumps && atoi(clumps) > 0) runlet->SetMaxClumps(atoi(clumps));
  ref<Observer> observer = new (pool) Observer(runlet->IdInfoCache()->ChannelCache(), lineupOwn);
  ref<ApgWriter> writer = new (pool) ApgWriter(runlet.get());
  writer->SetObserver(observer.get());
  // A writer whose setup fails takes nothing from the runlet, and the reader
  // would wait for it for ever: the setup is tried here first.
  if (writer->InitSetup() != kZelOk || writer->StartThread() != kZelOk) {
    fprintf(stderr, "guidebox: the writer did not start\n");
    fclose(f);
    return 1;
  }

  ApgFileReadOptions options;
  options.bytesPerSecond = rate;
  options.scid = scid;
  options.network = network;
  options.types = types;
  options.typeCount = ntypes;
  options.plainSorter = plain;
  uint32_t dropped = 0;
  options.sorterDropped = &dropped;
  uint32_t objects = ApgReadGuideFile(pool, f, runlet.get(), options);
  ref<ApgClump> end = new (pool) ApgClump(ApgClump::kKindEndOfStream);
  runlet->Put(end.get(), -1, 0, 0);
  // The writer ends once the runlet is empty.
  writer->Stop();
  int failed = observer->writtenM - 1 - observer->realizedM;
  printf("guidebox: %u objects read, %d clumps stored, %d database objects saved, %d clumps failed\n", objects,
         static_cast<int>(observer->realizedM), static_cast<int>(observer->savedM), failed);
  if (dropped > 0) printf("guidebox: the sorter dropped %u objects, its budget full\n", dropped);
  fflush(stdout);
  writer = nullptr;
  observer = nullptr;
  runlet = nullptr;
  manager = nullptr;
  DbCacheManager::Destroy();
  fclose(f);
  // The module records end as CommonShutdown ends them (the volume and the
  // switcher learn that this process left), but without its pool check: the
  // object classes' registrations and the guide's process globals stay
  // until exit.
  for (ZelInitInfo* record : {&mfsInitInfoG, &evtMasterInfoG})
    if (record->pFini1M) record->pFini1M();
  for (ZelInitInfo* record : {&mfsInitInfoG, &evtMasterInfoG})
    if (record->pFini2M) record->pFini2M();
  fflush(nullptr);
  _exit(failed > 0 || dropped > 0 ? 1 : 0);
}
