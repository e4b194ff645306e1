#pragma once
// What the viewer can do with a showing, a recording, a program or a
// program source: the related objects, the program sources that recorded
// or would record the showing with their display titles, and the decisions
// the program-actions screen builds its menu from. Built once by a create
// operation inside the caller's database job, then only read (except the
// fields the screens set). Event-handler thread only.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/core/dbthumbsrating.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class DbProgram;
class PayPerView;
class DbRecording;
class DbRecordingBehavior;
class DbSeries;
class DbShowing;
class TvProgramSource;
class ZelDumper;
class ZelMempool;

// The size of a pay-per-view purchase record.
constexpr int32_t kPpvDataBytes = 100;

class FindActionsInfo : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool). Everything empty, ePpvM 2
  // (not known yet), the cleared rating.
  FindActionsInfo();
  ~FindActionsInfo() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // Each makes a new info in pool into *out (also when it fails: the caller
  // releases it) and initialises it inside the caller's job; the status is
  // the initialisation's.
  static ZelStatus CreateForRecording(ZelMempool* pool, DbRecording* recording, ref<FindActionsInfo>* out);
  static ZelStatus CreateForShowing(ZelMempool* pool, DbShowing* showing, ref<FindActionsInfo>* out);
  // As CreateForShowing, keeping the showcase or package item's affiliation.
  static ZelStatus CreateForItem(ZelMempool* pool, DbShowing* showing, ZelString* affiliation,
                                 ref<FindActionsInfo>* out);
  static ZelStatus CreateForProgramSource(ZelMempool* pool, TvProgramSource* source, ref<FindActionsInfo>* out);
  // 0x9000a for a null program.
  static ZelStatus CreateForProgram(ZelMempool* pool, DbProgram* program, ref<FindActionsInfo>* out);

  // Inside the caller's job; retried statuses pass up unlogged, the others
  // are logged under "findActionsInfo" where they happen.
  ZelStatus InitNoRetry(DbShowing* showing);
  ZelStatus InitNoRetry(DbRecording* recording);
  // 0x9000a for a null source. Sets only the source, its title and, for a
  // series pass, the series.
  ZelStatus InitNoRetry(TvProgramSource* source);
  ZelStatus SetRspNoRetry(DbRecording* recording, DbShowing* showing, DbProgram* program, int32_t fSkipManualSources);
  ZelStatus FillInRestNoRetry(int32_t fSkipManualSources);
  ZelStatus FindProgramSourcesForRecordingNoRetry();
  ZelStatus FindProgramSourcesForShowingNoRetry(int32_t fSkipManualSources);
  void SetRecording(DbRecording* recording);

  // Whether the info's recording (else the showing's current one) is being
  // recorded now. Runs its own job.
  bool FRecordingNow();
  // Settles ePpvM on first use; a retried job of its own.
  bool FIsPayPerView();
  ZelStatus FIsPayPerViewNoRetry(int32_t* out);
  int32_t GetInitialRecordQuality();
  bool FContentTypeFive() const;
  // A recording in State 3, 6 or 7.
  bool FScheduledOrRecording() const;
  void GetRecordingBehavior(ref<DbRecordingBehavior>* out) const;
  // The viewer's rating of the series; the cleared rating without one.
  DbThumbsRating GetThumbs();
  // For the series and the showing; a retried job of its own.
  ZelStatus SetThumbs(DbThumbsRating rating);
  ZelStatus SetThumbsNoRetry(DbThumbsRating rating);
  void DumpState(ZelDumper* dumper) const;

  // Pay-per-view (the access card's side).
  void SetPpv(int32_t flag) { ePpvM = flag ? 1 : 0; }
  // 0 at once with fSkipPpvQueryM; else the purchase query's status.
  ZelStatus GetPpvInfo(DbShowing* showing, ZelCore* purchaseMenu, int32_t* status, int32_t* extra);
  void SetPpvMessage(PayPerView* message);
  uint32_t GetPpvCookie() const;
  // buffer holds kPpvDataBytes; zeroed without a message.
  void GetPpvData(uint8_t* buffer) const;
  // Cents (the big-endian 16 bits at byte 48 of the record), or -1 without
  // a message.
  int32_t GetPpvPrice() const;

  // Fields in order.
  ref<ZelCore> pBannerImageM;
  ref<DbRecording> pRecordingM;
  ref<DbRecordingBehavior> pRecordingBehaviorM;
  ref<DbShowing> pShowingM;
  ref<DbProgram> pProgramM;
  ref<DbSeries> pSeriesM;
  ZelCoreArray programSourcesM;  // TvProgramSource
  ZelCoreArray sourceTitlesM;    // ZelString, same index
  ref<TvProgramSource> pEpisodiaSourceM;
  ref<ZelString> pEpisodiaTitleM;
  ref<TvProgramSource> pManualSourceM;
  int32_t fNeighborUpM;
  int32_t fNeighborDownM;
  int32_t fRecordingAvailableM;
  int32_t fManualRecordingM;
  int32_t fEpisodiaAvailableM;
  int32_t fOnNowM;
  int32_t fInPastM;
  int32_t ePpvM;
  int32_t nPpvStatusM;
  int32_t fSkipPpvQueryM;
  int32_t fPpvChoiceM;
  int32_t fAudioOnlyM;
  int32_t nPpvServiceM;
  DbThumbsRating thumbsM;
  ref<ZelCore> pClipListM;
  ref<PayPerView> pPpvMessageM;
  ref<ZelString> pAffiliationM;
  // Set by the program-actions screen: bought, buy-and-record (1), the
  // access card's reference for the purchase, and the episode list's
  // context object.
  int32_t fPurchasedM = 0;
  int32_t fPurchaseAndRecordM = 0;
  uint32_t nCardRefM = 0;
  ref<ZelCore> pEpisodeContextM;
  // Set by live television: bought from the card's offer, recorded from
  // the record dialog.
  int32_t fFromOfferM = 0;
  int32_t fRecordDialogM = 0;

 private:
  // Appends source and title unless the same source is listed.
  void AddSource(TvProgramSource* source, ZelString* title);
  bool FHasSource(const DbObjId& id) const;
};

// The display title of a program source, a new string of pool in *out
// (unchanged for a kind without one). Inside the caller's job.
ZelStatus GetDisplayTitleNoRetry(ZelMempool* pool, TvProgramSource* source, ref<ZelString>* out);
