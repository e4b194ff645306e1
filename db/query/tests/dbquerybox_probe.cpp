// dbquerybox_probe: the box side of the "dbquery" services' test, one
// program so that the file system's shared objects have the same virtual
// tables in both of its roles.
//   as "mfsd": the file-system daemon, started by switcherstart -m;
//   as anything else, with <commands fd> <ready fd> <acks fd> <0|1>: the
//   server, a client of mfsd's volume (below).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbthreadstate.h"
#include "db/query/dbquerybustypes.h"
#include "db/query/dbqueryservices.h"
#include "db/query/tests/lineupfixture.h"
#include "db/query/tests/policyfixture.h"
#include "events/tvbushandler.h"
#include "mfs/fsinit.h"
#include "runtime/zelinit.h"
#include "runtime/zelthread.h"
#include "security/tests/secfixture.h"

// The file system's daemon (mfs/mfs_mains.cpp; keluapp's "mfsd").
int mfsd_main(int argc, char** argv);

namespace {

// The lineup fixture's helpers on mfsd's volume (no volume of its own).
struct Seed : lineuptest::LineupVolume {
  void TestBody() override {}
};

bool Failed() { return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed(); }

// Stores the policy data granting `group`: signed ('s'), unsigned ('u'), or
// carrying the signature of other data ('t').
void StorePolicy(ZelMempool* pool, char how, uint32_t group) {
  secfixture::KeyPair key;
  ASSERT_TRUE(secfixture::ReadKey(&key, secfixture::PolicyKeyPath()));
  policytest::Bytes policy = policytest::PolicyStream(group, kDbSecurityPolicyQueryProtocol);
  policytest::Bytes signature;
  if (how == 's') signature = secfixture::Sign(key, key.name, policy);
  if (how == 't') signature = secfixture::Sign(key, key.name, policytest::PolicyStream(group + 1, 1));
  policytest::Store(pool, "TvSecPolicyData2", policy, signature);
}

// Attaches to the mounted volume, makes the lineup (and the policy data of
// group 7 when `policy`), starts the services and says "ready <services>";
// then stores policy data on each command "<s|u|t><group>\n", answering
// each with one byte on `acks`, until EOF, and stops the services.
int Serve(int* argc, char** argv, int commands, int ready, int acks, bool policy) {
  static ZelInitInfo* const needs[] = {&mfsInitInfoG};
  static ZelInitInfo info("dbqserver", 1, needs);
  if (InitializeProgram(argc, argv, 0x1000000, &info) != kZelOk) return 40;
  ZelMempool* pool = ZelThread::CurrentPool();
  DbInitThreadDatabase(pool);
  Seed seed;
  dbtest::DbVolume::pool = pool;
  seed.cacheFlagsM |= kDbCachePollTask;
  // As the cache fixture starts; the lineup then makes the one it reads through.
  DbCacheManager::Create(pool, 0, 0, 0, &seed.manager);
  seed.MakeLineup({{2, {"kelu:shared"}, true, false, false}, {3, {"kelu:shared"}, true, true, false}});
  if (policy) StorePolicy(pool, 's', 7);
  if (Failed()) return 41;
  ref<DbQueryServices> services = new (pool) DbQueryServices();
  if (services->StartServices(pool, &DbQueryTypeLookup) != 0) return 42;
  ref<TvBusHandlerZelImpl> handler = services->GetHandler();
  std::string line = "ready";
  for (int32_t i = 0; i < handler->servicesM.Count(); i++) {
    auto* service = static_cast<TvBusServiceZelImpl*>(handler->servicesM.Get(i).get());
    char text[32];
    snprintf(text, sizeof text, " %x/%X", service->ProtocolId(), service->Checksum());
    line += text;
  }
  line += "\n";
  if (write(ready, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 43;
  FILE* in = fdopen(commands, "r");
  char how = 0;
  unsigned group = 0;
  while (in && fscanf(in, " %c%u", &how, &group) == 2) {
    StorePolicy(pool, how, group);
    if (Failed() || write(acks, "k", 1) != 1) return 44;
  }
  services->StopServices(pool);
  services = nullptr;
  handler = nullptr;
  seed.manager = nullptr;
  DbCacheManager::Destroy();
  DbForgetGlobals();
  DbReleaseThreadDatabaseState();
  return Failed() ? 45 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* slash = strrchr(argv[0], '/');
  if (strcmp(slash ? slash + 1 : argv[0], "mfsd") == 0) return mfsd_main(argc, argv);
  if (argc != 5) {
    fprintf(stderr, "usage: %s <commands fd> <ready fd> <acks fd> <0|1>\n", argv[0]);
    return 2;
  }
  int count = 1;
  return Serve(&count, argv, atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), argv[4][0] == '1');
}
