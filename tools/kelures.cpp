// kelures [ID=VALUE...]: gives the box's volume the interface's
// resources, as an installed software system would: the toolkit's texts and
// the screens' own, one resource group per group number, and the active
// software system that lists them. The values given on the command line come
// first (a box's own settings, such as its dialog time-out); a text whose id
// came earlier is skipped (the first wins). The toolkit's pictures are left out: the
// interface logs each one missing and draws on. Run it before the interface
// starts: the resource file is built from these groups then.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "db/core/dbdatabase.h"
#include "db/core/dbretry.h"
#include "db/schema/dbresourcegroup.h"
#include "db/schema/dbswsystem.h"
#include "events/evtconnection.h"
#include "graphics/resourcefile.h"
#include "mfs/fsinit.h"
#include "runtime/zelinit.h"
#include "runtime/zelstatus.h"
#include "runtime/zelthread.h"
#include "ui/framework/uiresources.h"
#include "ui/recordings/recordingtexts.h"

namespace {

struct Item {
  uint32_t id;
  std::string text;
};

int Usage() {
  fprintf(stderr, "usage: kelures [ID=VALUE...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && argv[1][0] == '-') return Usage();
  std::map<uint32_t, std::vector<Item>> groups;
  std::map<uint32_t, bool> seen;
  auto add = [&](uint32_t id, const std::string& text) {
    if (seen[id]) return;
    seen[id] = true;
    groups[RmGroupOf(id)].push_back({id, text});
  };
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    size_t eq = arg.find('=');
    char* end = nullptr;
    unsigned long id = eq == std::string::npos ? 0 : strtoul(arg.substr(0, eq).c_str(), &end, 0);
    if (id == 0 || id > 0xFFFFFFFFul || *end != 0) {
      fprintf(stderr, "kelures: bad setting %s\n", argv[i]);
      return 2;
    }
    add(static_cast<uint32_t>(id), arg.substr(eq + 1));
  }
  int32_t n = 0;
  const UiResourceText* texts = UiResourceTexts(&n);
  for (int32_t i = 0; i < n; i++) add(texts[i].id, texts[i].text);
  RecordingTexts::ForEach([&](const UiResourceText& t) { add(t.id, t.text); });

  int dummyArgc = 1;
  static ZelInitInfo* const needs[] = {&mfsInitInfoG};
  static ZelInitInfo info("kelures", 1, needs);
  InitializeProgramOrDie(&dummyArgc, argv, 0x4000000, &info);
  ZelMempool* pool = ZelThread::CurrentPool();
  DbInitThreadDatabase(pool);

  ZelStatus status = kZelOk;
  std::vector<uint32_t> made;
  int items = 0;
  for (const auto& [number, list] : groups) {
    if (status) break;
    uint32_t fsid = 0;
    status = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> group;
      if (ZelStatus s = DbDatabase::CreateObject(pool, DbResourceGroupBaseData::kTypeCode, &group)) return s;
      group->SetInt(DbResourceGroupBaseData::kAttrId, static_cast<int32_t>(number << 16));
      for (const Item& it : list) {
        ref<DbObject> item;
        if (ZelStatus s = DbDatabase::CreateSubobject(pool, kRmItemTypeCode, group.get(), &item)) return s;
        item->SetInt(kRmItemId, static_cast<int32_t>(it.id));
        item->SetStringUtf8(kRmItemString, it.text.c_str());
        group->AddObject(kRmGroupItem, item);
      }
      fsid = group->GetFsId();
      return ZelStatus{kZelOk};
    });
    if (status) break;
    made.push_back(fsid);
    items += static_cast<int>(list.size());
  }
  if (status == kZelOk)
    status = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> system;
      if (ZelStatus s = DbDatabase::CreateObject(pool, DbSwSystemBaseData::kTypeCode, &system)) return s;
      system->SetStringUtf8(DbSwSystemBaseData::kAttrName, "run");
      system->SetInt(DbSwSystemBaseData::kAttrActive, 1);
      system->SetStringUtf8(DbSwSystemBaseData::kAttrResourceChecksum, kRmBuiltInChecksum);
      for (uint32_t fsid : made) {
        ref<DbObject> group;
        if (ZelStatus s = DbDatabase::OpenPrimaryObject(pool, fsid, &group)) return s;
        system->AddObject(DbSwSystemBaseData::kAttrResourceGroup, group);
      }
      return ZelStatus{kZelOk};
    });
  if (status)
    fprintf(stderr, "kelures: %s\n", ZelErrorName(status));
  else
    printf("kelures: %d resources in %d groups\n", items, static_cast<int>(made.size()));
  fflush(stdout);
  // The module records end as CommonShutdown ends them, without its pool
  // check: the thread's database state stays until exit.
  for (ZelInitInfo* record : {&mfsInitInfoG, &evtMasterInfoG})
    if (record->pFini1M) record->pFini1M();
  for (ZelInitInfo* record : {&mfsInitInfoG, &evtMasterInfoG})
    if (record->pFini2M) record->pFini2M();
  fflush(nullptr);
  _exit(status ? 1 : 0);
}
