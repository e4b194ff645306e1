// The tuner policies: candidate lists, the three ways of choosing an input,
// and the pending requests a question to the viewer settles.
#include "video/tunerpolicy.h"

#include "db/cache/lists/dbchannellist.h"
#include "input/tuningdata.h"
#include "runtime/zellog.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"
#include "video/videostate.h"

namespace {

// Chooses the input that serves a live, recording or tuneaway request. A chooser fills a local
// list with the enabled inputs, removes those that are held or reserved by a pending request in
// pendingM, and then applies its tests in order of preference until one input matches. The sorts
// are stable, so an order set up earlier still settles ties. A chooser answers null when no
// candidate is left, and the input it returns is a plain pointer, not a counted reference.
InputState* At(ZelCoreArray* list, int32_t i) { return static_cast<InputState*>(list->Get(i).get()); }

int32_t FBackgroundType(int32_t type) { return type == kSessionRecordingFuzzy || type == kSessionDataCapturePlanY; }

int32_t FRecording(InputState* input) { return input->GetState() == kInputRecording; }
int32_t FIdle(InputState* input) { return input->GetState() == kInputIdle; }
int32_t FCaching(InputState* input) { return input->GetState() == kInputLiveCache; }
// The -1 for a recording without a proxy matches no numbered case, so InputConflictKind answers 0
// for it.
int32_t RecordingType(InputState* input) {
  TvVideoProxy* p = input->GetRecordingProxy();
  return p ? p->GetSessionType() : -1;
}
int32_t FStopping(InputState* input) { return input->fRecordingStopPendingM != 0; }

// Needs at least two entries, which callers check first. The local references hold both inputs
// while the slots are overwritten.
void Swap01(ZelCoreArray* list) {
  ref<ZelCore> a = list->Get(0), b = list->Get(1);
  list->Set(0, b.get());
  list->Set(1, a.get());
}

// A stable insertion sort: the lists hold a few inputs.
template <class Less>
void SortInputs(ZelCoreArray* list, Less less) {
  for (int32_t i = 1; i < list->Count(); i++) {
    // Each entry moves forward while it is strictly less than its neighbour: times 5, 3, 4 become
    // 3, 5, 4 and then 3, 4, 5. A less that answered true for equal entries would lose the
    // stability.
    for (int32_t j = i; j > 0 && less(At(list, j), At(list, j - 1)); j--) {
      ref<ZelCore> a = list->Get(j - 1), b = list->Get(j);
      list->Set(j - 1, b.get());
      list->Set(j, a.get());
    }
  }
}

}  // namespace

// ---- pending request record

TvVideoPolicyInfo::TvVideoPolicyInfo()
    : ZelCore(kOwnerMom), nKindM(0), nModeM(0), deadlineM(0), nInputM(kTvAnyInput), recordingM{0, 0} {}

TvVideoPolicyInfo::~TvVideoPolicyInfo() {
  pTuningDataM = nullptr;
  pProxyM = nullptr;
}

// ---- construction

TvVideoPolicy::TvVideoPolicy(TvVideoGuts* guts)
    : ZelCore(kOwnerMom), pendingM(Pool(), kOwnerMom), lastCheckM(ZelReadTimeBase()), pGutsM(guts) {}

TvVideoPolicy::~TvVideoPolicy() { pendingM.RemoveAll(); }

// The policy is allocated from the guts' pool. An unknown type gives null, so the caller has to
// test the result.
ref<TvVideoPolicy> CreateTvVideoPolicy(int32_t type, TvVideoGuts* guts) {
  ZelMempool* pool = guts->GetPool();
  switch (type) {
    case kTvPolicyLeapfrog: return ref<TvVideoPolicy>(new (pool) TvVideoLeapfrogPolicy(guts));
    case kTvPolicyToggle: return ref<TvVideoPolicy>(new (pool) TvVideoTogglePolicy(guts));
    case kTvPolicyEvil: return ref<TvVideoPolicy>(new (pool) TvVideoEvilPolicy(guts));
    default: return nullptr;
  }
}

// ---- conflict kinds

int32_t TvVideoPolicy::RecordingConflictKind(int32_t sessionType) {
  switch (sessionType) {
    case 4: return 11;
    case 7: return 10;
    case 8: return 12;
    case 9: return 13;
    case 12: return 14;
    case 14: return 15;
    default: return 9;
  }
}

int32_t TvVideoPolicy::InputConflictKind(InputState* input) {
  // Only an input that is recording can conflict; null and all other states answer 0.
  if (!input || FCaching(input) || !FRecording(input)) return 0;
  switch (RecordingType(input)) {
    case 4:
    case 7: return 2;
    case 8: return 3;
    case 9: return 4;
    case 12: return 5;
    case 13: return 1;
    case 14: return 6;
    default: return 0;
  }
}

// ---- candidate lists

void TvVideoPolicy::ListEnabledInputs(ZelCoreArray* list, int32_t n) {
  // Old entries are cleared first, so a list can be reused. Inputs are then added in index order,
  // which becomes the tie-break for the stable sorts.
  list->Remove(0, list->Count());
  for (int32_t id = 0; id < pGutsM->GetInputCount(); id++) {
    InputState* input = pGutsM->GetInputState(id);
    if (!input || input->GetState() == kInputDisabled) continue;
    if (n == kTvAnyInput || input->GetInputId() == n) list->Append(input);
  }
}

void TvVideoPolicy::SortByRecentUseDescending(ZelCoreArray* list) {
  SortInputs(list, [](InputState* a, InputState* b) {
    return a->GetUserActivityTime().Value() > b->GetUserActivityTime().Value();
  });
}

void TvVideoPolicy::SortByRecentUseAscending(ZelCoreArray* list) {
  SortInputs(list, [](InputState* a, InputState* b) {
    return a->GetUserActivityTime().Value() < b->GetUserActivityTime().Value();
  });
}

void TvVideoPolicy::SortByProxyRank(ZelCoreArray* list) {
  SortInputs(list, [](InputState* a, InputState* b) { return a->GetHighestSessionType() < b->GetHighestSessionType(); });
}

// A pending request for kTvAnyInput empties the whole list, so the chooser then finds nothing; one
// for input 1 removes just that input. Requests of another kind reserve nothing here. The walk
// moves pendingM's own position, so do not call this from inside another walk over pendingM.
void TvVideoPolicy::DropReservedInputs(ZelCoreArray* list, int32_t kind) {
  for (pendingM.First(); pendingM.IsValid(); pendingM.Next()) {
    auto* info = static_cast<TvVideoPolicyInfo*>(pendingM.Current().get());
    if (info->nKindM != kind) continue;
    list->RemoveIf([&](ZelCore* c) {
      return info->nInputM == kTvAnyInput || static_cast<InputState*>(c)->GetInputId() == info->nInputM;
    });
  }
}

void TvVideoPolicy::GetLiveCandidates(ZelCoreArray* list, TvVideoProxy*) {
  ListEnabledInputs(list, kTvAnyInput);
  list->RemoveIf([](ZelCore* c) {
    auto* in = static_cast<InputState*>(c);
    return in->GetExclusiveHolder() != nullptr || in->GetTakeOverMark() != 0;
  });
  DropReservedInputs(list, kTvRequestLive);
}

// Unlike the live and tuneaway lists, an exclusive holder does not by itself rule an input out:
// only certain holder types do, and kSessionSetup only against background recordings. A running
// recording blocks its input unless its stop is pending. With a null proxy, any pending proxy
// rules the input out.
void TvVideoPolicy::GetRecordingCandidates(ZelCoreArray* list, TvVideoProxy* proxy) {
  ListEnabledInputs(list, kTvAnyInput);
  int32_t background = proxy && FBackgroundType(proxy->GetSessionType());
  list->RemoveIf([&](ZelCore* c) {
    auto* in = static_cast<InputState*>(c);
    TvVideoProxy* holder = in->GetExclusiveHolder();
    int32_t holderType = holder ? holder->GetSessionType() : -1;
    if (holderType == kSessionApgBooting || holderType == kSessionGuidedSetup) return true;
    if (background && holderType == kSessionSetup) return true;
    if (FRecording(in) && !FStopping(in)) return true;
    TvVideoProxy* pending = in->GetPendingProxy();
    return pending && pending != proxy;
  });
  DropReservedInputs(list, kTvRequestRecording);
}

void TvVideoPolicy::GetTuneawayCandidates(ZelCoreArray* list, TvVideoProxy*) {
  ListEnabledInputs(list, kTvAnyInput);
  list->RemoveIf([](ZelCore* c) {
    auto* in = static_cast<InputState*>(c);
    return in->GetExclusiveHolder() != nullptr || in->GetTakeOverMark() != 0;
  });
  DropReservedInputs(list, kTvRequestTuneaway);
}

// ---- orderings

void TvVideoPolicy::PreferCurrentChannel(ZelCoreArray* list) {
  if (list->Count() < 2) return;
  ref<TuningData> current = pGutsM->GetCurrentTuningData();
  if (!At(list, 0)->FIsTunedTo(current.get()) && At(list, 1)->FIsTunedTo(current.get())) Swap01(list);
}

void TvVideoPolicy::PreferOtherThanCurrent(ZelCoreArray* list) {
  if (list->Count() < 2) return;
  ref<TuningData> current = pGutsM->GetCurrentTuningData();
  if (At(list, 0)->FIsTunedTo(current.get()) && !At(list, 1)->FIsTunedTo(current.get())) Swap01(list);
}

void TvVideoPolicy::PreferStoppingRecording(ZelCoreArray* list) {
  if (list->Count() < 2) return;
  InputState *a = At(list, 0), *b = At(list, 1);
  if (FRecording(a) && FRecording(b) && !FStopping(a) && FStopping(b)) Swap01(list);
}

// ---- choosers

InputState* TvVideoPolicy::ChooseRecordingInputFor(TvVideoProxy* proxy, TuningData* tuning) {
  return ChooseRecordingInput(proxy, tuning);
}

// Preference runs from an input already on the channel, to an idle one, to the least recently
// used.
InputState* TvVideoPolicy::ChooseRecordingInput(TvVideoProxy* proxy, TuningData* tuning) {
  ZelCoreArray list(Pool(), kOwnerMom);
  GetRecordingCandidates(&list, proxy);
  if (list.Count() == 0) return nullptr;
  if (list.Count() == 1) return At(&list, 0);
  for (int32_t i = 0; i < list.Count(); i++)
    if (At(&list, i)->FIsTunedTo(tuning)) return At(&list, i);
  for (int32_t i = 0; i < list.Count(); i++)
    if (FIdle(At(&list, i))) return At(&list, i);
  PreferStoppingRecording(&list);
  SortByRecentUseAscending(&list);
  // With use times 10 and 20 the input used at 10 leads, but it gives way if it alone of the two
  // shows the current channel.
  PreferOtherThanCurrent(&list);
  return At(&list, 0);
}

InputState* TvVideoPolicy::ChooseTuneawayInput(TvVideoProxy* proxy) {
  ZelCoreArray list(Pool(), kOwnerMom);
  GetTuneawayCandidates(&list, proxy);
  if (list.Count() == 0) return nullptr;
  if (list.Count() == 1) return At(&list, 0);
  for (int32_t i = 0; i < list.Count(); i++)
    if (FIdle(At(&list, i))) return At(&list, i);
  PreferOtherThanCurrent(&list);
  for (int32_t i = 0; i < list.Count(); i++)
    if (FCaching(At(&list, i))) return At(&list, i);
  // Lowest session type first, so the loop below takes the recording with the lowest rank.
  SortByProxyRank(&list);
  for (int32_t i = 0; i < list.Count(); i++)
    if (FRecording(At(&list, i))) return At(&list, i);
  return At(&list, 0);
}

// The live candidates with the trivial answers taken: null, the only one,
// or the first already tuned to the channel. Else *decided is 0.
static InputState* LiveShortcut(ZelCoreArray* list, TuningData* tuning, int32_t* decided) {
  *decided = 1;
  // Null with *decided at 1 is a final answer, while null with 0 means keep choosing. Callers must
  // therefore test decided, not the pointer.
  if (list->Count() == 0) return nullptr;
  if (list->Count() == 1) return At(list, 0);
  for (int32_t i = 0; i < list->Count(); i++)
    if (At(list, i)->FIsTunedTo(tuning)) return At(list, i);
  *decided = 0;
  return nullptr;
}

InputState* TvVideoLeapfrogPolicy::ChooseLiveInput(TvVideoProxy* proxy, TuningData* tuning) {
  ZelCoreArray list(Pool(), kOwnerMom);
  GetLiveCandidates(&list, proxy);
  int32_t decided = 0;
  InputState* chosen = LiveShortcut(&list, tuning, &decided);
  if (decided) return chosen;
  // Sorting before the loops makes each of them find the least recently used match: of two caching
  // inputs used at 10 and 20, the one used at 10 is taken.
  SortByRecentUseAscending(&list);
  for (int32_t i = 0; i < list.Count(); i++)
    if (FIdle(At(&list, i))) return At(&list, i);
  for (int32_t i = 0; i < list.Count(); i++) {
    InputState* in = At(&list, i);
    if (FCaching(in) || (FRecording(in) && FBackgroundType(RecordingType(in)))) return in;
  }
  // Done before the rank sort so that the current channel wins only between inputs of equal rank.
  PreferCurrentChannel(&list);
  SortByProxyRank(&list);
  for (int32_t i = 0; i < list.Count(); i++)
    if (FRecording(At(&list, i))) return At(&list, i);
  return At(&list, 0);
}

InputState* TvVideoTogglePolicy::ChooseLiveInput(TvVideoProxy* proxy, TuningData* tuning) {
  ZelCoreArray list(Pool(), kOwnerMom);
  GetLiveCandidates(&list, proxy);
  int32_t decided = 0;
  InputState* chosen = LiveShortcut(&list, tuning, &decided);
  if (decided) return chosen;
  SortByRecentUseDescending(&list);
  // Entry 1 exists because LiveShortcut has already settled lists of fewer than two. Any third
  // input is ignored.
  InputState *first = At(&list, 0), *second = At(&list, 1);
  // The most recently used input stays the choice when the other is busy recording, even if both
  // are. The second is taken only when the first holds a recording that is not a background one.
  if (FRecording(second) && RecordingType(second) != kSessionDataCapturePlanY) return first;
  if (FRecording(first) && !FBackgroundType(RecordingType(first))) return second;
  return first;
}

int32_t TvVideoPolicy::CanGrantExclusive(ZelCoreArray* candidates, TvVideoProxy* proxy) {
  int32_t type = proxy ? proxy->GetSessionType() : 0;
  for (int32_t i = 0; i < candidates->Count(); i++) {
    TvVideoProxy* holder = At(candidates, i)->GetExclusiveHolder();
    // An equal type also refuses: a holder of type 7 blocks a request of type 7 but not one of
    // type 8. A null proxy counts as type 0, and an empty list grants.
    if (holder && holder->GetSessionType() >= type) return 0;
  }
  return 1;
}

// ---- fallbacks

ref<TuningData> TvVideoLeapfrogPolicy::GetRecordingFallback(InputState* input) {
  return ref<TuningData>(input ? input->GetTuningData() : nullptr);
}

ref<TuningData> TvVideoTogglePolicy::GetRecordingFallback(InputState* input) {
  return ref<TuningData>(input ? input->GetTuningData() : nullptr);
}

// Answers null even for a tuned input, where the other two policies return its tuning data.
ref<TuningData> TvVideoEvilPolicy::GetRecordingFallback(InputState*) { return nullptr; }
