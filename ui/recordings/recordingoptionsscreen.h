#pragma once
// The recording options sub-screen (context 72): the viewer edits one
// RecordingOptionsInfo in place before the request is made ("Recording
// Options"), or picks how long a complete recording is kept ("Save Until").
// Callers run it with GosubContext and the record as the entry object; the
// screen ends with the record as its result (fCancelledM set when the viewer
// backed out), or with no result after LEFT on the accept or cancel row and
// after the time-out (fCancelledM set then too). The caller applies the
// record or not; nothing is written to the database here.
//
// Event thread only.
#include <cstdint>

#include "runtime/zelstring.h"
#include "src/data/resource/resources.h"
#include "ui/framework/screenbase.h"

class OptionsControl;
class RecordingOptionsInfo;
class TextControl;

class RecordingOptionsContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 72;
  // The program-actions screens' entry value for a pay-per-view item.
  static constexpr int32_t kEntryPayPerView = 50;
  // Row ids.
  enum RowId : int32_t {
    kRowCancel = 0,
    kRowQuality = 1,
    kRowMaxRecordings = 2,
    kRowShowStatus = 3,
    kRowKeep = 4,
    kRowStartPadding = 5,
    kRowEndPadding = 6,
    kRowAccept = 7,
    kRowKeepUntilDeleted = 8,
    kRowKeepUntilDay = 9,
  };

  explicit RecordingOptionsContext(const ContextRow* row);
  ~RecordingOptionsContext() override;

  // The base's regions and the title control.
  ZelStatus Initialize() override;
  // Takes the entry object as the record (a record stays from the last
  // visit when none comes) and builds the form's rows.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnSelect() override;
  void OnLeftRight(int32_t right) override;
  void DisplayEverything(int32_t redraw, int32_t a, int32_t b) override;
  // Cancels, as LEFT on the accept row does, and ends with no result.
  int32_t OnTimeout() override;
  // The base's, then "pTextCtrlM".
  void DumpState(ZelDumper* dumper) override;

  // For callers' and tests' eyes.
  RecordingOptionsInfo* GetOptions() const { return optionsM.get(); }
  OptionsControl* GetOptionsControl() const { return controlM.get(); }
  TextControl* GetTitle() const { return pTextCtrlM.get(); }
  TextControl* GetDescription() const { return descriptionM.get(); }
  int32_t GetAcceptRow() const { return nAcceptRowM; }
  int32_t GetLastRow() const { return nLastRowM; }
  // The keep-until form's day choices ("%s %s %s|%d|" each).
  const ZelString* GetDayList() const { return dayListM.get(); }

 protected:
  // Seams for tests: the pause after a choice, the unit's satellite tuner,
  // the end of the sub-screen.
  virtual void Pause();
  virtual int32_t FHasSatelliteTuner();
  virtual void EndWith(ZelCore* result);

 private:
  void BuildKeepUntilRows();
  void BuildOptionRows();
  // Appends a row of label and id, with the options of choices set to value
  // (null choices: a row without options).
  int32_t AddRow(int32_t* n, RmId label, int32_t id, const ZelString* choices, int32_t value);
  ref<ZelString> BuildDayList(int32_t* initialValue) const;
  ref<ZelString> BuildDescription() const;
  // Every row's choice into the record.
  void ReadRows();
  const ZelString* KeepChoices() const;
  // The marker beside the highlighted row, the pause and the busy picture.
  void MarkChoice();
  void Redraw() override;

  ref<TextControl> pTextCtrlM;
  ref<TextControl> descriptionM;
  ref<OptionsControl> controlM;
  int32_t nEntryValueM;
  ref<RecordingOptionsInfo> optionsM;
  ref<ZelString> maxChoicesM;
  ref<ZelString> keepChoicesM;
  ref<ZelString> showStatusChoicesM;
  ref<ZelString> startPaddingChoicesM;
  ref<ZelString> endPaddingChoicesM;
  ref<ZelString> sourceKeepChoicesM;  // 0x210020, read with the others
  ref<ZelString> dayListM;
  int32_t nAcceptRowM;
  int32_t nLastRowM;
};

// The registry's factory for row 72.
ZelStatus MakeRecordingOptionsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
