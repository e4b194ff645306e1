#pragma once
// The preview tag over video: a tag in the stream starts a background look-up
// of what it points at (a showing to record, a clip, a showcase); once found a
// small blinking picture stands where the tag says and SELECT hands the
// screen the matching widget task. A hidden authoring mode shows the tag's
// identity beside it.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "graphics/resourcemanager.h"
#include "ui/framework/activitylog.h"
#include "ui/framework/basewidget.h"

class DbChannelListItem;
class DbRecording;
class DbShowing;
class EvtPipeElem;
class ImageCacheItem;
class TextControl;
class TvVideoWatchProxy;
class ZelTask;

// The in-stream preview tag: the 24 bytes of a type 44/1 event after its
// first word, big-endian.
constexpr int32_t kPreviewTagBytes = 24;
struct PreviewTag {
  uint32_t id;         // program id number, low 32 bits
  int16_t x, y;        // 0..511 and 0..255; x -1 the default place
  uint16_t duration;   // 14 or less is refused
  uint16_t kind;       // 4093 ignore, 4094 clip, else a program
  uint8_t letters[2];  // the program id's letters
  uint8_t clipStyle;
  uint8_t ref2;        // second character of a reference code
  uint8_t sequence;    // high part of the program id number
  uint8_t show;        // 0 withdraws the tag
  uint8_t ref1;        // first character of a reference code, 33..118
  uint16_t kindWord;   // kept for the activity events
};
PreviewTag DecodePreviewTag(const uint8_t* bytes);
void EncodePreviewTag(const PreviewTag& tag, uint8_t* bytes);

// The preview reference number of a tag, or -1 when it names none: the
// first character must be 33..118 and the second at least 32.
int32_t PreviewReferenceNumber(uint8_t first, uint8_t second);
// A tag position on the 512 x 256 scale in screen pixels.
int32_t PreviewScaleX(int32_t x);
int32_t PreviewScaleY(int32_t y);
// The picture pair of a set (1, 2 or 3; others 1): normal, alternate.
void PreviewPictureSet(int32_t set, RmId* normal, RmId* alternate);

// Tag states.
constexpr int32_t kGlimraIdle = 1;
constexpr int32_t kGlimraQuerying = 2;
constexpr int32_t kGlimraShown = 3;
constexpr int32_t kGlimraHidden = 4;

// What a preview look-up answers with one result event (subtype 2).
struct PreviewQueryResult {
  int32_t kind = 0;  // 1 program, 2 showing, 3 showcase, 4 showcase showing
  int32_t found = 0;
  int32_t status = 0;
  ref<DbChannelListItem> channel;
  ref<DbShowing> showing;
  ref<ZelCore> showcase;
  DbObjId showcaseShowing;
  ref<ZelCore> showings;
};

class GlimraWidget : public BaseWidget {
 public:
  static constexpr RmId kWidthResource = 0x2F0019;
  static constexpr RmId kHeightResource = 0x2F001A;
  static constexpr RmId kDefaultXResource = 0x2F0017;
  static constexpr RmId kDefaultYResource = 0x2F0018;
  static constexpr int32_t kBlinkMs = 2000;
  static constexpr int32_t kMaxRetries = 6;

  using TaskCallback = void (*)(int32_t task, intptr_t argument);

  // REQUIRES: made by operator new (size, pool); region not null.
  explicit GlimraWidget(VxOsdRegion* region);
  ~GlimraWidget() override;

  void Draw() override;
  void DumpState(ZelDumper* dumper) override;
  // SELECT and THUMBS UP run the action, THUMBS DOWN refuses, CLEAR hides.
  void HandleRemoteKeyEvent(int32_t key) override;
  void OnHeartbeat(int32_t elapsedMs) override;
  // The own look-up's events (subtype, query id) only; else 0.
  int32_t OnQuery(int32_t subtype, int32_t queryId) override;
  // A type 44/1 event (EvtEvent*) from the screen.
  void OnTag(intptr_t event) override;
  void OnStreamTag(const PreviewTag& tag);

  void SetTaskCallback(TaskCallback callback, intptr_t argument) {
    pCallbackM = callback;
    nCallbackArgM = argument;
  }
  // When a screen is entered: idle, nothing found, the pictures of set 1.
  void ClearTag(int32_t authoringOff);
  // When a screen is left: hidden, the look-up stopped, then ClearTag.
  void Reset(int32_t authoringOff);
  void SetWatchProxy(TvVideoWatchProxy* proxy);
  // Keeps the recording and reads its showing (a failure is logged).
  void SetCachedRecording(DbRecording* recording);
  void SetAuthoringMode(int32_t flag);
  int32_t FTagShown() const { return nStateM == kGlimraShown || nStateM == kGlimraHidden; }

  int32_t GetState() const { return nStateM; }
  int32_t GetX() const { return nXM; }
  int32_t GetY() const { return nYM; }
  int32_t GetAction() const { return nActionM; }
  uint64_t GetPackedProgramId() const { return nPackedIdM; }
  DbShowing* GetShowingToRecord() const { return pShowingM.get(); }
  int32_t HasShowingToRecord() const { return pShowingM ? 1 : 0; }
  DbChannelListItem* GetChannel() const { return pChannelM.get(); }
  ZelCore* GetShowcase() const { return pShowcaseM.get(); }
  int32_t HasShowcase() const { return pShowcaseM ? 1 : 0; }
  const DbObjId& GetShowcaseShowing() const { return showcaseShowingM; }
  int32_t HasShowcaseShowing() const { return showcaseShowingM.idFile != 0 || showcaseShowingM.idSubobject != 0; }
  ZelCore* GetShowcaseShowings() const { return pShowcaseShowingsM.get(); }
  int32_t GetRetryCount() const { return nRetryCountM; }
  int32_t FAuthoring() const { return fAuthoringM; }
  RmId GetNormalPicture() const { return nNormalIdM; }
  int32_t GetBlinkPhase() const { return nBlinkPhaseM; }
  void SetSelectPending(int32_t flag) { fSelectPendingM = flag; }
  void SetReferenceTags(int32_t flag) { fReferenceTagsM = flag; }
  void SetClip(ZelCore* clip);
  void SetPreviousContext(int32_t id) { nPreviousContextM = id; }
  // The authoring text ("Glimra Authoring Mode...") into out.
  void FormatAuthoringText(char* out, size_t size) const;

 protected:
  // Seams a test widget replaces. The look-up of a tag (kind 1 program,
  // 2 clip, 3 reference object); null when none could be started.
  virtual ref<ZelTask> StartPreviewQuery(const PreviewTag& tag, int32_t kind, ZelCore* reference);
  virtual void StopPreviewQuery(ZelTask* query);
  virtual ZelStatus ReadPreviewResult(PreviewQueryResult* out);
  // The proxy's preview reference object for number: 1 found, 0 not
  // found, -1 without a proxy (nothing is looked up).
  virtual int32_t FindPreviewRef(int32_t number, ref<ZelCore>* out, int32_t* x, int32_t* y, int32_t* style,
                                 uint64_t* packedId);
  // The activity record of a sub-code (19 to 22: of the showcase showing)
  // from the watch position, along the context manager.
  virtual void PostPreviewEvent(int32_t subCode);
  // Where the proxy's picture stands.
  virtual TagWatch ReadWatch();
  virtual int32_t ReadInteger(RmId id);
  virtual void Bonk();
  virtual void ShowBusyIndicator();
  virtual int32_t FPreviewDebug();
  virtual void ClearPreviewDebug();

 private:
  void ShowPictureAt(int32_t x, int32_t y);
  void HidePicture(int32_t withEvent);
  void RunAction();
  void SetPictures(int32_t set);
  void SetPicturesById(RmId normal, RmId alternate);
  void ClearResults();
  void DefaultPosition(int32_t* x, int32_t* y);
  void StartQuery(const PreviewTag& tag, int32_t kind, ZelCore* reference);
  void RenewAuthoringText();
  Rect AuthoringRect();
  int32_t HandleReferenceTag(const PreviewTag& tag);

  int32_t nXM, nYM;
  ref<ZelTask> pQueryM;
  ref<DbShowing> pShowingM;
  ref<DbChannelListItem> pChannelM;
  uint64_t nPackedIdM;
  int32_t nStateM;
  int32_t fSelectPendingM;
  int32_t nActionM;
  int32_t nBlinkCountdownM;
  int32_t nBlinkPhaseM;
  int32_t nWidthM, nHeightM;
  RmId nNormalIdM, nAlternateIdM;
  ref<ImageCacheItem> pNormalM, pAlternateM;
  uint8_t nLastSequenceM;
  uint32_t nLastIdM;
  uint16_t nKindWordM;
  ref<TvVideoWatchProxy> pVideoSessionM;
  int32_t fReferenceTagsM;
  int32_t fAuthoringM;
  ref<TextControl> pAuthoringTextM;
  uint8_t aLettersM[2];
  ref<ZelCore> pShowcaseM;
  DbObjId showcaseShowingM;
  ref<ZelCore> pShowcaseShowingsM;
  int32_t fRetryM;
  uint8_t aSavedTagM[kPreviewTagBytes];
  int32_t nRetryCountM;
  // How many of the look-up's results were read.
  int32_t nResultsReadM;
  ref<ZelCore> pClipM;
  ref<DbRecording> pCachedRecordingM;
  ref<DbShowing> pCachedShowingM;
  int32_t nPreviousContextM;
  TaskCallback pCallbackM;
  intptr_t nCallbackArgM;
};
