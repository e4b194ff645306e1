// The channels of the setup brought in line with changed headend lineups,
// the viewer's message about it, and the request for guided setup when a
// lineup is gone.
#include "comm/lineupupdate.h"

#include <memory>
#include <string>
#include <vector>

#include "comm/callstatusreporter.h"
#include "comm/commglobals.h"
#include "comm/tests/commtest.h"
#include "db/config/dbsetuplineups.h"
#include "db/config/tests/lineupsdb.h"
#include "db/schema/dbmessageitem.h"
#include "db/schema/dbsignalsource.h"
#include "mfs/nmscan.h"

namespace {

using lineupstest::Row;

// The parts of a stored message copied out as plain values, so they stay usable after the job that
// read them has ended. lifeDays is the expiration date minus the generation date, which keeps the
// expected value independent of the day the test runs.
struct Message {
  std::string board, subject, body, from;
  int32_t fromId, priority, wrvn, lifeDays;
};

// The log collector is made before CommGlobals starts and dropped after it is destroyed, so it
// also covers what is logged while the globals come up and go down. Each test then follows one
// path: Source builds the old state, Repoint swaps the headend, DoUpdates reconciles the two, and
// Messages shows what the viewer was told.
struct LineupUpdateTest : lineupstest::LineupsTest {
  void SetUp() override {
    LineupsTest::SetUp();
    logs = std::make_unique<commtest::LogCollector>();
    ASSERT_EQ(CommGlobals::Init(pool), 0);
    CommGlobals::SetReporter(ref<CallStatusReporter>(new (pool) CallStatusReporter(nullptr)));
  }
  void TearDown() override {
    CommGlobals::Destroy();
    logs.reset();
    LineupsTest::TearDown();
  }

  // The setup's only source, a cable source on the headend with the types.
  static void Source(DbObjId headend, std::vector<int32_t> types) {
    // A failed ASSERT leaves only this helper and not the calling test, which goes on with
    // whatever state was reached.
    ASSERT_EQ(InJob([&]() -> ZelStatus {
                ref<DbSignalSource> source;
                ref<DbHeadend> h;
                ZelStatus s = GetSignalSourceNoRetry(0, &source);
                if (!s) s = DbHeadend::Fetch(headend, &h);
                if (s) return s;
                source->SetHeadend(h.get());
                source->SetSignalType(2);
                // Types are appended one by one, so the list is emptied first; otherwise a type
                // already on the source would be compared as well.
                source->ClearLineupType();
                for (int32_t t : types) source->AddLineupType(t);
                return DbJobSaveObject(source.get());
              }),
              0);
    ASSERT_EQ(GetNumSignalSources(pool), 1);
    // Fills the setup's channels from the chosen lineups. It has to follow the job above, which
    // saves the source with its headend and types.
    ASSERT_EQ(AddHeadendLineups(pool, 0, 0), 0);
  }

  // Points source 0 at another headend (the guide's new data).
  static void Repoint(DbObjId headend) {
    // Only the headend reference changes. The lineup types stay, and AddHeadendLineups is
    // deliberately not called, so the setup still holds the old headend's channels and DoUpdates
    // has a difference to find.
    ASSERT_EQ(InJob([&]() -> ZelStatus {
                ref<DbSignalSource> source;
                ref<DbHeadend> h;
                ZelStatus s = GetSignalSourceNoRetry(0, &source);
                if (!s) s = DbHeadend::Fetch(headend, &h);
                if (s) return s;
                source->SetHeadend(h.get());
                return DbJobSaveObject(source.get());
              }),
              0);
  }

  // Every message on both boards, board by board.
  static std::vector<Message> Messages() {
    std::vector<Message> out;
    for (const char* board : {"/MessageItem/PreKeluCentral", "/MessageItem/MessageBoard"}) {
      // The names are collected first and the scan is finished before the first item is fetched,
      // so no scan is open while the jobs run.
      std::vector<std::string> names;
      for (NmScanNoTrans scan(pool, board, nullptr, nullptr); scan.FValid(); scan.Next())
        names.push_back(scan.GetName());
      for (const std::string& name : names) {
        EXPECT_EQ(InJob([&]() -> ZelStatus {
                    ref<DbMessageItem> item;
                    ZelStatus s = DbMessageItem::FetchByPath((std::string(board) + "/" + name).c_str(), &item);
                    if (s) return s;
                    ref<ZelString> subject, body, from;
                    item->GetSubject(&subject);
                    item->GetBody(&body);
                    item->GetFrom(&from);
                    // Utf8() points into strings held by references local to this job; the
                    // std::string members of Message take copies before those references go.
                    out.push_back({board, subject->Utf8(), body->Utf8(), from->Utf8(), item->GetFromId(),
                                   item->GetPriority(), item->GetWrvnCountRemaining(),
                                   item->GetExpirationDate() - item->GetDateGenerated()});
                    return s;
                  }),
                  0);
      }
    }
    return out;
  }

  std::unique_ptr<commtest::LogCollector> logs;
};

TEST_F(LineupUpdateTest, MovesDeletesAndAddsAndTellsTheViewer) {
  DbObjId kaaa = Station(-1, "T1", "KAAA"), kbbb = Station(-1, "T2", "KBBB"), kccc = Station(-1, "T3", "KCCC"),
          kddd = Station(-1, "T4", "KDDD"), local = Station(-1, nullptr, "LOCAL"), keee = Station(-1, "T5", "KEEE");
  // One lineup of type 2, written as pairs of channel number and station. Channel 9 carries the
  // station without a guide id, which the new headend leaves out.
  DbObjId before = Headend("Cable", {{2, {{2, kaaa}, {4, kbbb}, {7, kccc}, {9, local}}}});
  Source(before, {2});
  ASSERT_EQ(Channels(0).size(), 4u);

  // KBBB moves from 4 to 40, KCCC leaves, KDDD and KEEE come; the station
  // without a guide id stays though no lineup has it.
  DbObjId after = Headend("Cable", {{2, {{2, kaaa}, {40, kbbb}, {12, keee}, {5, kddd}}}});
  Repoint(after);
  ref<LineupUpdate> update = new (pool) LineupUpdate(pool);
  ASSERT_EQ(update->DoUpdates(), 0);

  std::vector<DbObjId> stations;
  std::vector<Row> rows = Channels(0, &stations);
  // Kept channels hold their places: KBBB is still second, now as 40, and 9 moves up to third once
  // 7 is gone. New channels follow in the order of the new lineup, 12 before 5, and not by number.
  // The last two values stay 1 for kept channels and are 0 for added ones.
  EXPECT_EQ(rows, (std::vector<Row>{{2, 1, 1}, {40, 1, 1}, {9, 1, 1}, {12, 0, 0}, {5, 0, 0}}));
  ASSERT_EQ(stations.size(), 5u);
  // The stations run parallel to the rows, so index 3 is channel 12 and index 4 is channel 5. This
  // ties each new number to its own station.
  EXPECT_TRUE(stations[3] == keee);
  EXPECT_TRUE(stations[4] == kddd);

  std::vector<Message> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  const Message& m = messages[0];
  EXPECT_EQ(m.board, "/MessageItem/MessageBoard");
  // Without a resource file each text reads as its number.
  EXPECT_EQ(m.subject, "0x00310013");
  // Each list in byte order of its lines: "   5" before "  12".
  EXPECT_EQ(m.body,
            "0x00310011"
            "0x00310014   5 KDDD\n  12 KEEE\n"
            "0x00310015   7 KCCC\n"
            "0x00310016From    4 to   40 KBBB\n"
            "0x00310012");
  EXPECT_EQ(m.from, "The Kelu Service");
  EXPECT_EQ(m.fromId, 1);
  EXPECT_EQ(m.priority, 2);
  EXPECT_EQ(m.lifeDays, 14);
  EXPECT_TRUE(logs->Has("Moved:"));
  EXPECT_TRUE(logs->Has("From    4 to   40 KBBB"));

  // A second run finds nothing to do and sends nothing.
  update = new (pool) LineupUpdate(pool);
  // The first run has already stored the new channels, so this one compares equal lists. The
  // message count stays at 1 because the first message is still on the board.
  ASSERT_EQ(update->DoUpdates(), 0);
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_TRUE(logs->Has("No lineup changes were detected"));
}

TEST_F(LineupUpdateTest, AMissingLineupAsksForGuidedSetupAndChangesNothing) {
  DbObjId a = Station(-1, "T1", "KAAA"), b = Station(-1, "T2", "KBBB");
  Source(Headend("Cable", {{2, {{3, a}}}}), {2});
  // The source still asks for type 2 while the new headend offers only type 7. Channel 6 exists
  // only there, so it would show up in the setup if the wrong lineup were used.
  Repoint(Headend("Cable", {{7, {{3, a}, {6, b}}}}));
  ref<LineupUpdate> update = new (pool) LineupUpdate(pool);
  // A missing lineup is not an error to the caller: the result is 0 just as after a normal update,
  // and only the log and the messages tell the two apart.
  EXPECT_EQ(update->DoUpdates(), 0);
  EXPECT_TRUE(logs->Has("LineupType 2 not found in headend"));
  EXPECT_TRUE(logs->Has("Sending message to run guided setup"));
  EXPECT_EQ(Channels(0), (std::vector<Row>{{3, 1, 1}}));

  std::vector<Message> messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  for (const Message& m : messages) {
    SCOPED_TRACE(m.board);
    EXPECT_EQ(m.subject, "Could not find your lineup!");
    EXPECT_NE(m.body.find("choose \"My Preferences\" and then \"Customize Channels\""), std::string::npos);
    // The same text goes to both boards, but only the PreKeluCentral copy carries a remaining
    // count of 1; the MessageBoard copy has 0.
    EXPECT_EQ(m.wrvn, m.board == "/MessageItem/PreKeluCentral" ? 1 : 0);
  }
  // The order comes from Messages(), which reads PreKeluCentral first, and not from the order of
  // sending.
  EXPECT_EQ(messages[0].board, "/MessageItem/PreKeluCentral");
  EXPECT_EQ(messages[1].board, "/MessageItem/MessageBoard");
}

TEST_F(LineupUpdateTest, ASatelliteSourceOfType20IsComparedWithType17) {
  DbObjId a = Station(-1, "T1", "KAAA"), b = Station(-1, "T2", "KBBB");
  // The headend has no lineup of type 20 at all, yet the source gets its one channel. The step
  // from 20 to 17 is therefore needed when the channels are first filled as well as in the later
  // comparison.
  Source(Headend("Sat", {{17, {{3, a}}}}), {20});
  ASSERT_EQ(Channels(0).size(), 1u);
  Repoint(Headend("Sat", {{17, {{3, a}, {6, b}}}}));
  ref<LineupUpdate> update = new (pool) LineupUpdate(pool);
  EXPECT_EQ(update->DoUpdates(), 0);
  EXPECT_EQ(Channels(0), (std::vector<Row>{{3, 1, 1}, {6, 0, 0}}));
  std::vector<Message> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  // Channel 3 is in both lineups, so 6 is the only addition. Channel numbers are padded to four
  // places, hence the three spaces before the 6.
  EXPECT_NE(messages[0].body.find("0x00310014   6 KBBB\n"), std::string::npos) << messages[0].body;
}

}  // namespace
