#pragma once
// Find a program by its title (context 10): the viewer spells on the
// letter grid, and after every letter the guide's title index is searched
// at the typed text (a leading "THE " or "A " left out), within the
// category chosen on the genre filter (LEFT off the grid). Picking a title
// opens the program-actions screen on its next showing. Two maintenance
// features hide here: a pass phrase with THUMBS UP turns on the hidden
// mode, and in that mode key sequences show and set tuning values.
//
// Event thread only; every search runs inside the key's handling.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "ui/recordings/gridtextentrycontext.h"

class DbSeriesStation;

class FindByNameContext : public GridTextEntryContext {
 public:
  static constexpr int32_t kContextId = 10;
  static constexpr int32_t kTitleMax = 20;
  static constexpr int32_t kTextLimit = 9;   // matches of a search by text
  static constexpr int32_t kPageLimit = 10;  // matches of a page
  static constexpr int32_t kJumpPauseTicks = 60;
  static constexpr RmId kRmTitle = 0x20023;
  static constexpr RmId kRmHelp = 0x2006e;
  static constexpr RmId kRmNoMatch = 0x2001f;
  static constexpr RmId kRmPassphraseDigest = 0x200b5;
  static constexpr RmId kRmBusy = 0x2c0011;
  static constexpr int32_t kBusyListX = 379;
  // The tuning page's actions: "Time:" (0) to "Delay:" (11).
  static constexpr int32_t kTuningActions = 12;
  // The hidden-mode pass phrase's digest: upper-case SHA-1 hex (the
  // resource's text when unset).
  static constexpr const char* kPassphraseDigestSetting = "KELU_FIND_PASSPHRASE_DIGEST";
  // The maintenance word's 32-bit hash, decimal or 0x hex; unset is off.
  static constexpr const char* kMaintenanceWordSetting = "KELU_FIND_MAINTENANCE_HASH";

  // REQUIRES: made by operator new (size, pool); row outlives the screen.
  explicit FindByNameContext(const ContextRow* row);
  ~FindByNameContext() override;

  ZelStatus Initialize() override;
  void CheckEnter(int32_t* id, ContextArgs* args) override { VxContext::CheckEnter(id, args); }
  // No standing search is built here: leaving never asks.
  bool FAbandonTheme() override { return true; }
  // From the genre filter (33): its choice; a changed choice searches again.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnRecord() override;
  void OnSelect() override;
  void OnThumbs(int32_t up) override;
  void OnSurf(int32_t up) override;
  void OnNumber(int32_t digit) override;
  void OnPlayDirection(int32_t forward) override;
  int32_t FShowsGuideStatus() override { return 1; }
  // A tuning sequence completed: 1 (the key is used either way).
  int32_t OnBackDoor(int32_t action) override;
  void UpdateData() override;
  void DumpState(ZelDumper* dumper) override;
  ZelStatus GetActionsTitle(ref<ZelString>* out) override;
  // The picked title's next showing on its station; 0x30001 when none.
  // REQUIRES: a picked match (assertion "GetSelectionForFindActionsNoRetry").
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override;
  // direction 1 next, 0 previous: 1 when the selection moved.
  int32_t MoveToNeighbor(int32_t forward, VxOsdRegion* region) override;

  // The letter grid's hooks.
  void OnLeftOfGrid() override;
  void OnSelectInList() override;
  ref<ZelString> GetTitleString() override;
  ref<ZelString> GetHelpString() override;
  void CreateList(const Rect& arrowRect) override;
  // Shows the text and, unless a tuning label is shown, searches; showBusy
  // draws the busy image first. REQUIRES: at most 20 characters.
  void UpdateEntry(int32_t showBusy) override;
  // The list behaviour's paging (1 towards the start): the item to select.
  int32_t OnListPage(int32_t direction) override;

  // The one way the title changes: as the grid's, at most 20 characters.
  void AddTitleChar(int32_t character);
  // The search key of a typed text: without a leading "THE " or "A ".
  static const char* SearchKey(const char* text);
  // The list from a search by key or from an anchor match (exactly one);
  // -1, or the item to select after a re-fetch from the index's start.
  int32_t UpdateSeriesStationList(const char* key, DbSeriesStation* anchor, int32_t backwards);
  // previous 0 / next 1 from the list selection. REQUIRES: a picked match.
  bool HasNeighbor(int32_t direction) const;

  // Views for tests.
  int32_t GetMatchCount() const { return vMatchesM.Count(); }
  DbSeriesStation* GetMatch(int32_t i) const;
  DbSeriesStation* GetChosenMatch() const { return pChosenMatchM.get(); }
  int32_t GetListOffset() const { return iSeriesStationListOffsetM; }
  int32_t GetPseudoGenre() const { return nPseudoGenreM; }
  const ZelCoreArray& GetGenres() const { return vGenresM; }
  int32_t FBackdoorMode() const { return fBackdoormode; }

 protected:
  // The title index's answer: at most limit matches at key, or next to
  // anchor's title (forward or back), within the genre codes. In a job.
  virtual ZelStatus QueryMatchesNoRetry(const ZelArray* genres, const char* key, DbSeriesStation* anchor,
                                        int32_t limit, int32_t forward, ZelCoreArray* out);
  // A row's text: the series title, and the station when the flag says so;
  // empty when the series cannot be read.
  virtual ref<ZelString> MatchText(DbSeriesStation* match);
  // Seams: waits in ticks, the hidden-mode switch, the maintenance word's
  // output request and the clock-setting program.
  virtual void Pause(int32_t ticks);
  virtual void EnableHiddenMode();
  virtual void SendMaintenanceRequest();
  virtual ZelStatus RunSetTime(const char* value);
  virtual void SetRemoteFlag(int32_t on);

 private:
  void RunQuery(const char* key, DbSeriesStation* anchor, int32_t limit, int32_t forward);
  void FillList(int32_t refetched, int32_t outIndex, int32_t* answer);
  void CheckUniqueMatch();
  void OnPickMatch();
  void ShowBusy(int32_t x);
  void TryPassphrase();
  void ApplyTuning(int32_t action);

  ZelCoreArray vMatchesM;
  ref<DbSeriesStation> pChosenMatchM;

 protected:
  ZelCoreArray vGenresM;
  int32_t nPseudoGenreM;
  int32_t iSeriesStationListOffsetM;

 private:
  int32_t fPauseAfterJumpM;
};

// The registry's factory of row 10.
ZelStatus MakeFindByNameContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
