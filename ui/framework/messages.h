#pragma once
// The messages the interface writes itself: reminders built from resource
// texts (guide data running out, the daily call overdue, phone settings that
// cannot work). MessagePolicy holds the rules; each rule either creates its
// message or retires the notice it made once its condition clears.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "graphics/resourcemanager.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbMessageItem;
class ZelMempool;

// Taken once per run.
struct MessageState {
  ZelTime now;
  ZelTime lastCall;  // the last successful guide-data call; 0 when unset
  ZelTime guideEnd;  // the day after the last day of guide data
  int32_t guideDaysLeft = 0;
  int32_t singleGroup = 0;  // run for one group of phone rules
  int32_t satellite = 0;
  ZelMempool* pool = nullptr;
};

struct MessageRow;
// Fills in a message's variable text; creating: 1 for a message being made,
// 0 for one already stored. 1 when the body changed.
using MessageBodyHandler = int32_t (*)(const MessageState& state, const MessageRow& row, DbMessageItem* message,
                                       int32_t creating);

struct MessageRow {
  int32_t number;  // the message's LocalMessageType
  RmId base;       // subject; +1 sender, +2 body, +3 letters, +4 priority,
                   // +5 lifetime in days, +6 display frequency, +7 showings
  bool (*condition)(const MessageState& state);
  MessageBodyHandler body;
};

// Whole days from the last call to now; 0 when the call is not earlier.
int32_t DaysSinceCall(const MessageState& state);
// The snapshot of now: clock, phone configuration, guide bounds, tuner.
void BuildMessageState(MessageState* state, ZelMempool* pool, int32_t singleGroup);

// "" for 1, "s" otherwise.
const char* Plural(int32_t n);
// The text with each "%d" or "%s" replaced by the next argument in turn and
// "%%" by "%"; placeholders beyond the arguments become empty.
std::string FormatMessageText(const std::string& format, std::initializer_list<std::string> args);

int32_t BodyGuideDaysLeft(const MessageState& state, const MessageRow& row, DbMessageItem* message,
                          int32_t creating);
int32_t BodyDaysSinceCall(const MessageState& state, const MessageRow& row, DbMessageItem* message,
                          int32_t creating);
int32_t BodyCallOverdue(const MessageState& state, const MessageRow& row, DbMessageItem* message, int32_t creating);
int32_t BodyWithFooter(const MessageState& state, const MessageRow& row, DbMessageItem* message, int32_t creating);
int32_t BodyPlain(const MessageState& state, const MessageRow& row, DbMessageItem* message, int32_t creating);
int32_t BodyAndSuffix(const MessageState& state, const MessageRow& row, DbMessageItem* message, int32_t creating);
int32_t BodyAndSuffixWhenCreated(const MessageState& state, const MessageRow& row, DbMessageItem* message,
                                 int32_t creating);

// Same body: 0 and nothing changes. Otherwise the body is replaced, the
// message is unread, undeleted and generated now; a stored message is saved
// in its own retried job. 1.
int32_t SetMessageBody(DbMessageItem* message, const std::string& text);

// Made in pool, in no job: the row's resources, dated now, for letter 'M'
// (the board) or 'P' (a notice).
void CreateMessageFromRow(ref<DbMessageItem>* out, ZelMempool* pool, const MessageState& state,
                          const MessageRow& row, char letter);
// Stores the message in its own retried job. A board message counts as new;
// a notice makes the next check due at once. Failures are logged.
ZelStatus CreateLocalMessage(ZelMempool* pool, DbMessageItem* message);

class MessagePolicyBase : public ZelCore {
 public:
  MessagePolicyBase() : ZelCore(kOwnerRecorder) {}
  ~MessagePolicyBase() override = default;
  // Every rule: the first table may create, the second only retires. 0.
  virtual int32_t UpdateLocalMessages(ZelMempool* pool) = 0;
  // One group of the phone rules, creation allowed.
  virtual void CheckMessageGroup(ZelMempool* pool, int32_t group) = 0;
  // The group of a message event id; -1 for none.
  virtual int32_t GroupForEvent(int32_t event) = 0;
};

class MessagePolicy : public MessagePolicyBase {
 public:
  int32_t UpdateLocalMessages(ZelMempool* pool) override;
  void CheckMessageGroup(ZelMempool* pool, int32_t group) override;
  int32_t GroupForEvent(int32_t event) override;
  int32_t CheckAllMessages(ZelMempool* pool) { return UpdateLocalMessages(pool); }

  static const MessageRow* StandardRows(int32_t* count);
  static const MessageRow* LocalRows(int32_t* count);
};

// Whether the rule of a message kind holds now (false for a kind no rule has).
bool MessageKindHolds(int32_t kind, const MessageState& state);
