// Channel lookup by URI and its bus request handler over a real lineup:
// the favourite surf channel of the URI's stations wins, and the handler's
// reply carries the channel or none.
#include "db/query/dbchannelfromuri.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "db/query/dbqueryservices.h"
#include "db/query/dbquerybustypes.h"
#include "db/query/tests/lineupfixture.h"
#include "db/query/tests/sessionfixture.h"
#include "events/tvbusservice.h"
#include "platform/kelupath.h"
#include "runtime/hwcap.h"
#include "testing/kelutest.h"

namespace {

using lineuptest::Channel;

struct UriTest : lineuptest::LineupVolume {
  void SetUp() override {
    lineuptest::LineupVolume::SetUp();
    // A plain surf channel before a favourite one of the same URI; a
    // channel that is not surfed; a URI that extends another.
    MakeLineup({{2, {"kelu:shared", "kelu:a"}, true, false, false},
                {3, {"kelu:shared"}, true, true, true},
                {4, {"kelu:quiet"}, false, false, false},
                {5, {"kelu:a:x"}, true, false, false}});
  }
  static int32_t Lookup(const char* uri) {
    ref<DbChannelListItem> item;
    ZelStatus status = DbChannelFromUri(pool, uri, &item);
    EXPECT_EQ(status == kZelOk, static_cast<bool>(item)) << uri;
    return status == kZelOk ? Number(item) : status == errDbNotFound ? 0 : -status;
  }
};

TEST_F(UriTest, TheFavouriteSurfChannelOfTheStationsAnswers) {
  struct Case {
    const char* uri;
    int32_t channel;  // 0: errDbNotFound
  } cases[] = {
      {"kelu:shared", 3}, {"KELU:Shared", 3}, {"kelu:a", 2}, {"kelu:a:x", 5},
      {"kelu:quiet", 0},  {"kelu:none", 0},   {"", 0},       {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Lookup(c.uri), c.channel) << (c.uri ? c.uri : "null");
}

TEST_F(UriTest, UnitsOnTheSatelliteGuideHaveNoLookup) {
  kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=2 digital=1 analog=1\n");
  unsetenv("DONT_USE_APG");
  ZelHwCap::ResetProbeForTesting();
  EXPECT_EQ(Lookup("kelu:shared"), 0);
  unlink(KeluPath("/dev/mswitch0").c_str());
  ZelHwCap::ResetProbeForTesting();
  EXPECT_EQ(Lookup("kelu:shared"), 3);
}

TEST_F(UriTest, TheRequestHandlerRepliesWithTheChannelOrNone) {
  sessiontest::QueuedHandler bus(pool);
  ref<DbChannelListItem> three = ByNumber(3);
  for (const char* uri : {"kelu:shared", "kelu:none"}) {
    SCOPED_TRACE(uri);
    DbChannelFromUriRequest request = {uri};
    DbChannelFromUriHandleRequest(bus.handler.get(), nullptr, pool, kDbChannelFromUriRequestId, &request);
    DbChannelFromUriHandleRequest(bus.handler.get(), nullptr, pool, kDbChannelFromUriRequestId + 1, &request);
    std::vector<sessiontest::Sent> sent = bus.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, kDbChannelFromUriReplyId);
    const std::vector<uint8_t>& b = sent[0].bytes;
    if (std::string(uri) == "kelu:none") {
      EXPECT_EQ(b.size(), 13u);  // the header and an absent channel
      EXPECT_EQ(b[12], 0);
      continue;
    }
    // present, object id, subobject, number, second number, callsign, flags
    ASSERT_EQ(b.size(), 12u + 1 + 4 + 4 + 2 + 2 + 4 + 3 + 4);
    EXPECT_EQ(b[12], 1);
    EXPECT_EQ(ZelGetBe32(&b[13]), three->GetChannelRef().idFile);
    EXPECT_EQ(static_cast<int32_t>(ZelGetBe32(&b[17])), three->GetChannelRef().idSubobject);
    EXPECT_EQ(ZelGetBe16(&b[21]), 3);
    EXPECT_EQ(ZelGetBe16(&b[23]), 0);
    EXPECT_EQ(ZelGetBe32(&b[25]), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[29]), 3), std::string("S3\0", 3));
    EXPECT_EQ(ZelGetBe32(&b[32]), kDbChannelInfoFavorite | kDbChannelInfoSurf | kDbChannelInfoRecord);
  }
}

}  // namespace
