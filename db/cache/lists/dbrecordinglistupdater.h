#pragma once
// One change to a recording by this process: the handles of the recording,
// its showing, its behavior and any new parts and actual showings, written
// in the caller's job; then the process's own recording list is patched in
// place instead of being reloaded.
#include <cstdint>

#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbRecording;
class DbRecordingBehavior;
class DbRecordingPart;
class DbShowing;

class DbRecordingListUpdater : public ZelCore {
 public:
  // REQUIRES: a job. The stored recording; its fetch status is GetError.
  static ref<DbRecordingListUpdater> Create(DbRecordingList* list, const DbObjId& recording);
  // A recording that does not exist yet (State -1: the caller sets it).
  static ref<DbRecordingListUpdater> CreateEmpty(DbRecordingList* list);

  ZelStatus GetError() const { return errorM; }
  ref<DbRecording> GetRecording() const { return recordingM; }
  // Null while GetError is set. A new recording gets a new unsaved showing;
  // a stored one its own (a failed fetch sets GetError).
  ref<DbShowing> GetShowing();
  // Null while GetError is set. The recording's own, or a new unsaved one
  // with every behavior 0.
  ref<DbRecordingBehavior> GetRecordingBehavior();
  // Handles to write as the recording's parts and actual showings, in order.
  void AddPart(DbRecordingPart* part);
  void AddActualShowing(DbShowing* showing);
  // Writes everything once and patches the list: the status (also
  // GetError). The handles become the stored objects' on success. An
  // updater whose creation failed writes nothing and answers that error.
  ZelStatus Update();

  explicit DbRecordingListUpdater(DbRecordingList* list);
  ~DbRecordingListUpdater() override;

  // Fields in order.
  ref<DbRecordingList> listM;
  ref<DbRecording> recordingM;
  ref<DbShowing> showingM;
  ref<DbRecordingBehavior> recordingBehaviorM;
  ZelCoreArray partsM;
  ZelCoreArray actualShowingsM;
  ZelStatus errorM;
};
