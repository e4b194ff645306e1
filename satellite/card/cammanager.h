#pragma once
// The pipe element that owns the card device and the "CamManager" thread
// that reads it: the card's file requests and its time zone are handled
// here, every other message goes to the Cam. It also carries the sending
// side: writes, exchanges with a time-out, and event 49 into the graph.
#include <sys/time.h>

#include <cstdint>

#include "events/evtpipe.h"
#include "runtime/zelthread.h"
#include "satellite/card/camdriver.h"

class Cam;

// Each read of the thread waits this long (20 s) before it looks at the
// stop flag again; set before the manager is made (tests shorten it).
void CamManagerSetReadTimeout(const timeval& timeout);

// An exchange's default wait for the card's answer (20 s); tests facing a
// silent card cap it with this setting, in milliseconds (ZelWaitCap).
constexpr int32_t kCamExchangeWaitMs = 20000;
constexpr const char* kCamExchangeWaitSetting = "CAM_EXCHANGE_WAIT_MS";

class CamManager : public EvtPipeElem {
 public:
  // Registers as "CamManager", subscribes to shutdown (2), opens "/dev/cam"
  // for tuner 0 and starts the reading thread; without the device there is
  // no thread and every send is discarded.
  CamManager(EvtPipeControl* graph, Cam* cam, EvtPipeElem* services);
  ~CamManager() override;

  // Control request 5 with 0 on the card device.
  void Start();
  // Forgets the Cam, ends and joins the thread (after its current read),
  // closes the device.
  void Stop();
  // Writes a message with the driver's default time-out; no device: the
  // message is discarded with a line.
  void Send(const uint8_t* message);
  // The driver's transact (default kCamExchangeWaitMs): 1 on success, else 0.
  int32_t SetAndWait(const uint8_t* request, uint8_t* response, const timeval* timeout);
  // Modem requests and 0x0B03 to the services element only; the rest from
  // this element along its out-edges.
  void PostEvent(const EvtEvent& event);
  // Slot 7: shutdown stops the loop.
  int32_t Classify(EvtEvent event) override;

  // Card files and SetCamConfig's time zone; true when the Cam must not
  // see the message. Compares the whole command word.
  bool HandleLocalMessage(const uint8_t* buffer);
  // Applies the card's time zone when the viewer asked for it.
  ZelStatus AutoDetectTimeZone(const uint8_t* buffer);

  bool DeviceOpen() const { return nDeviceOpenM != 0; }
  bool Running() const { return pMainThreadM.get() != nullptr; }

 private:
  static ZelStatus begin(int32_t argument);
  void MainLoop();
  void OpenDriver();

  ref<ZelThread> pMainThreadM;
  volatile int32_t nStopM = 0;
  int32_t nDeviceOpenM = 0;
  Cam* pCamM;
  TCamDriver driverM;
  EvtPipeElem* pServicesM;
};
