// The usage event log in the test's own thread: the ring's bound and its
// almost-full mark, the files opened with a header, divert and revert, a
// revert without diverted files, the stop event and an unknown sub-code.
#include "pvr/recorder/eventlog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/kelupath.h"
#include "pvr/recorder/tests/recorderfixture.h"
#include "testing/kelutest.h"

namespace {

// Writes a header and one "<type>|Ev" line per event into the private log.
struct Recording : EventLogPolicyBase {
  // Counts the calls the log makes to its policy, so the tests can check them beside the file
  // contents.
  explicit Recording(EventLog* log) : logM(log) {}
  void ForcePeriodicLog(int32_t flag) override { forcedM += flag; }
  void WriteHeader(const EvtBufferedEntry& entry) override {
    fprintf(logM->PrivateLog(), "%ld|Ver|%s\n", static_cast<long>(entry.time.Value() / ZelTime::kNsPerSec), "V");
    headersM++;
  }
  void HandleEvent(const EvtBufferedEntry& entry) override {
    // Word 1 is the number given to Post, so each line tells which event it came from. The flush
    // matters because the tests read the file by its path while the log still has it open.
    fprintf(logM->PrivateLog(), "%u|Ev\n", entry.event.Word(1));
    fflush(logM->PrivateLog());
  }
  void Divert() override { divertsM++; }
  void Revert() override { revertsM++; }
  // A plain pointer, since the log already holds the policy; a counted reference back would keep
  // both alive.
  EventLog* logM;
  int32_t forcedM = 0, headersM = 0, divertsM = 0, revertsM = 0;
};

// Post only queues. Nothing reaches a file until a test calls Drain, which makes the order of
// steps exact.
struct EventLogTest : rectest::RecorderVolume {
  ref<EventLog> log;
  Recording* policy = nullptr;
  void SetUp() override {
    RecorderVolume::SetUp();
    mkdir(KeluPath("/var/log").c_str(), 0700);
    log = new (pool) EventLog(nullptr);
    ref<Recording> p = new (pool) Recording(log);
    // Stays valid after the local reference ends because the log keeps the policy.
    policy = p;
    log->SetPolicy(p);
  }
  void TearDown() override {
    log = nullptr;
    RecorderVolume::TearDown();
  }
  void Post(uint16_t type, uint16_t subCode = 0, uint32_t word1 = 0) {
    EvtEvent e = EvtEvent::Make(type, subCode);
    e.SetWord(1, word1);
    log->postEvent(e);
  }
  static std::string File(const char* name, const char* suffix = "") {
    return kelutest::ReadFile(KeluPath(name) + suffix);
  }
  static bool Exists(const char* name, const char* suffix) {
    struct stat st;
    return stat((KeluPath(name) + suffix).c_str(), &st) == 0;
  }
  // Takes only text that ends in a newline; an unfinished last line is left out.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
    return out;
  }
};

TEST_F(EventLogTest, TheRingHoldsTwoHundredAndIsAlmostFullAt152) {
  // The mark turns on with the 152nd event: 151 are not enough.
  for (int32_t i = 0; i < 151; i++) Post(EVT_TICK, 0, static_cast<uint32_t>(i));
  EXPECT_FALSE(log->FBufferAlmostFull());
  Post(EVT_TICK, 0, 151);
  EXPECT_TRUE(log->FBufferAlmostFull());
  for (int32_t i = 152; i < 200; i++) Post(EVT_TICK, 0, static_cast<uint32_t>(i));
  EXPECT_EQ(log->Buffered(), 200);
  // A full ring refuses the newest event and keeps the oldest, so the last line below is 199 and
  // 200 never appears.
  Post(EVT_TICK, 0, 200);  // dropped
  EXPECT_EQ(log->Buffered(), 200);
  log->Drain(log->Buffered());
  std::vector<std::string> lines = Lines(File(kEventLogPrivate));
  // One header and 200 events.
  ASSERT_EQ(lines.size(), 201u);
  EXPECT_NE(lines[0].find("|Ver|V"), std::string::npos);
  EXPECT_EQ(lines[1], "0|Ev");
  EXPECT_EQ(lines[200], "199|Ev");
  // The policy here writes only to the private log.
  EXPECT_EQ(File(kEventLogPublic), "");
}

TEST_F(EventLogTest, DivertThenRevertLeavesTheMainFilesWithWhatCameAfter) {
  // Event 1 goes to the main file. The divert is handled in its turn in the queue, so event 2
  // already goes to the file with the suffix .N.
  Post(EVT_TICK, 0, 1);
  Post(kEvtDataLog, kDataLogDivert);
  Post(EVT_TICK, 0, 2);
  log->Drain(log->Buffered());
  EXPECT_EQ(policy->divertsM, 1);
  EXPECT_EQ(Lines(File(kEventLogPrivate)).size(), 2u);  // header and 1, for the collector
  EXPECT_TRUE(Exists(kEventLogPrivate, ".N"));

  // The revert renames the diverted files over the main ones. The main file then starts with the
  // diverted header and event 2, event 3 is added behind them, and event 1 is gone from it.
  Post(kEvtDataLog, kDataLogRevert);
  Post(EVT_TICK, 0, 3);
  log->Drain(log->Buffered());
  EXPECT_EQ(policy->revertsM, 1);
  EXPECT_EQ(policy->forcedM, 1);
  EXPECT_FALSE(Exists(kEventLogPrivate, ".N"));
  EXPECT_FALSE(Exists(kEventLogPublic, ".N"));
  std::vector<std::string> lines = Lines(File(kEventLogPrivate));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("|Ver|"), std::string::npos);
  EXPECT_EQ(lines[1], "2|Ev");
  EXPECT_EQ(lines[2], "3|Ev");
}

TEST_F(EventLogTest, ARevertWithoutDivertedFilesReopensTheMainOnes) {
  Post(EVT_TICK, 0, 1);
  Post(kEvtDataLog, kDataLogRevert);
  Post(EVT_TICK, 0, 2);
  Post(kEvtDataLog, 5);  // nothing
  Post(EVT_TICK, 0, 3);
  log->Drain(log->Buffered());
  // Errno 2 is ENOENT: there was no .N file to rename. The main files are opened again and
  // continued.
  EXPECT_TRUE(LoggedText("EventLogger: Got errno 2 during rename"));
  EXPECT_EQ(policy->forcedM, 1);
  std::vector<std::string> lines = Lines(File(kEventLogPrivate));
  // The header and events 1, 2 and 3: reopening added no second header and lost nothing.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "1|Ev");
  EXPECT_EQ(lines[3], "3|Ev");
}

TEST_F(EventLogTest, TheStopEventClosesTheFilesAndLeavesTheRest) {
  Post(EVT_TICK, 0, 1);
  Post(EVT_FLUSH);
  Post(EVT_TICK, 0, 2);
  // Drain is told to take three events but ends at the stop event, the second, so one stays in the
  // ring.
  EXPECT_EQ(log->Drain(log->Buffered()), DONE);
  EXPECT_EQ(log->PrivateLog(), nullptr);
  EXPECT_EQ(log->Buffered(), 1);
  EXPECT_EQ(Lines(File(kEventLogPrivate)).size(), 2u);
  log->Drain(log->Buffered());  // reopens, with a new header
  std::vector<std::string> lines = Lines(File(kEventLogPrivate));
  // Header, 1, header, 2: the earlier lines are kept when the file is opened again.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "2|Ev");
  EXPECT_EQ(policy->headersM, 2);
}

}  // namespace
