// The serial-port arbitrator's pass, hand-on and messages.
#include "input/serialportarbitrator.h"

#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "input/inputclock.h"
#include "input/keluremote.h"
#include "platform/kelupath.h"
#include "runtime/zellog.h"

namespace {

// Shares one serial line between the remote and local client programs. Pass accepts connections
// and gives readable clients to Receive, which takes one five-byte message and lends, queues or
// takes back the line; HandOn moves the line to the first waiting client or returns it to the
// remote. The borrower has the line now, while the claim outlives a yield and lets its holder
// borrow again ahead of the queue. As long as a borrower is set, Pass loops and blocks, and the
// remote's thread does nothing else.
const char* StatusName(ZelStatus status) { return status == kZelOk ? "kZelOk" : ZelErrorName(status); }

// Only the box's own user may borrow the line.
bool PeerIsOurs(int fd) {
  ucred peer;
  socklen_t len = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == getuid();
}

}  // namespace

ZelStatus SerialPortArbitrator::Listen() {
  std::string path = KeluPath(kSocketPath);
  KeluMakeDirs(KeluPath("/var/tmp"));
  // A socket file left by an earlier run would make the bind fail with "address in use".
  unlink(path.c_str());
  pServerM = nullptr;
  // The runtime binds Unix servers mode 0600.
  return ZelServer::CreateUnix(Pool(), path.c_str(), &pServerM);
}

ZelStatus SerialPortArbitrator::SendText(ZelSocket* client, const char* text) { return client->Send(text, 5); }

void SerialPortArbitrator::Drop(ZelSocket* client) {
  // The list and the claim are raw pointers, so they must be cleared before Receive erases the
  // owning reference. The borrower is left to HandOn.
  aWaitingM.erase(std::remove(aWaitingM.begin(), aWaitingM.end(), client), aWaitingM.end());
  nWaitingM = static_cast<int32_t>(aWaitingM.size());
  if (pClaimM == client) pClaimM = nullptr;
}

void SerialPortArbitrator::Reclaim(KeluRemote* remote) {
  if (remote->Descriptor() < 0) remote->ReopenLine();
  InputSleepTicks(15);
}

void SerialPortArbitrator::HandOn(KeluRemote* remote) {
  pBorrowerM = nullptr;
  if (aWaitingM.empty()) {
    ZelLog(0, priinfo, "Arb", "No more requestors. Reclaiming");
    Reclaim(remote);
    return;
  }
  ZelSocket* next = aWaitingM.front();
  // With B and C queued when A says "done.", B becomes borrower and claim holder, and once its
  // grant is sent the list holds just C.
  pClaimM = pBorrowerM = next;
  remote->LendLine();
  ZelStatus sent = SendText(next, "grant");
  ZelLog(0, priinfo, "Arb", "Send grant (%s)", StatusName(sent));
  if (sent == kZelOk) aWaitingM.erase(aWaitingM.begin());
  nWaitingM = static_cast<int32_t>(aWaitingM.size());
}

void SerialPortArbitrator::Receive(KeluRemote* remote, ZelSocket* client) {
  char m[5];
  ZelStatus got = client->Recv(m, 5);
  // After a failed receive the buffer may be unset, and the log line below prints all five bytes.
  if (got != kZelOk) memset(m, '?', sizeof m);
  ZelLog(0, priinfo, "Arb", "Recv %c%c%c%c%c (%s)", m[0], m[1], m[2], m[3], m[4], StatusName(got));
  if (got != kZelOk) {
    // A borrower whose socket fails is treated as if it had said "done.", or the line would stay
    // lent to nobody.
    bool wasBorrower = pBorrowerM == client;
    Drop(client);
    if (wasBorrower) HandOn(remote);
    for (size_t i = 0; i < aClientsM.size(); i++)
      if (aClientsM[i].get() == client) {
        aClientsM.erase(aClientsM.begin() + static_cast<long>(i));
        break;
      }
    return;
  }
  if (memcmp(m, "done.", 5) == 0) {
    pClaimM = nullptr;
    HandOn(remote);
  } else if (memcmp(m, "yield", 5) == 0) {
    // The claim is kept here: a "reqst" from another client is queued although the remote has the
    // line, and the holder's own next "reqst" is granted at once.
    if (pBorrowerM) SendText(pBorrowerM, "ylded");
    pBorrowerM = nullptr;
    ZelLog(0, priinfo, "Arb", "Take port");
    remote->ReopenLine();
    InputSleepTicks(15);
  } else if (memcmp(m, "reqst", 5) == 0) {
    if (client == pClaimM) {
      remote->LendLine();
      pBorrowerM = client;
      ZelLog(0, priinfo, "Arb", "Sent grant (%s)", StatusName(SendText(client, "grant")));
    } else if (pBorrowerM || pClaimM) {
      if (std::find(aWaitingM.begin(), aWaitingM.end(), client) == aWaitingM.end()) aWaitingM.push_back(client);
      nWaitingM = static_cast<int32_t>(aWaitingM.size());
      ZelLog(0, priinfo, "Arb", "Added to list");
    } else {
      remote->LendLine();
      pClaimM = pBorrowerM = client;
      ZelLog(0, priinfo, "Arb", "Sent grant (%s)", StatusName(SendText(client, "grant")));
    }
  }
}

void SerialPortArbitrator::Pass(KeluRemote* remote) {
  if (pServerM == nullptr) return;
  do {
    fd_set reads;
    FD_ZERO(&reads);
    int listen = pServerM->GetFd();
    FD_SET(listen, &reads);
    int top = listen;
    // New connections are accepted in any pass, but messages are read only after more than 14 idle
    // passes or while the line is lent.
    bool clients = remote->nIdlePassesM > 14 || pBorrowerM != nullptr;
    if (clients) {
      for (const ref<ZelSocket>& c : aClientsM) {
        FD_SET(c->GetFd(), &reads);
        top = std::max(top, c->GetFd());
      }
    }
    timeval poll = {0, 0};
    if (pBorrowerM) ZelLog(0, priinfo, "Arb", "Blocking select");
    // No time-out while the line is lent, a plain poll otherwise. On an error or nothing ready,
    // continue goes to the loop's condition, so the pass ends unless there is a borrower.
    int n = select(top + 1, &reads, nullptr, nullptr, pBorrowerM ? nullptr : &poll);
    if (n <= 0) continue;
    if (FD_ISSET(listen, &reads)) {
      ref<ZelSocket> client;
      ZelStatus accepted = pServerM->Accept(&client);
      if (accepted == kZelOk && !PeerIsOurs(client->GetFd())) {
        client->Close();
        client = nullptr;
        ZelLog(0, priwarn, "Arb", "Accept (%s)", "refused: another user's peer");
      } else {
        ZelLog(0, priinfo, "Arb", "Accept (%s)", StatusName(accepted));
        // FD_SET on a descriptor of FD_SETSIZE or more would write outside the fd_set, so such a
        // client is not kept.
        if (accepted == kZelOk && client->GetFd() < FD_SETSIZE) aClientsM.push_back(client);
      }
    }
    if (!clients) continue;
    // Receive may remove clients: walk a copy of the set that was waited on.
    std::vector<ref<ZelSocket>> ready;
    for (const ref<ZelSocket>& c : aClientsM)
      if (c->GetFd() >= 0 && FD_ISSET(c->GetFd(), &reads)) ready.push_back(c);
    // The copy holds references, so a client erased by Receive stays alive until this walk is
    // over.
    for (const ref<ZelSocket>& c : ready) Receive(remote, c.get());
  } while (pBorrowerM != nullptr);
}
