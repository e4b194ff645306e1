#pragma once
// The broadcast data client's post-processing manager, as far as the
// service connection's run uses it: saved directories come from the
// iceboxes under "/Avalanche/Icebox"; the sections a capture carries are
// not reassembled on this box, so a recording cannot be added and a saved
// directory that still waits for its sections cannot be processed.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class ZelMempool;

// The memory owner of the broadcast core's objects.
constexpr int32_t kOwnerAvalCore = 31;
// A recording's sections are not reassembled here.
constexpr ZelStatus kAvalNoReassembly = 0x1E000D;

// One broadcast directory saved on disk (an icebox).
class AvalancheDirectory : public ZelCore {
 public:
  AvalancheDirectory() : ZelCore(kOwnerAvalCore) {}
  ref<ZelString> idText;  // the icebox's file name
  int32_t dirType = 0;
  int32_t dataFormat = 0;
  int32_t active = 0;
  int32_t verified = 0;
  DbObjId recording = DbNullObjId;
  DbObjId icebox = DbNullObjId;
  // Both make a saved directory processed again.
  int32_t fProcessed = 1;
  int32_t fPending = 0;
};

// Empties *out and fills it with the saved directories (AvalancheDirectory,
// in the icebox's name order); none saved is an empty list. 0, or the
// database's failure.
ZelStatus LoadDirectoriesFromDisk(ZelCoreArray* out, ZelMempool* pool);
// Removes each directory of the list (AvalancheDirectory) from disk: its
// icebox is made rubbish, which takes it out of "/Avalanche/Icebox" on
// commit; its sections and data file go with it. The recording it came
// from stays until NukeOrphanedRecordings. Nothing for an empty list.
// 0, or the first failure (the directories before it are gone).
// REQUIRES: no transaction in the calling thread.
ZelStatus NukeDirectories(ZelCoreArray* list, ZelMempool* pool);
// Removes the completed broadcast recordings ("/Recording/ByUser/Radizure")
// that no saved directory refers to, as an expiry: cancelled, their parts
// let go. Logs their count. When the saved directories cannot be read
// nothing is removed and that failure is answered; else 0 or the first
// failing removal. REQUIRES: no transaction in the calling thread.
ZelStatus NukeOrphanedRecordings(ZelMempool* pool);

class AvalancheManager : public ZelCore {
 public:
  // The source name is copied; the sink is held for the run.
  AvalancheManager(ZelMempool* pool, const char* source, ZelCore* sink);
  ~AvalancheManager() override;

  // Always kAvalNoReassembly: see above.
  ZelStatus AddRecording(const DbObjId& recording, int32_t mode, int32_t flag);
  // Takes every directory of the list; one whose active flag is not 1 has
  // its processed mark cleared. 0.
  ZelStatus AddDirectories(ZelCoreArray* list);
  // 1 when nothing taken waits to be processed; else 0 with *status
  // kAvalNoReassembly (0 on success).
  int32_t ProcessDirectories(ZelStatus* status);
  int32_t DirectoryCount() const { return directoriesM.Count(); }

 private:
  ref<ZelString> sourceM;
  ref<ZelCore> sinkM;
  ZelCoreArray directoriesM;
};
