#pragma once
// Clip playback (context 113): plays the first clip of the object it is
// entered with, a stretch of a recording on disk, and returns where the viewer
// came from at its end, on a failure or on LEFT. A detour through a preview
// tag's destination resumes the same clip at the same place.
#include <cstdint>

#include "runtime/zelstring.h"
#include "ui/watch/glimrawidget.h"
#include "ui/watch/replaycontrol.h"
#include "ui/watch/watchvideobase.h"

class DbClip;
class DbClipPlayList;
class DbRecording;
class DbShowing;

class WatchClipsContext : public WatchVideoBaseContext {
 public:
  static constexpr int32_t kSessionClip = 5;
  static constexpr int32_t kNothingToPlay = 0x9000A;
  static constexpr int64_t kDefaultLengthNs = 15LL * 1000000000LL;

  // Where to resume after a preview tag took the viewer away; empty while
  // clip is null.
  struct ResumeRecord {
    ref<ZelString> clip;
    int32_t returnContext = 0;
    int64_t position = 0;
  };

  explicit WatchClipsContext(const ContextRow* row);
  ~WatchClipsContext() override;

  ZelStatus Initialize() override;
  // The idle time-outs never leave a clip.
  int32_t FAllowLiveTvTimeout() override { return 0; }
  int32_t FAllowScreensaver() override { return 0; }
  // A new object restarts from 0; coming back from a preview tag's
  // destination without one resumes the recorded clip.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  // LEFT goes back, RIGHT is refused.
  void OnLeftRight(int32_t right) override;
  void OnRecord() override;
  void OnSelect() override;
  void OnThumbs(int32_t up) override;
  // Code 2, the end of the clip: back.
  void OnPlayEvent(int32_t code) override;
  void OnHeartbeat() override;
  ReplayControl* GetReplayControl() const { return pReplayCtrlM.get(); }
  // Sub-codes 20 (playing) and 21 (failed) of this screen's session.
  void HandleVideoSessionEvent(const EvtEvent& event) override;
  void OnEvent73(const EvtEvent&) override {}
  void OnEvent82(const EvtEvent& event) override;
  // The first clip reference of the clip set.
  void UpdateData() override;
  // Kind 2 with the clip recording's showing and its start plus the 16-bit
  // play position while playing; else kind 3.
  void GetViewingReport(int32_t* kind, int32_t* showing, int32_t* duration) override;
  // 0x200CB while the offered showing is on the air, else 0x200C9.
  ZelStatus GetActionsTitle(ref<ZelString>* out) override;
  // Inside the caller's job: the information for the showing offered.
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override;
  void DoWidgetTask(int32_t task) override;
  void DumpState(ZelDumper* dumper) override;

  // Takes a reference on showing before it drops the one held.
  void SetOfferedShowing(DbShowing* showing);
  const ResumeRecord& GetResumeRecord() const { return resumeM; }
  int32_t FResumed() const { return fResumedM; }
  int64_t GetPlayPosition() const { return tPlayPositionM; }
  ZelString* GetClipRef() const { return pClipRefM.get(); }
  GlimraWidget* GetGlimraWidget() const { return pGlimraWidgetM.get(); }
  int32_t GetReturnContext() const { return nReturnContextM; }

 protected:
  // Seams a test screen replaces.
  virtual void CreateSession();
  virtual int32_t FHasSession();
  virtual ref<DbClip> ResolveClip(ZelString* ident);
  // The clip's recording in a retried job; null when it names none.
  virtual ref<DbRecording> FetchClipRecording(DbClip* clip);
  // The bar reads the recording's showing in a retried job.
  virtual void GiveBarRecording(DbRecording* recording);
  // The preview tag gets the recording, the session plays its stretch.
  virtual void PlayClip(DbRecording* recording, int64_t offsetNs, int64_t lengthNs, int64_t positionNs);
  virtual ZelStatus ReadPlayPositionNs(int64_t* out);
  // The showing of the clip's recording (two retried jobs), or null.
  virtual ref<DbShowing> GetClipShowing();
  virtual int32_t SessionId();
  virtual int32_t FSessionHasInput();
  virtual void SetPlaySpeed(int32_t speed);
  // Whether the preview tag is up (it takes SELECT, RECORD and THUMBS then).
  virtual int32_t FPreviewTagShowing();

  void OpenVideoSession(int32_t previousId);
  ZelStatus StartCurrentClip(int64_t startNs);
  void SetCurrentClip(DbClip* clip);
  void GoBack();
  void OnPlayStarted();
  void HideReplayBar();
  void FillResumeRecord();

  ref<ReplayControl> pReplayCtrlM;
  ref<GlimraWidget> pGlimraWidgetM;
  ref<DbClipPlayList> pClipSetM;
  ref<ZelString> pClipRefM;
  ref<DbClip> pClipM;
  int64_t tPlayPositionM;
  ResumeRecord resumeM;
  ref<DbShowing> pOfferedShowingM;
  int32_t nReturnContextM;
  int32_t fResumedM;
};

// The registry's factory of row 113.
ZelStatus MakeWatchClipsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
