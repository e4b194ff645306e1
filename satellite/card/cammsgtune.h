#pragma once
// Card messages of tuning and dish set-up (0x01xx). Constructors without a
// buffer build a message for sending; those with one take a received copy.
#include "satellite/card/camcommands.h"
#include "satellite/card/cammsg.h"
#include "satellite/card/camrecords.h"

class SetControlWord : public CamMsg {
 public:
  explicit SetControlWord(const uint8_t* received) : CamMsg(received) {}
  // Bit 7 and bit 6 select which per-input control value cwStat sets.
  uint8_t GetControlFlags() const { return Get8(12); }
  // Bit 0: the value applied; bit 1: a second status bit.
  uint8_t GetCwStat() const { return Get8(13); }
};

class ChannelChange : public CamMsg {
 public:
  ChannelChange() : CamMsg(kCamChannelChange, 32) {}
  explicit ChannelChange(const uint8_t* received) : CamMsg(received) {}
  void SetTransponder(const TransponderParams& params);
  TransponderParams GetTransponder() const;
};

class TuneToChannel : public CamMsg {
 public:
  explicit TuneToChannel(const uint8_t* received) : CamMsg(received) {}
  uint16_t GetChannel() const { return Get16(12); }
};

class AutoConfigure : public CamMsg {
 public:
  // mode 0 comes from the dish set-up screen.
  AutoConfigure(uint8_t mode, uint8_t portLimit) : CamMsg(kCamAutoConfigure, 32) {
    Set8(12, mode);
    Set8(13, portLimit);
  }
  uint8_t GetMode() const { return Get8(12); }
  uint8_t GetPortLimit() const { return Get8(13); }
};

class QueryAutoConfigureProgress : public CamMsg {
 public:
  QueryAutoConfigureProgress() : CamMsg(kCamQueryAutoConfigureProgress, 32) {}
};

class AutoConfigureProgressReport : public CamMsg {
 public:
  AutoConfigureProgressReport() : CamMsg(kCamAutoConfigureProgressReport, 32) {}
  explicit AutoConfigureProgressReport(const uint8_t* received) : CamMsg(received) {}
  uint16_t GetProgress() const { return Get16(12); }
  uint16_t GetTotal() const { return Get16(14); }
  // 0 while the configuration runs.
  uint8_t GetCompletionStatus() const { return Get8(16); }
};

class QuerySignalStrength : public CamMsg {
 public:
  QuerySignalStrength() : CamMsg(kCamQuerySignalStrength, 32) {}
};

class SignalStrengthReport : public CamMsg {
 public:
  SignalStrengthReport() : CamMsg(kCamSignalStrengthReport, 32) {}
  explicit SignalStrengthReport(const uint8_t* received) : CamMsg(received) {}
  uint8_t GetSignalStrength() const { return Get8(12); }
  bool IsLocked() const { return Get8(13) != 0; }
};

class EnableVideoProcessing : public CamMsg {
 public:
  explicit EnableVideoProcessing(bool enable) : CamMsg(kCamEnableVideoProcessing, 32) {
    Set8(12, enable ? 1 : 0);
  }
  bool GetEnable() const { return Get8(12) == 1; }
};

class QueryAutoConfigureResults : public CamMsg {
 public:
  QueryAutoConfigureResults() : CamMsg(kCamQueryAutoConfigureResults, 32) {}
};

class AutoConfigureResults : public CamMsg {
 public:
  explicit AutoConfigureResults(const uint8_t* received) : CamMsg(received) {}
  uint16_t GetEntryCount() const { return Get16(12); }
  uint8_t GetResult() const { return Get8(14); }
  // Copies entry i (8 bytes) into out and answers 0; 0xFFFF, with out
  // untouched, when i is not below the count or the entries the count
  // claims do not fit the message.
  uint16_t GetEntry(uint32_t i, uint8_t out[kAutoConfigureEntryBytes]) const;
};

class AutoConfigureResultsReport : public AutoConfigureResults {
 public:
  explicit AutoConfigureResultsReport(const uint8_t* received) : AutoConfigureResults(received) {}
};

class EnableAVProcessing : public CamMsg {
 public:
  explicit EnableAVProcessing(bool enable) : CamMsg(kCamEnableAVProcessing, 32) {
    Set8(12, enable ? 0xFF : 0);
  }
  bool GetEnable() const { return Get8(12) == 0xFF; }
};

class ChannelChangeResponse : public CamMsg {
 public:
  explicit ChannelChangeResponse(const uint8_t* received) : CamMsg(received) {}
};
