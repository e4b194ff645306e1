#pragma once
// The test's side of the simulated satellite receiver: starts the receiver
// process under the test's root, plays the access card (scripted answers,
// unsolicited messages, silence), reads back every host request, and feeds
// the frame and download sources.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/satdevice.h"
#include "testing/kelutest.h"

namespace kelutest {

using Bytes = std::vector<uint8_t>;

// A card-format message: the 12-byte header (length in 0-1 and 5-7, 0xC0 at
// 4, command word, cookie), then `payload` bytes from 12 on, zero-padded to
// `length`.
Bytes CardMessage(uint16_t commandWord, uint32_t length, uint32_t cookie, const Bytes& payload = {});

class CardPeer {
 public:
  // One request the box made of a node, as the receiver saw it.
  struct HostRequest {
    uint32_t node = 0;
    uint32_t request = 0;  // kSatIoWrite, kSatIoTransact, ...
    uint32_t value = 0;    // of a value, control or report interval
    Bytes message;         // of a write or transact
    uint16_t Command() const;
    uint32_t Cookie() const;
  };

  // Starts the receiver (a failure fails the test).
  CardPeer();
  // Stops it.
  ~CardPeer();
  CardPeer(const CardPeer&) = delete;
  CardPeer& operator=(const CardPeer&) = delete;

  // From now on the card answers `command` (12 bits) with `answer`; with
  // keepCookie the answer keeps its own cookie instead of the request's.
  void Answer(uint16_t command, const Bytes& answer, bool keepCookie = false);
  void Forget(uint16_t command);
  // A silent card answers nothing; the box's requests are still recorded.
  void SetSilent(bool silent);
  // An unsolicited card message (or a late answer, by cookie) for a node.
  void Send(const Bytes& message, uint32_t node = kSatNodeCam);

  std::vector<HostRequest> Recorded();
  void ClearRecorded();
  // Waits until `count` requests were recorded; false after `ms`.
  bool WaitForRecorded(uint32_t count, uint32_t ms = kelutest::kPatienceMs);

  // Frame and download sources: false when the area has no room.
  bool PushFrame(uint32_t node, const Bytes& frame);
  bool PushBlock(const Bytes& data);
  // While a tuner is tuned to `frequency` the file's frames play into its
  // frame node at `bytesPerSecond` (0: as fast as the box takes them); an
  // empty path forgets the frequency's file. False when it cannot be read.
  bool PlayGuideFile(uint32_t frequency, const std::string& path, uint32_t bytesPerSecond = 0);
  struct NodeState {
    uint32_t opens = 0;     // so far
    uint32_t openNow = 0;
    uint32_t released = 0;  // frames or blocks given back
  };
  NodeState State(uint32_t node);

  pid_t Pid() const { return pidM; }

 private:
  // One control request; the reply's words and payload.
  int32_t Control(uint32_t op, uint32_t node, uint32_t a, uint32_t b, const Bytes& payload = {},
                  uint32_t* words = nullptr, Bytes* out = nullptr);

  pid_t pidM;
  int fdM;
};

}  // namespace kelutest
