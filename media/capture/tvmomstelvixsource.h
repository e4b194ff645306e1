#pragma once
// The capture source of an input fed by the built-in satellite receiver
// (board kind 4). It tunes through the receiver's tuner node, starts and
// stops the receiver's delivery to the capture board, and in a data tune
// reads the receiver's data link into the data ring itself.
#include <cstdint>

#include "media/capture/tvmommediaswitchsource.h"
#include "satellite/card/ddldriver.h"
#include "satellite/card/dtunedriver.h"

class TvMomStelvixSource : public TvMomMediaSwitchSource {
 public:
  // Data-link reads take at most this much per read.
  static constexpr uint32_t kDataReadBytes = 4096;
  static constexpr int32_t kDataReportPasses = 200;
  // Flag byte of the digital tuning record.
  static constexpr uint8_t kDataTuneBit = 0x80;
  static constexpr uint8_t kPictureBit = 0x04;

  // Both receiver devices closed.
  TvMomStelvixSource(EvtPipeControl* graph, ZelXfrm* transform, const char* name);
  // The data-link device, the tuner device, then the base.
  ~TvMomStelvixSource() override;

  // Slot 6: delivery off (mode 0), both receiver devices closed, then the
  // base's.
  void StopThread() override;
  // Slot 12: the base's nodes, then the data link and the tuner of the
  // input; 0xFFFF, with everything closed, when either does not open.
  ZelStatus OpenDevices() override;
  // Slot 13: MS_RESET_INPUT with the event mask 0x0080067E.
  void ResetInputHardware() override;
  // Slot 14: the data-link reads of a data tune (bytes is not used).
  void ConvertHighSpeedData(uint8_t* records, int32_t* count, int32_t maximum, int32_t bytes) override;
  // Slot 15: 7/8 of the area, a multiple of 32.
  uint32_t VideoBufferLength(uint32_t size) override;
  // Slot 16: tunes the receiver; a record with the data-tune bit becomes
  // the current tuning as it is and has the bit cleared on return.
  void DigitalTune(const TvMomDigitalTuning& tuning, int32_t retuneOnly) override;
  // Slot 18: video, audio and event parsers of the satellite service, one
  // more as both data parsers; then DoSetup.
  ZelStatus Setup(uint8_t* mapped, int32_t input, int32_t digital) override;

  // The receiver's answer to EnableAVProcessing (mode 3 starts its
  // delivery, 0 stops it): the exchange's result.
  int32_t EnableAVProcessing(uint8_t mode);

  // The satellite-board sink factory: a TvMom5505Sink.
  static void AvSinkFactoryMethod(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph);

  TDTuneDriver tuneM;
  TDDLDriver ddlM;

 private:
  // A record of type at the data parser's position into records; false at
  // the maximum.
  bool AddDataRecord(uint8_t* records, int32_t* count, int32_t maximum, uint32_t type);
  // Type 17 and back to the ring's start when a read would not fit; false
  // at the maximum.
  bool WrapDataRing(uint8_t* records, int32_t* count, int32_t maximum);
};

// The satellite-board source factory (registered with the media factories).
void TvMomStelvixSourceFactory(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph,
                               int32_t sourceArgument, const char* name);
