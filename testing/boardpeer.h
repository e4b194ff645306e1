#pragma once
// The test's side of the simulated capture board: starts fpgahost on a board
// of a kind and standard with the stream player paced by hand, and drives
// the board through its control node: frames played, lock drops, stalls,
// clock jumps, captions, and the traces of the board's parts.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelutest {

class BoardPeer {
 public:
  struct Options {
    int kind = 1;                          // 1..4
    std::string standard = "NTSC";         // the signal, and the driver's sTVStandard
    std::string media;                     // the fixtures' folder; empty: no signal
    bool manual = true;                    // frames advance only by Play
    std::vector<std::string> parameters;   // more module parameters
    std::string carriers;                  // the cable's plan (Hz, spaces): KELU_BOARD_CARRIERS
  };

  // Starts fpgahost and waits until it serves; Running() tells.
  explicit BoardPeer(const Options& options);
  // Stops it when still running.
  ~BoardPeer();
  BoardPeer(const BoardPeer&) = delete;
  BoardPeer& operator=(const BoardPeer&) = delete;

  bool Running() const { return pidM > 0; }
  // SIGTERM, then its exit status (-1000 - signal when killed).
  int Stop();
  // What fpgahost wrote to its standard output and error.
  std::string Log() const;

  // One control node command and its answer ("no board" when unreachable).
  std::string Command(const std::string& command) const;
  // Each is true when the board answered "ok".
  bool Play(uint32_t frames) const;
  bool SetLock(int input, bool locked) const;
  bool Stall(int input, uint32_t frames) const;
  bool JumpClock(int input, int64_t delta27MHz) const;
  // Caption bytes for a field (0 or 1), in pairs, `perPicture` pairs to a
  // picture on digital boards.
  bool Captions(int input, int field, const std::vector<uint8_t>& bytes, uint32_t perPicture = 1) const;
  bool ChannelChange(int input) const;
  bool AudioEvent(int input, int type) const;
  bool AudioForm27MHz(int input, bool form27) const;
  // "trace <name>": the player's counts ("player") or another part's trace.
  std::string Trace(const std::string& name) const;

 private:
  pid_t pidM = -1;
  std::string logM;
};

}  // namespace kelutest
