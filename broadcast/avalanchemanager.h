#pragma once
// The broadcast data client's post-processing manager, as far as the
// service connection's run uses it: saved directories come from the
// iceboxes under "/Avalanche/Icebox"; the sections a capture carries are
// not reassembled on this box, so a recording cannot be added and a saved
// directory that still waits for its sections cannot be processed. The
// phone directory's sections are files on disk: slices, plain or gzip.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

class ZelMempool;

// The memory owner of the broadcast core's objects.
constexpr int32_t kOwnerAvalCore = 31;
// A recording's sections are not reassembled here.
constexpr ZelStatus kAvalNoReassembly = 0x1E000D;

// Answers of AddPhoneDirectory.
constexpr ZelStatus kAvalNoDirectory = 0x1E0007;
constexpr ZelStatus kAvalNotPhoneType = 0x1E0008;
constexpr ZelStatus kAvalPhoneAlreadySet = 0x1E0009;
constexpr ZelStatus kAvalEncrypted = 0x1E000C;
constexpr ZelStatus kAvalNotVerified = 0x1E0012;
// The phone directory's id text and directory type.
constexpr const char* kAvalPhoneId = "PHONE_DATA";
constexpr int32_t kAvalPhoneDirType = 1;

class AvalancheDirectory;

// An event a section's load announces: {type, id}; {0, 0} is none.
struct AvalEventId {
  int32_t type = 0;
  int32_t id = 0;
};

// One section (file) of a broadcast directory.
class AvalancheDirectorySection : public ZelCore {
 public:
  AvalancheDirectorySection() : ZelCore(kOwnerAvalCore) {}
  int32_t fileNumber = 0;
  int32_t ordinal = 0;
  int32_t type = 0;  // a saved section's kind; 4 names a snowball
  int32_t compress = 0, encryp = 0, sign = 0;
  ZelTime creation;
  int32_t origSize = 0, finalSize = 0;
  AvalEventId startEvent, succEvent, failEvent;
  std::string checksum, filename;
  int32_t serverId = 0, version = 0;
  int32_t alreadyProcessed = 0, required = 0, verified = 0, errTolerant = 0;
  // The saved directory and section key a downloaded snowball goes with.
  ref<AvalancheDirectory> snowballDir;
  int32_t snowballSection = -1;
  // Where a saved section's data lies: media file ids, in order.
  std::vector<int32_t> fileIds;
};

// One broadcast directory: saved on disk (an icebox) or the phone directory.
class AvalancheDirectory : public ZelCore {
 public:
  AvalancheDirectory() : ZelCore(kOwnerAvalCore) {}
  // Stores the section under key (replacing one there) and appends the key
  // to the load order.
  void AddSection(int32_t key, AvalancheDirectorySection* section);
  // The section under key, or null.
  AvalancheDirectorySection* Section(int32_t key) const;

  ref<ZelString> idText;  // the icebox's file name, or "PHONE_DATA"
  int32_t dirType = 0;
  int32_t dataFormat = 0;
  int32_t active = 0;
  int32_t verified = 0;
  DbObjId recording = DbNullObjId;
  DbObjId icebox = DbNullObjId;
  // Both make a saved directory processed again.
  int32_t fProcessed = 1;
  int32_t fPending = 0;
  std::map<int32_t, ref<AvalancheDirectorySection>> sections;
  std::vector<int32_t> loadOrder;
};

// Empties *out and fills it with the saved directories (AvalancheDirectory,
// in the icebox's name order) and their sections, keyed by file index (by
// position when it has none) in stored order; none saved is an empty list.
// 0, or the database's failure.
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
  // Takes the phone directory for this run (see the answers above; one
  // already set is logged).
  ZelStatus AddPhoneDirectory(AvalancheDirectory* directory);
  // Loads the phone directory's sections in its load order (encrypted ones
  // refused with kAvalEncrypted), then every taken directory that waits
  // (kAvalNoReassembly). 1 when all went; else 0. *status is 0 or the first
  // failure; a failure does not stop the rest.
  int32_t ProcessDirectories(ZelStatus* status);
  int32_t DirectoryCount() const { return directoriesM.Count(); }

 private:
  ref<ZelString> sourceM;
  ref<ZelCore> sinkM;
  ZelCoreArray directoriesM;
  ref<AvalancheDirectory> phoneM;

  ZelStatus LoadPhoneDirectory();
};
