#pragma once
// The pppd supervisor: starts the outside program pppd, waits for the
// link's address file "/var/tmp/pppaddr", notices pppd's end during the
// call and stops it after.
//
// Setting (environment): "PPPD_CHECK_MS", the pause between the ten
// checks for the address file (3000).
#include <signal.h>

#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class Pppd : public ZelCore {
 public:
  // Saves the child-exit signal action.
  Pppd();
  // Stops pppd.
  ~Pppd() override;

  // Starts KELU_ROOT's "/sbin/pppd" on "/dev/ttyQSV" at `baud` when
  // serial, else on the dialled modem ("user" `user` when not null).
  // 0 once the address file exists, else 0xffff with pppd stopped.
  ZelStatus Start(int32_t serial, int32_t baud, const char* user);
  // Restores the signal action; SIGTERM to pppd and its reaping when one runs.
  void Stop();
  int32_t Pid() const { return nPidM; }

 private:
  int32_t nPidM = 0;
  struct sigaction savedM {};
};

// The child-exit handler: reaps pppd without blocking and, when it ended,
// clears the client's net-state flag. Nothing else: it runs in signal context.
void PppdChildHandler(int signal);
