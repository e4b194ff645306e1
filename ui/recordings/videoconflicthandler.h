#pragma once
// How a screen answers the video manager's questions about a tuner or input
// the viewer is using: some questions are answered or explained at once,
// most are held and answered from the screen's heartbeat two seconds later
// with a dialog that fits the kind of screen. The answer (type 73, sub-code
// 18 accept or 19 refuse, word 1 the session id) goes to the video manager.
// The screen that owns the handler calls it on its event thread only.
#include <cstdint>
#include <string>

#include "db/core/dbobjid.h"
#include "events/evtevent.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "src/data/resource/resources.h"
#include "ui/framework/videoconflict.h"

class DbChannelListItem;
class DbRecording;
class DbRecordingListItem;
class DbShowing;
class ZelMempool;

// The program-actions screen's purchase-menu object as the handler reads it.
class VideoConflictPurchaseMenu : public ZelCore {
 public:
  VideoConflictPurchaseMenu() : ZelCore(kOwnerOsd) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }
  // Set: the three-choice dialogs that offer the purchase.
  virtual int32_t FOffersPurchase() const = 0;
};

class VxVideoConflictHandlerUtil : public VideoConflictHandler {
 public:
  static constexpr uint32_t kAnswerAccept = 0x00120049;
  static constexpr uint32_t kAnswerRefuse = 0x00130049;
  static constexpr int32_t kHoldSeconds = 2;
  static constexpr int32_t kMinDialogSeconds = 7;
  static constexpr int32_t kMaxCode = 17;
  static constexpr const char* kLogTag = "VidConflictHndlr";

  // The question's layout (32 bytes, big-endian).
  static constexpr int32_t kWordSession = 1;
  static constexpr int32_t kWordChannel = 2;
  static constexpr int32_t kWordChannelIndex = 3;
  static constexpr int32_t kWordSecondIndex = 4;
  static constexpr int32_t kWordRecording = 5;
  static constexpr int32_t kBytePriority = 24;
  static constexpr int32_t kByteSeconds = 25;

  // What a question names.
  struct Session {
    int32_t id = 0;
    DbObjId channel = DbNullObjId;  // idFile 0: idSubobject is a channel number
    DbObjId second = DbNullObjId;
    uint32_t recording = 0;
    int32_t seconds = 0;  // left for a dialog
    int32_t priority = 0;
  };

  // REQUIRES: made by operator new (size, pool); mode one of the four.
  explicit VxVideoConflictHandlerUtil(int32_t mode);
  ~VxVideoConflictHandlerUtil() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // Every question (a conflict code in the sub-code) reaches this. purchase
  // and showing (each may be null) replace the ones kept.
  void HandleVideoSessionEvent(const EvtEvent& event, VideoConflictPurchaseMenu* purchase, DbShowing* showing) override;
  // From the screen's heartbeat: handles a question held at least two
  // seconds. Answers 1 when it did; *answered the dialog's result.
  int32_t OnHeartbeat(int32_t* answered) override;
  // The answer of a screen without a dialog for the question.
  void AnswerAtOnce(const EvtEvent& event) override;
  // No dialog is defined for the policy question: refused, as AnswerAtOnce
  // refuses it, so the viewer goes on watching.
  int32_t HandlePolicyEvent(const EvtEvent& event, int32_t flag, DbRecordingListItem* entry) override;

  int32_t FHolding() const { return fHoldingM; }
  int32_t GetEventCount() const { return cEventsM; }
  const EvtEvent& GetHeldEvent() const { return heldEventM; }
  int32_t GetMode() const { return eModeM; }
  VideoConflictPurchaseMenu* GetPurchaseObject() const { return pPurchaseObjectM.get(); }
  // The question's fields; seconds as a dialog would get them now.
  Session UnpackSessionEvent(const EvtEvent& event) const;

 protected:
  // Seams for tests: where answers go (the video manager) and the clock.
  virtual void SendAnswer(const EvtEvent& answer);
  virtual uint64_t ReadTimeBase();

 private:
  void Hold(const EvtEvent& event);
  void Answer(const EvtEvent& event, bool accept);
  void AnswerUnexpected(const EvtEvent& event);
  void HandleNow(const EvtEvent& event);
  int32_t ModeOneDialog(const EvtEvent& event);
  int32_t ModeTwoDialog(const EvtEvent& event, DbShowing* showing);
  int32_t ModeThreeDialog(const EvtEvent& event);
  int32_t WatchingDialog(const EvtEvent& event);
  // The recording's entry, the channel and the recording's showing; 0 when
  // all three were found.
  ZelStatus FetchSessionObjects(ZelMempool* pool, const Session& session, ref<DbRecordingListItem>* item,
                                ref<DbChannelListItem>* channel, ref<DbShowing>* showing);
  std::string GetSessionShowingTitle(ZelMempool* pool, DbShowing* showing, RmId fallback);
  std::string RecordingTitle(ZelMempool* pool, uint32_t recording, RmId fallback);
  std::string ChannelNumberText(ZelMempool* pool, const Session& session);
  // The second reference's channel and the title on the air there now.
  void CompetingChannel(ZelMempool* pool, const Session& session, std::string* channel, std::string* title);

  // Fields in order.
  uint64_t tHeldM;
  EvtEvent heldEventM;
  int32_t fHoldingM;
  int32_t eModeM;
  int32_t cEventsM;
  ref<DbShowing> pShowingM;
  ref<VideoConflictPurchaseMenu> pPurchaseObjectM;
};
