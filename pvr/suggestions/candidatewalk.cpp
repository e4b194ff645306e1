// The removal actions' walk over the suggestion list.
#include "pvr/suggestions/candidatewalk.h"

void WalkCandidates(Top100* list, const CandidateWalkHooks& hooks) {
  int i = 0;
  for (;;) {
    list->Lock();
    if (i >= list->GetCount()) {
      list->Unlock();
      return;
    }
    WalkCandidate c = hooks.fetch(*list, i);
    bool removed = false;
    if (c.program == DbNullObjId) {
      list->Unlock();
      i++;
      continue;
    }
    if (!c.fShowing) {
      list->RemoveAt(i, c.program, &removed);
      list->Unlock();
      i++;
      continue;
    }
    list->Unlock();
    if (!hooks.fDrop(c)) {
      i++;
      continue;
    }
    list->Lock();
    list->RemoveAt(i, c.program, &removed);
    list->Unlock();
    // One the scheduler has taken on (State no longer 1) stays.
    if (!(c.recording == DbNullObjId) && c.recordingState == 1) hooks.deleteRecording(c.recording);
    i = 0;
  }
}
