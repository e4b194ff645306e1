#pragma once
// A text control that shows a channel number and takes a new one as the
// viewer types digits: the entry ends after a time-out and the channel is
// found in the lineup. Satellite units take two-part numbers (major and
// minor, bit 31 set, minor in bits 16 to 30, major in bits 0 to 15).
#include <cstdint>

#include "runtime/zeltime.h"
#include "ui/framework/textcontrol.h"

class DbChannelListItem;
class ZelDumper;

class ChannelTextControl : public TextControl {
 public:
  using ActivityCallback = void (*)(intptr_t argument, int32_t active);
  static constexpr int32_t kMaxMajor = 4;
  static constexpr int32_t kMaxMinor = 2;
  static constexpr int32_t kDefaultTimeoutMs = 2500;

  // REQUIRES: made by operator new (size, pool); region not null.
  ChannelTextControl(VxOsdRegion* region, const TextStyle& style, ZelString* text);
  ChannelTextControl(const Rect& rect, VxOsdRegion* region, ZelString* text, const char* font, int32_t size);
  ~ChannelTextControl() override;
  // "pTextM", "nNumChannelEntryDigitsM", "nChannelEntryTimeoutM",
  // "lastEntryDigitTimeM", "fActiveM", "fInEntryModeM", "fDisplayStationIDM".
  void DumpState(ZelDumper* dumper) override;

  void AddDigit(int32_t digit);
  // Digits cleared, entry over, inactive.
  void EndEntry();
  // EndEntry after reading the digit counts again.
  void ClearEntry();
  // The delimiter key on satellite units: the minor part starts when the
  // major part is below 1000.
  void RestartEntryTimeout();
  void OnDelimiter() { RestartEntryTimeout(); }
  // Shows number (-1 is logged and shown as 0); entry over, active.
  void PrimeChannelNum(int32_t number);
  // 1 when an entry timed out: the number is formed and looked up.
  int32_t LookupChannel(ref<DbChannelListItem>* out, int32_t nearest);
  // The channel for the digits entered (none on a failed lookup).
  ref<DbChannelListItem> GetChannel(int32_t nearest);
  // Shows the channel's number, with its station name when the control
  // shows station names.
  void SetChannel(const DbChannelListItem* channel);
  // The number the digits form (the number shown when none was typed).
  int32_t FormNumber() const;
  void Deactivate() { SetActive(0); }

  int32_t GetChannelNumber() const { return nChannelNumM; }
  int32_t GetEntryDigits() const { return nNumChannelEntryDigitsM; }
  int32_t GetMajorCount() const { return nMajorCountM; }
  int32_t IsActive() const { return fActiveM; }
  int32_t IsInEntryMode() const { return fInEntryModeM; }
  int32_t IsMinorPart() const { return fMinorM; }
  void SetEntryTimeout(int32_t ms) { nChannelEntryTimeoutM = ms; }
  void SetDisplayStationId(int32_t flag) { fDisplayStationIDM = flag; }
  void SetTwoPartFontSize(int32_t size) { nNumberSizeM = static_cast<uint8_t>(size); }
  void SetActiveCallback(ActivityCallback callback, intptr_t argument) {
    pCallbackM = callback;
    nCallbackArgM = argument;
  }

 protected:
  // The lineup's highest number (its major part picks the digit count).
  virtual uint32_t ReadHighestChannelNumber();
  // The channel the video manager shows (none without video).
  virtual ref<DbChannelListItem> ReadWatchedChannel();

 private:
  void Init();
  void SetActive(int32_t flag);
  void ReadDigitCounts();
  void ClearDigits();
  void RebuildText();
  // " " and the station name (0x20021 for a channel without one).
  void AppendStationName(const DbChannelListItem* channel);
  bool TwoPartShown() const;

  int32_t nChannelNumM;
  int32_t nNumChannelEntryDigitsM;
  int32_t nMajorCountM;
  int32_t nMinorCountM;
  int32_t aMajorM[kMaxMajor];  // least significant first, -1 empty
  int32_t aMinorM[kMaxMinor];
  int32_t fMinorActiveM;
  ZelTime lastEntryDigitTimeM;
  int32_t nChannelEntryTimeoutM;
  int32_t fActiveM;
  int32_t fInEntryModeM;
  int32_t fMinorM;
  int32_t fDisplayStationIDM;
  uint8_t nEntrySizeM;
  uint8_t nNumberSizeM;
  ActivityCallback pCallbackM;
  intptr_t nCallbackArgM;
};
