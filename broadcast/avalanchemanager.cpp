// The post-processing manager over the saved broadcast directories.
#include "broadcast/avalanchemanager.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/config/dbavalanchestateutil.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbsliceloader.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbavalancheicebox.h"
#include "db/schema/dbavalancheiceboxsection.h"
#include "db/schema/dbrecording.h"
#include "mfs/nmscan.h"
#include "platform/kelupath.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"
#include "runtime/zelwrite.h"

namespace {

// A gzip section's slice, unpacked where the slice loader reads it.
constexpr const char* kUnpacked = "/var/tmp/phonedata.slice";

ZelStatus Gunzip(const char* from, const char* to) {
  gzFile in = gzopen(KeluPath(from).c_str(), "rb");
  if (!in) {
    ZelLog(0, prierr, "AvalancheManager", "cannot open %s: %s", from, strerror(errno));
    return 0xffff;
  }
  unlink(KeluPath(to).c_str());
  int fd = open(KeluPath(to).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  ZelStatus status = fd < 0 ? 0xffff : 0;
  char buffer[65536];
  while (status == 0) {
    int n = gzread(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 || !ZelWriteAll(fd, buffer, static_cast<size_t>(n))) status = 0xffff;
  }
  if (status != 0) ZelLog(0, prierr, "AvalancheManager", "cannot unpack %s", from);
  if (fd >= 0) close(fd);
  gzclose(in);
  return status;
}

// The icebox's sections, in stored order, into the directory.
ZelStatus LoadSections(ZelMempool* pool, DbAvalancheIcebox* box, AvalancheDirectory* dir) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    dir->sections.clear();
    dir->loadOrder.clear();
    for (int32_t n = 0; n < box->GetSectionsCount(); ++n) {
      ref<DbAvalancheIceboxSection> stored;
      if (ZelStatus s = box->GetSectionsObject(n, &stored)) return s;
      ref<AvalancheDirectorySection> section = new (pool) AvalancheDirectorySection();
      int32_t key = stored->HasFileIndex() ? stored->GetFileIndex() : n;
      section->fileNumber = key;
      section->ordinal = n;
      section->type = stored->GetFileType();
      ref<ZelString> name;
      if (stored->HasFileName()) stored->GetFileName(&name);
      if (name) section->filename = name->Utf8();
      for (int32_t i = 0; i < stored->GetFileIdCount(); ++i) section->fileIds.push_back(stored->GetFileId(i));
      // What is saved has been through a run already.
      section->alreadyProcessed = 1;
      section->verified = 1;
      // Two sections of one index: the later one is kept, once in the order.
      if (dir->Section(key)) dir->loadOrder.erase(std::find(dir->loadOrder.begin(), dir->loadOrder.end(), key));
      dir->AddSection(key, section.get());
    }
    return kZelOk;
  });
}

// The completed recordings of broadcast data (UsedBy 3, State 4).
constexpr const char* kDataRecordingDir = "/Recording/ByUser/Radizure";
constexpr int32_t kUsedByBroadcast = 3;
constexpr int32_t kStateComplete = 4;
constexpr int32_t kStateCancelled = 2;
constexpr int32_t kCancelExpired = 6;

ZelStatus NukeDirectory(ZelMempool* pool, const AvalancheDirectory* dir, bool* removed) {
  ZelStatus err = DbRetryJob(pool, [&]() -> ZelStatus {
    *removed = false;
    ref<DbAvalancheIcebox> box;
    ZelStatus s = DbAvalancheIcebox::Fetch(dir->icebox, &box);
    if (s != kZelOk || !box || box->FBitsFlag0()) return s;
    box->SetBitsFlag0();
    *removed = true;
    return DbJobSaveObject(box.get());
  });
  // Already gone counts as done.
  return err == errDbNotFound ? ZelStatus{kZelOk} : err;
}

// Cancels the recording as an expiry does; *removed when it was still a
// complete broadcast recording.
ZelStatus NukeRecording(ZelMempool* pool, uint32_t fsid, bool* removed) {
  ZelTime now;
  now.SetNow();
  int32_t day = 0, seconds = 0;
  now.ToDaySeconds(&day, &seconds);
  ZelStatus err = DbRetryJob(pool, [&]() -> ZelStatus {
    *removed = false;
    ref<DbRecording> recording;
    ZelStatus s = DbRecording::Fetch(DbObjId{fsid, -1}, &recording);
    if (s != kZelOk || !recording) return s;
    if (recording->GetState() != kStateComplete || !recording->HasUsedBy() ||
        recording->GetUsedBy() != kUsedByBroadcast)
      return kZelOk;
    recording->SetState(kStateCancelled);
    recording->SetCancelReason(kCancelExpired);
    recording->SetCancelDate(day);
    recording->SetCancelTime(seconds);
    recording->ClearProgramSource();
    recording->ClearPart();
    *removed = true;
    return DbJobSaveObject(recording.get());
  });
  return err == errDbNotFound || err == errDbUnderConstruction ? ZelStatus{kZelOk} : err;
}

}  // namespace

ZelStatus LoadDirectoriesFromDisk(ZelCoreArray* out, ZelMempool* pool) {
  if (out->Count() > 0) out->Remove(0, out->Count());
  ZelCoreArray boxes(pool, kOwnerAvalCore);
  ZelStatus status = GetAvalancheIceboxes(pool, &boxes, 0x7fffffff);
  // A folder that is missing or empty scans as errNmNameNotFound: no
  // directory is saved, which is no failure.
  if (status == errNmNameNotFound) return 0;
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
    // A saved directory was verified when it was built.
    dir->verified = 1;
    if (ZelStatus s = LoadSections(pool, box, dir.get())) {
      out->Remove(0, out->Count());
      return s;
    }
    out->Append(dir.get());
  }
  return 0;
}

void AvalancheDirectory::AddSection(int32_t key, AvalancheDirectorySection* section) {
  sections[key] = section;
  loadOrder.push_back(key);
}

AvalancheDirectorySection* AvalancheDirectory::Section(int32_t key) const {
  auto at = sections.find(key);
  return at == sections.end() ? nullptr : at->second.get();
}

ZelStatus NukeDirectories(ZelCoreArray* list, ZelMempool* pool) {
  for (int32_t i = 0; i < list->Count(); ++i) {
    ref<ZelCore> core = list->Get(i);
    auto* dir = static_cast<AvalancheDirectory*>(core.get());
    bool removed = false;
    ZelStatus err = NukeDirectory(pool, dir, &removed);
    if (err != kZelOk) {
      ZelLog(0, prierr, "AvalancheManager", "NukeDirectories: directory %s: %s",
             dir->idText ? dir->idText->Utf8() : "", ZelErrorName(err));
      return err;
    }
    if (removed)
      ZelLog(0, priinfo, "AvalancheManager", "NukeDirectories: removed directory %s",
             dir->idText ? dir->idText->Utf8() : "");
  }
  return kZelOk;
}

ZelStatus NukeOrphanedRecordings(ZelMempool* pool) {
  // Without every directory's reference no recording can be called an orphan.
  ZelCoreArray saved(pool, kOwnerAvalCore);
  ZelStatus err = LoadDirectoriesFromDisk(&saved, pool);
  if (err != kZelOk) {
    ZelLog(0, prierr, "AvalancheManager", "NukeOrphanedRecordings: directories unreadable, %s", ZelErrorName(err));
    return err;
  }
  std::vector<uint32_t> held;
  for (int32_t i = 0; i < saved.Count(); ++i) {
    ref<ZelCore> core = saved.Get(i);
    held.push_back(static_cast<AvalancheDirectory*>(core.get())->recording.idFile);
  }
  std::vector<uint32_t> recordings;
  {
    NmScanNoTrans scan(pool, kDataRecordingDir, nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) recordings.push_back(scan.GetFsId());
    err = scan.Error();
  }
  if (err != kZelOk && err != errNmNameNotFound) {
    ZelLog(0, prierr, "AvalancheManager", "NukeOrphanedRecordings: %s unreadable, %s", kDataRecordingDir,
           ZelErrorName(err));
    return err;
  }
  err = kZelOk;
  int32_t count = 0;
  for (uint32_t fsid : recordings) {
    if (std::find(held.begin(), held.end(), fsid) != held.end()) continue;
    bool removed = false;
    err = NukeRecording(pool, fsid, &removed);
    if (err != kZelOk) {
      ZelLog(0, prierr, "AvalancheManager", "NukeOrphanedRecordings: recording %u: %s", fsid, ZelErrorName(err));
      break;
    }
    count += removed ? 1 : 0;
  }
  ZelLog(0, priinfo, "AvalancheManager", "NukeOrphanedRecordings: removed %d orphaned recordings", count);
  return err;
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

ZelStatus AvalancheManager::AddPhoneDirectory(AvalancheDirectory* directory) {
  if (!directory) return kAvalNoDirectory;
  if (directory->dirType != kAvalPhoneDirType) return kAvalNotPhoneType;
  if (!directory->verified) return kAvalNotVerified;
  if (phoneM) {
    ZelLog(0, prierr, "AvalancheManager", "AddPhoneDirectory: a phone directory is already set");
    return kAvalPhoneAlreadySet;
  }
  phoneM = directory;
  return 0;
}

ZelStatus AvalancheManager::LoadPhoneDirectory() {
  ZelStatus first = 0;
  ZelStatus status = 0;
  ref<DbSliceLoader> loader = new (DbDatabase::GetMempool()) DbSliceLoader(tyLoadSnow, &status);
  if (status != 0) return status;
  for (int32_t key : phoneM->loadOrder) {
    AvalancheDirectorySection* s = phoneM->Section(key);
    if (!s || s->alreadyProcessed) continue;
    const char* file = s->filename.c_str();
    if (s->encryp != 0) {
      ZelLog(0, prierr, "AvalancheManager", "%s is encrypted, refused", file);
      status = kAvalEncrypted;
    } else if (s->compress) {
      status = Gunzip(file, kUnpacked);
      if (status == 0) status = loader->ProcessFile(kUnpacked);
      unlink(KeluPath(kUnpacked).c_str());
    } else {
      status = loader->ProcessFile(file);
    }
    if (status == 0) {
      s->alreadyProcessed = 1;
    } else {
      ZelLog(0, prierr, "AvalancheManager", "loading %s: %s", file, ZelErrorName(status));
    }
    if (first == 0) first = status;
  }
  status = loader->ProcessWaiting();
  return first != 0 ? first : status;
}

int32_t AvalancheManager::ProcessDirectories(ZelStatus* status) {
  *status = phoneM ? LoadPhoneDirectory() : 0;
  for (int32_t i = 0; i < directoriesM.Count(); ++i) {
    ref<ZelCore> core = directoriesM.Get(i);
    auto* dir = static_cast<AvalancheDirectory*>(core.get());
    if (dir->fProcessed && !dir->fPending) continue;
    ZelLog(0, priinfo, "AvalancheManager", "directory %s waits for sections that are not reassembled here",
           dir->idText ? dir->idText->Utf8() : "");
    if (*status == 0) *status = kAvalNoReassembly;
  }
  return *status == 0 ? 1 : 0;
}
