// The virtual remote's loop: 4-byte records, big-endian key, source, press.
#include "input/remotenone.h"

#include <sys/select.h>

#include "input/inputclock.h"
#include "input/usersource.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zelsocket.h"

// Passes key records from a local socket to a UserSource. After Initialize has tried to connect,
// Start loops until Stop or an exit key, doing the base class's idle work in rounds with nothing
// to read.
RemoteNone::~RemoteNone() { ZelCore::Unref(pSocketM); }

int32_t RemoteNone::Initialize() {
  ref<ZelSocket> socket;
  if (pSocketM == nullptr && ZelSocket::ConnectUnix(Pool(), "Remote", &socket) == kZelOk) {
    pSocketM = socket.get();
    ZelCore::Ref(pSocketM);
  }
  nFdM = -1;
  return pSocketM != nullptr;
}

void RemoteNone::Start(UserSource* source) {
  pSourceM = source;
  __atomic_store_n(&nRunningM, 1, __ATOMIC_RELEASE);
  while (Running()) {
    int fd = pSocketM ? pSocketM->GetFd() : -1;
    bool readable = false;
    if (fd >= 0) {
      fd_set reads;
      FD_ZERO(&reads);
      FD_SET(fd, &reads);
      timeval tv = {3, 0};
      readable = select(fd + 1, &reads, nullptr, nullptr, &tv) > 0;
    } else {
      // Matches the select time-out, so a missing socket does not make the loop spin.
      InputSleepUs(3000000);
    }
    if (!readable) {
      IrDevice::OnIdle();
      continue;
    }
    uint8_t record[4];
    if (pSocketM->Recv(record, sizeof record) != kZelOk) {
      // Nothing in the loop reconnects, so from here on it only sleeps and does idle work.
      ZelCore::Unref(pSocketM);
      pSocketM = nullptr;
      ZelLog(0, priwarn, "RemoteNone::Start", "Started with a virtual remote, but it went away");
      continue;
    }
    // Big-endian: bytes 0x00 0xB0 give 176, the exit key.
    TvKeyCode key = record[0] << 8 | record[1];
    int32_t from = record[2];
    pDispatchLockM->Lock();
    if (key == kTvKeyExit) {
      // The break skips the unlock at the end of the loop.
      pDispatchLockM->Unlock();
      break;
    }
    // The peer is another program: only codes that travel as key events.
    if (key <= kTvKeyMaxEvent) {
      if (record[3]) {
        pSourceM->KeyDown(key, from, 0);
      } else {
        pSourceM->KeyUp(key, from, 0);
      }
    }
    pDispatchLockM->Unlock();
  }
  ZelCore::Unref(pSocketM);
  pSocketM = nullptr;
  pSourceM = nullptr;
}
