// Module records, their ordering, and the start-up and shutdown of a program.
#include "runtime/zelinit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelcore.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

// Plain arrays and counts only: module records register from static
// constructors of other files, possibly before this file's own dynamic
// initialisers would run, so nothing here may need one.
ZelInitInfo* registeredG[kZelMaxInitRecords];
int32_t registeredCountG = 0;
ZelInitInfo* orderedG[kZelMaxInitRecords];
int32_t orderedCountG = 0;

// The main thread; the process keeps its one reference until shutdown.
ZelThread* mainThreadG = nullptr;

constexpr uintptr_t kNamedPoolsTop = 0x7ff78000;
constexpr uintptr_t kPoolGap = 0x8000;
constexpr uintptr_t kPoolAlign = 0x4000;
constexpr uint32_t kTestPoolSize = 0x800000;

uintptr_t BelowPool(uintptr_t above, uint32_t size) {
  return (above - size - kPoolGap) & ~(kPoolAlign - 1);
}

const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool IsOrdered(const ZelInitInfo* record) {
  for (int32_t i = 0; i < orderedCountG; i++)
    if (orderedG[i] == record) return true;
  return false;
}

[[noreturn]] void DieWith(const char* what, ZelStatus status) {
  const char* hex = ZelHexString(status);
  ZelLog(0, prierr, "ZelInit", "%s failed: %s", what, hex);
  fprintf(stderr, "%s failed: %s\n", what, hex);
  fflush(nullptr);
  exit(1);
}

}  // namespace

ZelInitInfo::ZelInitInfo(const char* name, ZelInitFunction init1, ZelInitFunction init2,
                         ZelFiniFunction fini1, ZelFiniFunction fini2, int32_t dependencyCount,
                         ZelInitInfo* const* dependencies)
    : pNameM(name),
      pInit1M(init1),
      pInit2M(init2),
      pFini1M(fini1),
      pFini2M(fini2),
      nDependencyCountM(dependencyCount),
      ppDependenciesM(dependencies) {
  RegisterInitInfo(this);
}

ZelInitInfo::ZelInitInfo(const char* name, int32_t dependencyCount, ZelInitInfo* const* dependencies)
    : ZelInitInfo(name, nullptr, nullptr, nullptr, nullptr, dependencyCount, dependencies) {}

void RegisterInitInfo(ZelInitInfo* record) {
  ZelRtAssert(registeredCountG < kZelMaxInitRecords, "RegisterInitInfo");
  registeredG[registeredCountG++] = record;
}

void BuildInitInfo(ZelInitInfo* record) {
  if (IsOrdered(record)) return;
  for (int32_t i = 0; i < record->nDependencyCountM; i++) BuildInitInfo(record->ppDependenciesM[i]);
  ZelRtAssert(orderedCountG < kZelMaxInitRecords, "BuildInitInfo");
  orderedG[orderedCountG++] = record;
}

const char* ZelHexString(uint32_t value) {
  static char text[16];
  snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
  return text;
}

void ZelLayoutNamedPools() {
  uintptr_t address = kNamedPoolsTop;
  uint32_t size = 0;
  for (int32_t i = 0; ZelNamedPoolEntry(i, nullptr, &size); i++) {
    address = BelowPool(address, size);
    ZelSetNamedPoolAddress(i, address);
  }
  ZelMempool::SetNextAddress(address);
}

ZelStatus CommonInit(int* argc, char** argv, uint32_t mainPoolSize) {
  ZelSaveArgs(*argc, argv);
  const char* name = BaseName(argv[0]);
  ZelLayoutNamedPools();

  ZelMempool* pool = nullptr;
  ZelStatus status = ZelMempool::CreateAtNextAddress(name, mainPoolSize, &pool);
  ZelRtAssert(status == kZelOk && pool != nullptr, "CommonInit");

  mainThreadG = ZelThread::CreateMainThread(pool, name);

  for (int32_t i = 0; i < orderedCountG; i++) {
    if (!orderedG[i]->pInit1M) continue;
    status = orderedG[i]->pInit1M(pool);
    if (status != kZelOk) return status;
  }
  for (int32_t i = 0; i < orderedCountG; i++) {
    if (!orderedG[i]->pInit2M) continue;
    status = orderedG[i]->pInit2M(pool);
    if (status != kZelOk) return status;
  }
  // The setter takes the group's lock.
  mainThreadG->GroupPtr()->SetStartupComplete(1);
  return kZelOk;
}

ZelStatus InitializeProgram(int* argc, char** argv, uint32_t mainPoolSize, ZelInitInfo* record) {
  BuildInitInfo(record);
  return CommonInit(argc, argv, mainPoolSize);
}

void InitializeProgramOrDie(int* argc, char** argv, uint32_t mainPoolSize, ZelInitInfo* record) {
  ZelStatus status = InitializeProgram(argc, argv, mainPoolSize, record);
  if (status != kZelOk) DieWith("InitializeProgramOrDie", status);
}

void InitializeTestOrDie(int* argc, char** argv) {
  for (int32_t i = 0; i < registeredCountG; i++) BuildInitInfo(registeredG[i]);
  ZelStatus status = CommonInit(argc, argv, kTestPoolSize);
  if (status != kZelOk) DieWith("InitializeTestOrDie", status);
}

void CommonShutdown() {
  ref<ZelThreadGroup> group = ZelThread::CurrentGroup();
  for (int32_t i = orderedCountG - 1; i >= 0; i--)
    if (orderedG[i]->pFini1M) orderedG[i]->pFini1M();
  for (int32_t i = orderedCountG - 1; i >= 0; i--)
    if (orderedG[i]->pFini2M) orderedG[i]->pFini2M();
  group = nullptr;

  ZelMempool* pool = ZelThread::CurrentPool();
  ZelThread* thread = mainThreadG;
  mainThreadG = nullptr;
  ZelCore::Unref(thread);
  ZelThread::SetCurrent(nullptr);

  pool->ShouldBeEmpty();
  pool->~ZelMempool();
  ZelThread::SetCurrentPool(nullptr);
}

int ZelPersonalityNotBuilt(const char* personality, const char* subsystem) {
  fprintf(stderr, "%s: %s is not built yet\n", personality, subsystem);
  return 1;
}
