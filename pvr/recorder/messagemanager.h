#pragma once
// MessageManager: the recorder-side keeper of the message boxes' summary
// (the number of unread board messages and the time the next notice is
// due). Declared here so the recorder globals can hold it; the interface
// framework defines its operations (ui/framework/messagemanager.cpp).
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zeltime.h"

class ZelMempool;

class MessageManager : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool). Nothing counted yet.
  MessageManager() : ZelCore(kOwnerRecorder), nUnreadM(0) {}

  // Recounts (without the restore flag).
  void Refresh();
  // REQUIRES: no transaction. Walks both boxes: removes expired items that
  // may go, stamps unstamped ones, counts unread board messages and moves the
  // next notice time earlier, at most 6 hours ahead (restore: kept as it was).
  void Recount(bool restore);

  // Fields in order.
  ZelTime nextNoticeM;
  int32_t nUnreadM;
};
