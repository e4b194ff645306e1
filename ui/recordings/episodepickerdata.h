#pragma once
// The argument of the upcoming-showings list (contexts 70 and 108): which
// series (mode 0) or standing searches (mode 1) to list, and the way back.
// Openers set fReloadM so that the list loads on the next visit; records
// chain through pParentM so that pickers and program actions can stack.
#include <cstdint>

#include "db/core/dbidlist.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

class EpisodePickerData : public ZelCore {
 public:
  static constexpr int32_t kModeSeries = 0;
  static constexpr int32_t kModeThemes = 1;

  // REQUIRES: made by operator new (size, pool).
  EpisodePickerData() : ZelCore(kOwnerOsd), idsM(Pool()) {}
  ~EpisodePickerData() override { idsM.Clear(); }
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // Fields in order.
  DbIdList idsM;                 // series ids (mode 0) or theme ids {id, -1} (mode 1)
  int32_t fReloadM = 0;          // 1: load the list at the next visit
  ref<ZelString> pHeaderNameM;   // mode 1: a name for the header; null: none
  ref<ZelCore> pFilterObjectM;   // the showing query's filter when coming back to 40
  int32_t nModeM = kModeSeries;
  ref<EpisodePickerData> pParentM;  // the record to go back to
  int32_t idBackContextM = 0;    // 0: the previous context on entry
  int32_t idOpenerContextM = 0;  // who handed this record to the program actions
  ref<ZelCore> pOriginScreenM;
  int32_t iSavedRowM = 0;        // the row last chosen, restored on return
  int32_t fOfferEpisodesM = 1;   // 0 in records made by the upcoming-episodes action
};
