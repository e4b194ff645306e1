#pragma once
// Lends the micro's serial line to other programs of the box over a local
// socket: "reqst" asks, "grant" lends, "yield" gives it back for now,
// "ylded" confirms, "done." ends the claim. Runs inside the remote's idle
// passes; while the line is lent the pass blocks on the sockets.
#include <atomic>
#include <cstdint>
#include <vector>

#include "runtime/zelcore.h"
#include "runtime/zelsocket.h"

class KeluRemote;

class SerialPortArbitrator : public ZelCore {
 public:
  // The box path of the listening socket.
  static constexpr const char* kSocketPath = "/var/tmp/SerialPortArbitrator";

  SerialPortArbitrator() : ZelCore(kOwnerZel) {}
  // Removes the old file and listens anew; the status of the listen.
  ZelStatus Listen();
  // One arbitration pass for `remote` (no blast queued); repeats while a
  // borrower holds the line.
  void Pass(KeluRemote* remote);

  int32_t Clients() const { return static_cast<int32_t>(aClientsM.size()); }
  ZelSocket* Borrower() const { return pBorrowerM; }
  ZelSocket* ClaimHolder() const { return pClaimM; }
  // For tools and tests on another thread: clients waiting for the line.
  int32_t Waiting() const { return nWaitingM.load(); }

 private:
  void Receive(KeluRemote* remote, ZelSocket* client);
  void HandOn(KeluRemote* remote);
  void Reclaim(KeluRemote* remote);
  void Drop(ZelSocket* client);
  ZelStatus SendText(ZelSocket* client, const char* text);

  ref<ZelServer> pServerM;
  std::vector<ref<ZelSocket>> aClientsM;
  std::vector<ZelSocket*> aWaitingM;  // clients of aClientsM, in arrival order
  ZelSocket* pBorrowerM = nullptr;
  ZelSocket* pClaimM = nullptr;
  std::atomic<int32_t> nWaitingM{0};
};
