#pragma once
// Which input serves a live, recording, tune-away or exclusive request, and
// what happens when serving it would take an input from somebody else: the
// viewer is asked through event 73 with a deadline, and the request is
// settled by the answer or by the default answer once the deadline passes.
// Every operation runs with the guts lock held; the policy has no lock.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zeltable.h"
#include "runtime/zeltime.h"

class EvtEvent;
class InputState;
class TuningData;
class TvVideoGuts;
class TvVideoProxy;

enum TvVideoPolicyType : int32_t {
  kTvPolicyLeapfrog = 0,
  kTvPolicyToggle = 1,
  kTvPolicyEvil = 2,
};

enum TvVideoRequestKind : int32_t {
  kTvRequestLive = 0,
  kTvRequestRecording = 1,
  kTvRequestTuneaway = 2,
  kTvRequestExclusive = 3,
};

// The question's layout (type 73, 32 bytes).
constexpr int32_t kTvQuestionEvent = 73;
constexpr int32_t kTvAnswerAllow = 18;
constexpr int32_t kTvAnswerRefuse = 19;
constexpr int32_t kTvQuestionSecondsAhead = 50;
constexpr int32_t kTvQuestionMinSeconds = 8;
// Byte 25 holds the seconds left less one; later deadlines say 255.
constexpr int32_t kTvQuestionMaxSeconds = 255;
constexpr int32_t kTvPolicyCheckMs = 750;
// Input id meaning every input.
constexpr int32_t kTvAnyInput = -2;

// One pending request.
class TvVideoPolicyInfo : public ZelCore {
 public:
  TvVideoPolicyInfo();
  ~TvVideoPolicyInfo() override;

  // Fields in order.
  ref<TvVideoProxy> pProxyM;
  int32_t nKindM;
  int32_t nModeM;
  ZelTime deadlineM;  // wall clock
  int32_t nInputM;
  ref<TuningData> pTuningDataM;
  DbObjId recordingM;
};

class TvVideoPolicy : public ZelCore {
 public:
  explicit TvVideoPolicy(TvVideoGuts* guts);
  ~TvVideoPolicy() override;

  virtual int32_t GetPolicyType() const = 0;
  // start: 1 for PlayLive, 0 for a channel change.
  virtual void LiveTunerRequest(TvVideoProxy* proxy, TuningData* tuning, int32_t start, int32_t mode);
  // deadline: wall clock by which the recording needs its input.
  virtual void RecordingTunerRequest(TvVideoProxy* proxy, TuningData* tuning, DbObjId recording, ZelTime deadline);
  virtual InputState* ChooseRecordingInputFor(TvVideoProxy* proxy, TuningData* tuning);
  virtual void TuneawayTunerRequest(TvVideoProxy* proxy);
  // input: an input id or kTvAnyInput.
  virtual void ExclusiveTunerRequest(TvVideoProxy* proxy, int32_t input);
  // Where an input goes after its recording stops; a new reference or null.
  virtual ref<TuningData> GetRecordingFallback(InputState* input) = 0;
  virtual void Heartbeat();
  // The user interface's answer (event 73, word 1 the session id).
  virtual void HandleAnswer(const EvtEvent* answer);
  virtual void ResolveByDefault(TvVideoProxy* proxy);
  // The candidate lists hold InputState objects.
  virtual void GetLiveCandidates(ZelCoreArray* list, TvVideoProxy* proxy);
  virtual void GetRecordingCandidates(ZelCoreArray* list, TvVideoProxy* proxy);
  virtual void GetTuneawayCandidates(ZelCoreArray* list, TvVideoProxy* proxy);
  virtual InputState* ChooseLiveInput(TvVideoProxy* proxy, TuningData* tuning) = 0;
  virtual InputState* ChooseRecordingInput(TvVideoProxy* proxy, TuningData* tuning);
  virtual InputState* ChooseTuneawayInput(TvVideoProxy* proxy);
  virtual int32_t CanGrantExclusive(ZelCoreArray* candidates, TvVideoProxy* proxy);
  // Sends the question event through every proxy that accepts events.
  virtual void AskViewer(int32_t kind, TvVideoProxy* proxy, TuningData* requested, TuningData* current,
                         DbObjId recording, int32_t focus, int32_t seconds);

  // Every enabled input with id n (all when n is kTvAnyInput), in id order.
  void ListEnabledInputs(ZelCoreArray* list, int32_t n);
  static void SortByRecentUseDescending(ZelCoreArray* list);
  static void SortByRecentUseAscending(ZelCoreArray* list);
  static void SortByProxyRank(ZelCoreArray* list);

  // The question's conflict kind for a recording proxy of that session type.
  static int32_t RecordingConflictKind(int32_t sessionType);
  // The conflict kind of the contested input.
  static int32_t InputConflictKind(InputState* input);
  int32_t PendingCount() const { return pendingM.Count(); }

  // Fields in order.
  ZelTable pendingM;
  int64_t lastCheckM;  // time base
  TvVideoGuts* pGutsM;

 protected:
  void OpenRequest(TvVideoProxy* proxy, int32_t kind, int32_t mode, ZelTime deadline, int32_t input,
                   TuningData* tuning, DbObjId recording, int32_t conflictKind, InputState* contested);
  void SettleRequest(TvVideoPolicyInfo* info, int32_t yes);
  void DropReservedInputs(ZelCoreArray* list, int32_t kind);
  void PreferCurrentChannel(ZelCoreArray* list);
  void PreferOtherThanCurrent(ZelCoreArray* list);
  static void PreferStoppingRecording(ZelCoreArray* list);
};

class TvVideoLeapfrogPolicy : public TvVideoPolicy {
 public:
  using TvVideoPolicy::TvVideoPolicy;
  int32_t GetPolicyType() const override { return kTvPolicyLeapfrog; }
  ref<TuningData> GetRecordingFallback(InputState* input) override;
  InputState* ChooseLiveInput(TvVideoProxy* proxy, TuningData* tuning) override;
};

class TvVideoTogglePolicy : public TvVideoPolicy {
 public:
  using TvVideoPolicy::TvVideoPolicy;
  int32_t GetPolicyType() const override { return kTvPolicyToggle; }
  ref<TuningData> GetRecordingFallback(InputState* input) override;
  InputState* ChooseLiveInput(TvVideoProxy* proxy, TuningData* tuning) override;
};

class TvVideoEvilPolicy : public TvVideoPolicy {
 public:
  using TvVideoPolicy::TvVideoPolicy;
  int32_t GetPolicyType() const override { return kTvPolicyEvil; }
  ref<TuningData> GetRecordingFallback(InputState*) override;
  InputState* ChooseLiveInput(TvVideoProxy*, TuningData*) override { return nullptr; }
  InputState* ChooseRecordingInput(TvVideoProxy*, TuningData*) override { return nullptr; }
  InputState* ChooseTuneawayInput(TvVideoProxy*) override { return nullptr; }
  int32_t CanGrantExclusive(ZelCoreArray*, TvVideoProxy*) override { return 0; }
};

// A new policy of that type (leapfrog, toggle or evil) for the guts; null
// for any other type.
ref<TvVideoPolicy> CreateTvVideoPolicy(int32_t type, TvVideoGuts* guts);
