#pragma once
// Guided setup's channel scan: tunes every in-guide channel of the first
// antenna-style source once through a watch proxy and notes per channel
// whether it locked or timed out. The owner's heartbeat drives the timing
// (Poll), so the thresholds resolve to the heartbeat period.
#include <cstdint>

#include "graphics/resourcemanager.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ArrowControl;
class BaseContext;
class DbChannelList;
class DbChannelListItem;
class EvtEvent;
class TextControl;
class TvVideoWatchProxy;
class ZelMempool;

class ChannelScanner : public ZelCore {
 public:
  static constexpr RmId kScanEnabledResource = 0x1F0023;
  static constexpr RmId kRequestTextResource = 0x2E0034;
  // A lock is only trusted once it has held this long.
  static constexpr int32_t kSettleMs = 5000;
  static constexpr int32_t kFirstTimeoutMs = 7000;
  static constexpr int32_t kLaterTimeoutMs = 8000;
  static constexpr int32_t kReadyCode = 16;
  static constexpr int32_t kSignalType = 1;
  enum : int32_t { kPending = 0, kTimedOut = 1, kTuned = 2 };

  class ChannelData : public ZelCore {
   public:
    explicit ChannelData(DbChannelListItem* channel);
    ~ChannelData() override;
    ref<DbChannelListItem> channelM;
    int32_t resultM;
  };

  // REQUIRES: made by operator new (size, pool); screen outlives the scanner.
  ChannelScanner(ZelMempool* pool, BaseContext* screen);
  ~ChannelScanner() override;

  // Decides whether a scan is wanted and builds the list and the controls.
  ZelStatus Prepare();
  int32_t PrepareAndCheck();
  int32_t FWanted() const { return fWantedM; }

  void StartScan();
  // A video session event for the scanner's proxy.
  void OnVideoEvent(const EvtEvent& event);
  // The code of a session event (high half of word 0).
  void OnVideoCode(int32_t code);
  void Poll();
  // Tuned 1, timed out 0, pending or unknown def.
  int32_t ResultFor(const DbChannelListItem* channel, int32_t def) const;
  void UpdateProgress(int32_t a, int32_t b, int32_t c);
  int32_t FRunning() const { return fRunningM; }
  int32_t FStarted() const { return fStartedM; }
  int32_t Count() const { return channelsM.Count(); }
  ChannelData* EntryAt(int32_t i) const;
  int32_t CurrentIndex() const { return nIndexM; }
  ArrowControl* GetArrowControl() const { return pArrowM.get(); }
  TextControl* GetTextControl() const { return pTextM.get(); }

  // "???", "%d" or "%d-%d" (two-part numbers are negative; the low 16 bits
  // come first, then bits 16-30); out at least 16 bytes.
  static void FormatChannel(const DbChannelListItem* channel, char* out, uint32_t size);

 protected:
  // What the scan reads and drives; tests replace the board and the clock.
  virtual int32_t ScanEnabledSetting();
  virtual int32_t FSetupIncomplete();
  // The index of the first source of signal type 1, or -1.
  virtual int32_t SourceToScan();
  virtual ZelStatus FetchChannelList(ref<DbChannelList>* out);
  // Bit 0x800000 together with the channel's cached guide flag.
  virtual int32_t FNotedFlag(const DbChannelListItem* item);
  virtual void MakeControls();
  virtual void OpenProxy();
  virtual void RequestTune(DbChannelListItem* channel);
  virtual int32_t FSignal();
  virtual void CloseProxy();
  virtual int64_t NowMs();

 private:
  void RequestCurrent();
  void Advance(int32_t result);

 public:
  // Fields in order.
  ZelMempool* pPoolM;
  BaseContext* pScreenM;
  ref<ArrowControl> pArrowM;
  ref<TextControl> pTextM;
  int32_t fRunningM;
  int32_t fWantedM;
  int32_t fStartedM;
  int32_t fTunedOnceM;
  int32_t nStateM;
  ref<TvVideoWatchProxy> pProxyM;
  ZelCoreArray channelsM;
  int32_t nIndexM;
  int64_t requestMsM;
  uint64_t startStampM;
};
