// The master control server: its state machine driven message by message
// and tick by tick (McpServerCore), the dump lines read from a test-bound
// "/dev/log", and the real mcp under keluapp with the real switcher and a
// client process whose action gets triggered.
#include "events/mcpserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events/evtswitcher.h"
#include "events/mcpmessage.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "testing/kelutest.h"

namespace {

using logtest::Body;
using logtest::BoundSocket;

constexpr uint64_t kSecond = 1000000000ull;  // time-base ticks are nanoseconds

// Drives the core without pipe graph or process: messages go in by direct call, replies come back
// through Capture, and time is the number passed to Tick. Seconds and whole days therefore pass
// without waiting.
class McpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("mcpserver", 1 << 22, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
    ZelLogToStdout(0);
    // Built in memory taken from the pool, so TearDown has to run the destructor and free the
    // block itself before the pool goes.
    core = new (pool->Alloc(sizeof(McpServerCore), kOwnerMcp)) McpServerCore(pool, &Capture, this);
    now = ZelReadTimeBase();
  }
  void TearDown() override {
    core->~McpServerCore();
    pool->Free(core);
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }
  // A static function with the fixture as its context pointer, since the core takes a plain
  // callback. Replies arrive while HandleMessage or Tick is still running, so they are complete
  // when it returns.
  static void Capture(void* self, const McpMessage& m) { static_cast<McpServerTest*>(self)->replies.push_back(m); }

  void Send(const McpMessage& m) { core->HandleMessage(m); }
  void Tick() {
    // Moves the test's clock by one second, which is one step of every count-down.
    now += kSecond;
    core->Tick(now);
  }
  uint8_t RegisterClient(const char* name) {
    // Throws away earlier replies, so that the answer is the single one expected. A test that
    // still needs those replies has to read them first.
    replies.clear();
    Send(McpMessage::RegisterClient(name));
    // Answers 0 when no confirmation came; ids start at 1, so 0 cannot be mistaken for one.
    return replies.size() == 1 && replies[0].SubCode() == MCP_CLIENT_REGISTERED ? replies[0].ClientId() : 0;
  }
  // An action with its policy and period, reported "Enabled".
  void AddAction(uint8_t c, uint8_t a, int32_t policy, int32_t period) {
    // Policy and period are in place before the action is reported Enabled, as a real client would
    // do it. The confirmation of the registration stays in `replies`, so tests that count replies
    // clear them afterwards.
    Send(McpMessage::Make(MCP_REGISTER_ACTION, c, a));
    Send(McpMessage::SetField(c, a, kMcpAttrPolicy, static_cast<uint32_t>(policy)));
    Send(McpMessage::SetField(c, a, kMcpAttrPeriod, static_cast<uint32_t>(period)));
    Send(McpMessage::SetState(c, a, kMcpEnabled));
  }
  void State(uint8_t c, uint8_t a, int32_t state) { Send(McpMessage::SetState(c, a, state)); }
  // The (client, action) pairs of the sub-code's replies since the last call.
  std::vector<std::pair<int, int>> Took(uint16_t subcode) {
    // Clears all replies, including those with other sub-codes. A test that wants two kinds from
    // the same tick must go through `replies` itself.
    std::vector<std::pair<int, int>> out;
    for (auto& m : replies)
      if (m.SubCode() == subcode) out.push_back({m.ClientId(), m.ActionId()});
    replies.clear();
    return out;
  }
  // Ticks n times; answers at which tick (1-based) each trigger came.
  std::vector<int> TicksWithTrigger(int n) {
    std::vector<int> at;
    for (int i = 1; i <= n; i++) {
      // Cleared before each tick, so a trigger is credited to the tick that caused it. Two
      // triggers in one tick give that number twice.
      replies.clear();
      Tick();
      for (auto& m : replies)
        if (m.SubCode() == MCP_TRIGGER) at.push_back(i);
    }
    replies.clear();
    return at;
  }

  ZelMempool* pool = nullptr;
  McpServerCore* core = nullptr;
  uint64_t now = 0;
  std::vector<McpMessage> replies;
};

using Pairs = std::vector<std::pair<int, int>>;

TEST_F(McpServerTest, RegistersClientsAndActions) {
  EXPECT_EQ(1, RegisterClient("Scheduler"));
  EXPECT_EQ(2, RegisterClient("ABCDEFGHIJKLMNOPQRSTUV"));
  ASSERT_NE(nullptr, core->FindClient(2));
  // A name of 22 characters, the longest the messages carry, is kept whole.
  EXPECT_STREQ("ABCDEFGHIJKLMNOPQRSTUV", core->FindClient(2)->aNameM);

  BoundSocket log("/dev/log");
  Send(McpMessage::Make(MCP_REGISTER_ACTION, 1, 4));
  EXPECT_EQ((Pairs{{1, 4}}), Took(MCP_ACTION_REGISTERED));
  Send(McpMessage::Make(MCP_REGISTER_ACTION, 1, 4));
  // Took has emptied the list, so this shows that a duplicate registration is logged but gets no
  // confirmation.
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ("Client 1 already has action 4. Ignoring duplicate register", Body(log.Next()));

  Send(McpMessage::Make(MCP_UNREGISTER_ACTION, 1, 4));
  // The server answers an unregistration at once and has dropped the record by then; a second
  // request finds nothing and is just logged.
  EXPECT_EQ((Pairs{{1, 4}}), Took(MCP_UNREGISTER_COMPLETE));
  EXPECT_EQ(nullptr, core->FindAction(1, 4));
  Send(McpMessage::Make(MCP_UNREGISTER_ACTION, 1, 4));
  EXPECT_EQ("Unregister for unknown action (1:4)", Body(log.Next()));

  // The client still has an action when it is deleted; its record goes all the same, without an
  // unregistration first.
  Send(McpMessage::Make(MCP_REGISTER_ACTION, 2, 1));
  Send(McpMessage::Make(MCP_DELETE_CLIENT, 2, 0));
  EXPECT_EQ(nullptr, core->FindClient(2));
  EXPECT_EQ(1, core->ClientCount());
}

TEST_F(McpServerTest, MessagesNamingUnknownClientsOrActionsAreLoggedAndDropped) {
  uint8_t c = RegisterClient("Scheduler");
  replies.clear();
  BoundSocket log("/dev/log");
  struct Case {
    McpMessage message;
    const char* text;
  };
  // Client 9 and action 7 do not exist. The known client is the first one registered, so its id is
  // 1, the number written out in the expected texts. The last two rows use sub-codes the server
  // has no handler for, and the message shows the event type 42 before them.
  const Case cases[] = {
      {McpMessage::Make(MCP_DELETE_CLIENT, 9, 0), "Unknown client unregister client ID 9"},
      {McpMessage::Make(MCP_REGISTER_ACTION, 9, 1), "HandleRegisterAction Unknown client 9 registering action"},
      {McpMessage::Make(MCP_UNREGISTER_ACTION, 9, 1), "Unregister for unknown client 9"},
      {McpMessage::SetField(9, 1, 9, 2), "Unknown client during SetField (c=9,a=1)"},
      {McpMessage::UnsetField(9, 1, 9), "Unknown client during UnsetField (c=9,a=1)"},
      {McpMessage::UnsetField(c, 7, 9), "Unknown action during UnsetField (c=1,a=7)"},
      {McpMessage::SetState(9, 1, 2), "SetState for unknown client 9"},
      {McpMessage::SetState(c, 7, 2), "SetState for unknown action (1:7)"},
      {McpMessage::Make(20, c, 1), "McpServer unknown event: 42 20"},
      {McpMessage::Make(0, c, 1), "McpServer unknown event: 42 0"},
  };
  for (const Case& k : cases) {
    Send(k.message);
    EXPECT_EQ(k.text, Body(log.Next())) << k.text;
  }
  // SET_FIELD for an unknown action of a known client: nothing at all.
  Send(McpMessage::SetField(c, 7, 9, 2));
  EXPECT_TRUE(log.Drain(100).empty());
  // Covers the whole table above as well: none of these messages was answered.
  EXPECT_TRUE(replies.empty());
}

TEST_F(McpServerTest, ClientIdsRunOutWithARefusalNotAnAssertion) {
  // All 255 clients share one name and still get different ids, so the server does not tell
  // clients apart by name.
  for (int i = 1; i <= 255; i++) ASSERT_EQ(i, RegisterClient("c")) << i;
  BoundSocket log("/dev/log");
  // The helper returns 0 because no reply came at all: the refused client learns nothing, and the
  // log line is the sole trace.
  EXPECT_EQ(0, RegisterClient("late"));
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ("No client id left, refusing client late", Body(log.Next()));
  EXPECT_EQ(255, core->ClientCount());
  // A freed id is found again by the wrapping search.
  Send(McpMessage::Make(MCP_DELETE_CLIENT, 7, 0));
  EXPECT_EQ(7, RegisterClient("again"));
}

TEST_F(McpServerTest, SetFieldIndexesOutsideOneToSixteenChangeNothing) {
  uint8_t c = RegisterClient("Scheduler");
  AddAction(c, 1, kMcpCountdown, 5);
  McpAction* a = core->FindAction(c, 1);
  // One below the range, one above it and a negative one. A value of 99 written to a wrong slot
  // would show up in the loop below as a slot that is set.
  for (int32_t index : {0, 17, -1}) Send(McpMessage::SetField(c, 1, index, 99));
  for (int32_t i = 1; i <= 16; i++)
    EXPECT_EQ(i == kMcpAttrPolicy || i == kMcpAttrPeriod, a->Attr(i).set) << i;
  // Brings the count from 5 down to 3, so the new period below arrives in the middle of a
  // count-down.
  TicksWithTrigger(2);
  EXPECT_EQ(3, a->nCountdownM);
  // The two halves differ on purpose. The count-down restarts from the low 32 bits, 8, while the
  // slot keeps all 64 bits.
  Send(McpMessage::SetField(c, 1, kMcpAttrPeriod, 0x0000000700000008ull));
  EXPECT_EQ(8, a->nCountdownM);
  EXPECT_EQ(0x0000000700000008ull, a->Attr(kMcpAttrPeriod).value);
  // A value received from the client is not marked as a change; that mark is for values still to
  // be sent.
  EXPECT_EQ(0, a->Attr(kMcpAttrPeriod).changed);
  // Unsetting clears the value along with the flag, so no old period is left behind.
  Send(McpMessage::UnsetField(c, 1, kMcpAttrPeriod));
  EXPECT_EQ(0, a->Attr(kMcpAttrPeriod).set);
  EXPECT_EQ(0u, a->Attr(kMcpAttrPeriod).value);
}

TEST_F(McpServerTest, CountdownFiresOnTheFifthTickAndWaitsForItsClient) {
  uint8_t c = RegisterClient("Scheduler");
  AddAction(c, 1, kMcpCountdown, 5);
  // Without the pending mark a second trigger would come at tick 10. It does not, because the
  // client has not reported since the first.
  EXPECT_EQ(std::vector<int>{5}, TicksWithTrigger(10));
  EXPECT_TRUE(core->FindAction(c, 1)->bPendingTriggerM);
  // The client runs it and reports idle again: the countdown restarts.
  State(c, 1, kMcpRunning);
  EXPECT_TRUE(TicksWithTrigger(3).empty());
  // The count starts again from the full period, not from where it stood: the next trigger is five
  // ticks after this report.
  State(c, 1, kMcpEnabled);
  EXPECT_EQ(std::vector<int>{5}, TicksWithTrigger(7));
}

TEST_F(McpServerTest, RepeatcountFiresEveryPeriodWithoutAnswers) {
  uint8_t c = RegisterClient("Guide");
  AddAction(c, 1, kMcpRepeatcount, 2);
  // No state is reported between the triggers. Unlike Countdown, this policy does not wait for the
  // client, so a slow client can be triggered again before it has finished.
  EXPECT_EQ((std::vector<int>{2, 4, 6, 8}), TicksWithTrigger(8));
}

TEST_F(McpServerTest, SerializedActionsRunOneAtATimeMostOverdueFirst) {
  uint8_t c = RegisterClient("Db");
  AddAction(c, 1, kMcpSerialized, 10);
  // A period of 0 makes action 2 due at the very first tick, while action 1 still has most of its
  // 10 ticks to go.
  AddAction(c, 2, kMcpSerialized, 0);
  replies.clear();
  Tick();
  EXPECT_EQ((Pairs{{c, 2}}), Took(MCP_TRIGGER));
  State(c, 2, kMcpRunning);
  // Action 1 becomes due at tick 10 but waits while action 2 runs.
  EXPECT_TRUE(TicksWithTrigger(12).empty());
  // The count goes on below zero while the action is held back. How far it has fallen says how
  // overdue an action is, which decides between several that are due.
  EXPECT_LT(core->FindAction(c, 1)->nCountdownM, 0);
  // Disabled both ends the run, which frees the turn, and keeps action 2 from competing with
  // action 1 at the next tick.
  State(c, 2, kMcpDisabled);
  Tick();
  EXPECT_EQ((Pairs{{c, 1}}), Took(MCP_TRIGGER));
  // Pending: not triggered again until the client reports.
  EXPECT_TRUE(TicksWithTrigger(3).empty());
}

TEST_F(McpServerTest, SerializedTieGoesToTheLastMetInTheTableWalk) {
  uint8_t c = RegisterClient("Db");
  AddAction(c, 1, kMcpSerialized, 0);
  AddAction(c, 2, kMcpSerialized, 0);
  // The walk order is the table's; the tie goes to the last action met.
  int last = 0;
  McpClientRecord* client = core->FindClient(c);
  // Walks the same table the core walks, and nothing is added or removed before the tick, so both
  // meet the actions in the same order. The expected id is found this way because the order
  // depends on the hash and not on the ids.
  for (ZelHashIterator it(&client->actionsM); it.IsValid(); it.Next())
    last = reinterpret_cast<McpActionTable::Pair*>(it.Current())->value->ActionId();
  replies.clear();
  Tick();
  EXPECT_EQ((Pairs{{c, last}}), Took(MCP_TRIGGER));
}

TEST_F(McpServerTest, PreemptiveRunHoldsSerializedBackAndUnpausesAfter) {
  uint8_t c = RegisterClient("Db");
  uint8_t p = RegisterClient("Recorder");
  AddAction(c, 1, kMcpSerialized, 0);
  AddAction(c, 2, kMcpSerialized, 0);
  // With a period of 100 this action does not come due within the few ticks of the test; what
  // matters is the Running state reported for it.
  AddAction(p, 1, kMcpPreemptive, 100);
  // Action 2 stands for one that was stopped in the middle of its run, action 1 for one that is
  // due but not started.
  State(c, 2, kMcpPaused);
  State(p, 1, kMcpRunning);
  replies.clear();
  for (int i = 0; i < 3; i++) Tick();
  EXPECT_TRUE(Took(MCP_TRIGGER).empty());
  EXPECT_TRUE(replies.empty());
  // The end of the preemptive run changes nothing by itself; the next tick sends both the unpause
  // and the trigger.
  State(p, 1, kMcpEnabled);
  Tick();
  // Sorted by hand because both sub-codes come from one tick and Took would drop the second kind.
  Pairs unpaused, triggered;
  for (auto& m : replies) {
    if (m.SubCode() == MCP_UNPAUSE) unpaused.push_back({m.ClientId(), m.ActionId()});
    if (m.SubCode() == MCP_TRIGGER) triggered.push_back({m.ClientId(), m.ActionId()});
  }
  EXPECT_EQ((Pairs{{c, 2}}), unpaused);
  EXPECT_EQ((Pairs{{c, 1}}), triggered);
}

// --- dumps ---

// 1 when `block` stands in `lines` as consecutive lines.
bool HasBlock(const std::vector<std::string>& lines, const std::vector<std::string>& block) {
  // Written as a sum so that a block longer than `lines` ends the loop at once; the difference of
  // the two sizes would wrap round to a huge number.
  for (size_t i = 0; i + block.size() <= lines.size(); i++) {
    size_t k = 0;
    while (k < block.size() && lines[i + k] == block[k]) k++;
    if (k == block.size()) return true;
  }
  return false;
}

TEST_F(McpServerTest, DumpOnRequestWritesTheTablesAtTheNextTick) {
  uint8_t c = RegisterClient("Scheduler");
  AddAction(c, 1, kMcpCountdown, 5);
  uint64_t name0 = 0, name1 = 0;
  const char* text = "GarbageCollector";
  // Runs from the last letter to the first, so the first letter ends in the lowest byte, as the
  // client packs a name: the 'G' of "GarbageC" becomes the low byte of name0.
  for (int i = 7; i >= 0; i--) {
    name0 = name0 << 8 | static_cast<uint8_t>(text[i]);
    name1 = name1 << 8 | static_cast<uint8_t>(text[8 + i]);
  }
  Send(McpMessage::SetField(c, 1, kMcpAttrName0, name0));
  Send(McpMessage::SetField(c, 1, kMcpAttrName1, name1));
  // Times are in nanoseconds and printed cut, not rounded: 500,000,000 gives "500 msec",
  // 2,500,000,000 gives "2 sec", and the average of 3,000,000,000 over 2 hits, one and a half
  // seconds, gives "1 sec".
  Send(McpMessage::SetField(c, 1, kMcpAttrHits, 2));
  Send(McpMessage::SetField(c, 1, kMcpAttrTotalTime, 3000000000ull));
  Send(McpMessage::SetField(c, 1, kMcpAttrMinTime, 500000000ull));
  Send(McpMessage::SetField(c, 1, kMcpAttrMaxTime, 2500000000ull));
  // Registered and nothing more, so it shows what the dump prints for an action without name,
  // policy, times or reported state.
  Send(McpMessage::Make(MCP_REGISTER_ACTION, c, 2));
  RegisterClient("");

  BoundSocket log("/dev/log");
  Send(McpMessage::Make(MCP_DUMP, 0, 0));
  // The request is just noted; the tables are written from Tick, so nothing may appear yet.
  EXPECT_TRUE(log.Drain(100).empty());
  for (int i = 0; i < 5; i++) Tick();  // the fifth tick also triggers action 1
  std::vector<std::string> lines;
  for (const std::string& r : log.Drain(200)) lines.push_back(Body(r));

  McpClientRecord* unnamed = core->FindClient(2);
  char unnamedLine[64];
  // A client that registered without a name is listed under the low 32 bits of its record's
  // address; the format prints the "0x" twice.
  snprintf(unnamedLine, sizeof unnamedLine, "2 0x%#x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(unnamed)));
  // Clients and actions come in hash-table order; each block is whole. The
  // dump comes at the first tick, before that tick's count-down.
  EXPECT_EQ(10u, lines.size());
  EXPECT_TRUE(HasBlock(lines, {"1 Scheduler"}));
  EXPECT_TRUE(HasBlock(lines, {"    1:1 GarbageCollector", "        2 hits, 500 msec min, 1 sec ave, 2 sec max",
                               "        Countdown, 5 of 5 tics, Enabled.  "}));
  EXPECT_TRUE(HasBlock(lines, {"    1:2 NameNotSet", "        0 hits, 0 usec min, 0 usec ave, 0 usec max",
                               "        unknown, 0 of 0 tics, Disconnected.  "}));
  EXPECT_TRUE(HasBlock(lines, {unnamedLine, " "}));
  EXPECT_EQ(" ", lines.back());

  // Pending trigger shows in the marks and the flags.
  Send(McpMessage::Make(MCP_DUMP, 0, 0));
  // The sixth tick. Action 1 was triggered on the fifth and has not been answered, so its count
  // stands at 0 and does not go on falling.
  Tick();
  lines.clear();
  for (const std::string& r : log.Drain(200)) lines.push_back(Body(r));
  EXPECT_TRUE(HasBlock(lines, {"    1:1 *** GarbageCollector", "        2 hits, 500 msec min, 1 sec ave, 2 sec max",
                               "        Countdown, 0 of 5 tics, Enabled. pending trigger "}));
}

TEST_F(McpServerTest, TablesAreWrittenOnceADayWithoutARequest) {
  RegisterClient("Scheduler");
  BoundSocket log("/dev/log");
  // Short of the 86,400 seconds of a day. The calls go straight to the core with a time of their
  // own and leave `now` where it was.
  core->Tick(now + 86000 * kSecond);
  EXPECT_TRUE(log.Drain(100).empty());
  // The half second is a margin, since the core was made at a slightly different moment than `now`
  // was read.
  core->Tick(now + 86400 * kSecond + kSecond / 2);
  std::vector<std::string> lines;
  for (const std::string& r : log.Drain(200)) lines.push_back(Body(r));
  EXPECT_EQ((std::vector<std::string>{"1 Scheduler", " "}), lines);
  // A second and a half after the daily dump: the day counts anew from that dump, so nothing is
  // written.
  core->Tick(now + 86402 * kSecond);
  EXPECT_TRUE(log.Drain(100).empty());
}

TEST_F(McpServerTest, DumpTakesAnyHitsAndTotalAClientSends) {
  uint8_t c = RegisterClient("Scheduler");
  AddAction(c, 1, kMcpCountdown, 5);
  // -1 hits and the lowest total: the one average that overflows.
  Send(McpMessage::SetField(c, 1, kMcpAttrHits, 0xffffffffull));
  Send(McpMessage::SetField(c, 1, kMcpAttrTotalTime, 0x8000000000000000ull));
  BoundSocket log("/dev/log");
  Send(McpMessage::Make(MCP_DUMP, 0, 0));
  Tick();
  std::vector<std::string> lines;
  for (const std::string& r : log.Drain(200)) lines.push_back(Body(r));
  // The client's line, three for the action and the closing blank one: the dump got through to its
  // end. The average is left unchecked and just the hits are compared.
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ(0u, lines[2].find("        -1 hits, ")) << lines[2];
}

// --- the real mcp with the real switcher ---

class McpEndToEndTest : public ::testing::Test {
 protected:
  // Set before the first fork, so that every program started here inherits it.
  void SetUp() override { setenv("ZEL_RTPRI", "none", 1); }
  void TearDown() override {
    // Last started first; each program leads its own process group.
    for (auto it = pids.rbegin(); it != pids.rend(); ++it) {
      // First the whole group, which catches whatever the program has started itself, then the
      // process alone in case it had not yet moved into its own group. The wait leaves no zombie
      // behind.
      kill(-*it, SIGKILL);
      kill(*it, SIGKILL);
      waitpid(*it, nullptr, 0);
    }
    for (int fd : fds) close(fd);
  }
  // Runs `child` in a new process that leads its own group. With `out` given, the child's standard
  // output goes to a pipe whose read end is stored there. TearDown ends the process and closes the
  // pipe, so callers need not.
  pid_t Fork(const std::function<void()>& child, int* out = nullptr) {
    int p[2] = {-1, -1};
    if (out) {
      EXPECT_EQ(0, pipe(p));
    }
    // Text still in the buffers would be copied by the fork and could be printed twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      if (out) {
        // After the copy to descriptor 1 both originals are closed, so the pipe ends when the
        // program's own output does.
        dup2(p[1], 1);
        close(p[0]);
        close(p[1]);
      }
      child();
      // Reached when the child function returns, for instance after a failed execl. It leaves
      // without running the rest of the tests in the copy.
      _exit(127);
    }
    pids.push_back(pid);
    if (out) {
      // The parent has to give up its write end, or reading would not see the end of the output
      // after the child has gone.
      close(p[1]);
      *out = p[0];
      fds.push_back(p[0]);
    }
    return pid;
  }
  // Reads the child's output until it holds `text`, its end, or `ms` pass.
  bool ReadUntil(int fd, std::string* got, const std::string& text, int ms = kelutest::kPatienceMs) {
    // `got` is kept by the caller and added to, so text read while waiting for one line is still
    // there when the next is looked for.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got->find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p = {fd, POLLIN, 0};
      // Waits in steps of 50 ms, so the deadline is checked even when the child stays silent.
      if (poll(&p, 1, 50) != 1) continue;
      char buf[512];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got->append(buf, static_cast<size_t>(n));
    }
    return got->find(text) != std::string::npos;
  }

  std::vector<pid_t> pids;
  std::vector<int> fds;
};

// Reads the log socket all along: a sender whose datagrams nobody reads
// blocks once the socket's queue is full, and the switcher with it. The
// reading is a process of its own: a thread allocating beside the test's
// forks can leave a child stuck on the allocator's lock.
class LogCollector {
 public:
  LogCollector() : sink_("/dev/log"), pump_(sink_.fd()) {}
  // 1 when a record of `ident` with text `body` came (another process's
  // record may come after what the test saw of it).
  bool Saw(const std::string& ident, const std::string& body) {
    // Keeps every record it reads: one that came while another was being looked for can still be
    // found by a later call.
    return kelutest::Eventually([&] {
      for (std::string r = pump_.Next(10); !r.empty(); r = pump_.Next(0)) records_.push_back(r);
      for (const std::string& r : records_)
        if (Body(r) == body && r.find(" " + ident + "[") != std::string::npos) return true;
      return false;
    });
  }

 private:
  // Must stay before pump_, which is made from its descriptor; members are built in the order
  // declared.
  BoundSocket sink_;
  logtest::DatagramPump pump_;
  std::vector<std::string> records_;
};

TEST_F(McpEndToEndTest, DaemonActionIsTriggeredThroughTheSwitcher) {
  // Made before the first program starts, so that no early record is missed and no sender waits
  // for a reader.
  LogCollector log;
  // The socket file is there before it listens: the switcher says when its
  // start is over.
  int ready[2];
  ASSERT_EQ(0, pipe2(ready, O_CLOEXEC));
  pid_t switcher = Fork([ready] {
    close(ready[0]);
    // The group id is the switcher's process id, the number that ends the socket path checked
    // below.
    ZelThread::SetCurrentGroupId(getpid());
    ZelMempool* pool = nullptr;
    if (ZelMempool::CreatePrivate("switcher", 0x100000, nullptr, &pool) != kZelOk) _exit(20);
    ZelThread::SetCurrentPool(pool);
    ref<EvtSwitcher> s = new (pool) EvtSwitcher(pool, 0);
    if (s->Start() != 0) _exit(21);
    // Written once Start has succeeded; until then the test starts nothing that needs the
    // switcher.
    if (write(ready[1], "r", 1) != 1) _exit(22);
    close(ready[1]);
    s->Loop();
  });
  // With the parent's write end closed, a switcher that dies early ends the pipe: poll returns,
  // read gives 0 bytes, and the test fails at once instead of after the full wait.
  close(ready[1]);
  pollfd readyPoll = {ready[0], POLLIN, 0};
  char readyByte = 0;
  bool started = poll(&readyPoll, 1, kelutest::kPatienceMs) == 1 && read(ready[0], &readyByte, 1) == 1;
  close(ready[0]);
  ASSERT_TRUE(started) << "the switcher did not start";
  std::string socketPath = KeluTmpDir() + "/S_EventSwitcherSocket" + std::to_string(switcher);
  ASSERT_EQ(0, access(socketPath.c_str(), F_OK)) << socketPath;

  std::string tvbin = KeluPath("/tvbin");
  KeluMakeDirs(tvbin);
  std::string mcp = tvbin + "/mcp";
  // Master control is the keluapp program started under the name mcp, through a link and with that
  // name as its first argument.
  ASSERT_EQ(0, symlink(kelutest::Program("keluapp").c_str(), mcp.c_str()));
  int mcpOut = -1;
  Fork([&] { execl(mcp.c_str(), "mcp", static_cast<char*>(nullptr)); }, &mcpOut);
  std::string mcpText;
  // The probe is started after this line, since a registration sent before master control listens
  // is lost and would have to go again.
  ASSERT_TRUE(ReadUntil(mcpOut, &mcpText, "MCP startup complete\n")) << mcpText;

  std::string probe = kelutest::Program("mcpclient_probe");
  int probeOut = -1;
  pid_t client = Fork([&] { execl(probe.c_str(), "mcpclient_probe", static_cast<char*>(nullptr)); }, &probeOut);
  std::string probeText;
  EXPECT_TRUE(ReadUntil(probeOut, &probeText, "disconnected")) << probeText;
  int status = -1;
  // Asks without blocking, so a probe that hangs fails the test instead of stopping it.
  EXPECT_TRUE(kelutest::Eventually([&] { return waitpid(client, &status, WNOHANG) == client; }));
  // The process has been waited for, and its number may be given to another one; TearDown must not
  // kill it.
  pids.erase(std::find(pids.begin(), pids.end(), client));
  // An unbuffered printf may write its line in pieces: read to the end.
  ReadUntil(probeOut, &probeText, std::string(1, '\0'), 2000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The three lines must follow each other directly: both ids are the first ones given out, and
  // the trigger came back through switcher and server.
  EXPECT_NE(std::string::npos, probeText.find("registered 1\naction 1\ntriggered\n")) << probeText;
  // The 0 is the number of actions left, so the server answered the unregistration before the
  // client went.
  EXPECT_NE(std::string::npos, probeText.find("disconnected 0\n")) << probeText;

  EXPECT_TRUE(log.Saw("MCPserver", "MCP startup complete"));
}

}  // namespace
