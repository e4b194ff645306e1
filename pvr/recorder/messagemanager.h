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

  // Runs the policy's rules (when one is set), then recounts.
  void Refresh();
  // REQUIRES: no transaction. Walks both boxes: removes expired items that
  // may go, stamps unstamped ones, counts unread board messages and moves the
  // next notice time earlier, at most 6 hours ahead (restore: kept as it was).
  void Recount(bool restore);

  // The interface's side (ui/framework/messages.cpp). An event id's group of
  // phone rules, then a recount; an id without a group is logged.
  void ProcessMessages(int32_t event);
  // When a check is due: every rule, a recount keeping the next check time,
  // then whether a notice waits to be shown before the main menu.
  int32_t FMessagesBeforeMenu();
  bool FCheckDue() const;
  void SetNextCheckTime(const ZelTime& time) { nextNoticeM = time; }
  void AddNewMessages(int32_t n) { nUnreadM += n; }
  void RemoveNewMessages(int32_t n) { nUnreadM = n >= nUnreadM ? 0 : nUnreadM - n; }
  int32_t GetNewMessageCount() const { return nUnreadM; }
  // The interface's MessagePolicy (a MessagePolicyBase), or null.
  void SetPolicy(ZelCore* policy) { policyM = policy; }

  // Fields in order.
  ZelTime nextNoticeM;
  int32_t nUnreadM;
  ref<ZelCore> policyM;
};
