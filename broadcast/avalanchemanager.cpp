// The post-processing manager over the saved broadcast directories.
#include "broadcast/avalanchemanager.h"

#include "db/config/dbavalanchestateutil.h"
#include "db/schema/dbavalancheicebox.h"
#include "runtime/zellog.h"

ZelStatus LoadDirectoriesFromDisk(ZelCoreArray* out, ZelMempool* pool) {
  if (out->Count() > 0) out->Remove(0, out->Count());
  ZelCoreArray boxes(pool, kOwnerAvalCore);
  ZelStatus status = GetAvalancheIceboxes(pool, &boxes, 0x7fffffff);
  if (status != 0) return status;
  for (int32_t i = 0; i < boxes.Count(); ++i) {
    auto* box = static_cast<DbAvalancheIcebox*>(boxes.Get(i).get());
    ref<AvalancheDirectory> dir = new (pool) AvalancheDirectory();
    if (box->HasFileName()) box->GetFileName(&dir->idText);
    dir->dirType = box->GetIceboxType();
    dir->dataFormat = box->GetDataFormat();
    dir->active = box->GetActive();
    if (box->HasRecording()) dir->recording = box->GetRecording();
    dir->icebox = box->GetObjectRef();
    out->Append(dir.get());
  }
  return 0;
}

AvalancheManager::AvalancheManager(ZelMempool* pool, const char* source, ZelCore* sink)
    : ZelCore(kOwnerAvalCore), sinkM(sink), directoriesM(pool, kOwnerAvalCore) {
  sourceM = new (pool) ZelString(source ? source : "");
}

AvalancheManager::~AvalancheManager() = default;

ZelStatus AvalancheManager::AddRecording(const DbObjId& recording, int32_t mode, int32_t flag) {
  ZelLog(0, priinfo, "AvalancheManager", "recording %u/%d (mode %d, flag %d) of %s: sections are not reassembled here",
         recording.idFile, recording.idSubobject, mode, flag, sourceM->Utf8());
  return kAvalNoReassembly;
}

ZelStatus AvalancheManager::AddDirectories(ZelCoreArray* list) {
  for (int32_t i = 0; i < list->Count(); ++i) {
    ref<ZelCore> core = list->Get(i);
    auto* dir = static_cast<AvalancheDirectory*>(core.get());
    if (dir->active != 1) dir->fProcessed = 0;
    directoriesM.Append(dir);
  }
  return 0;
}

int32_t AvalancheManager::ProcessDirectories(ZelStatus* status) {
  *status = 0;
  for (int32_t i = 0; i < directoriesM.Count(); ++i) {
    ref<ZelCore> core = directoriesM.Get(i);
    auto* dir = static_cast<AvalancheDirectory*>(core.get());
    if (dir->fProcessed && !dir->fPending) continue;
    ZelLog(0, priinfo, "AvalancheManager", "directory %s waits for sections that are not reassembled here",
           dir->idText ? dir->idText->Utf8() : "");
    *status = kAvalNoReassembly;
    return 0;
  }
  return 1;
}
