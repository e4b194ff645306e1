// The preview query as a task of the object cache's task manager over a
// real guide: Program index files, a lineup with two in-guide stations and
// one that is not, StationDays, and the progress events that reach the
// owner's pipe element. Only the key index lookup and the clock are the
// test's.
#include "ui/framework/previewquery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cache/lists/dbchannellist.h"
#include "db/query/tests/guideindexfixture.h"
#include "db/schema/dblinktag.h"
#include "events/evtpipe.h"
#include "mfs/nmpath.h"
#include "runtime/zeltask.h"
#include "testing/kelutest.h"

namespace {

using namespace guidetest;

// The type-38 events, kept inside the element (it lives in the shared pool).
class PreviewEvents : public EvtPipeElem {
 public:
  // One event copied out of the pipe: its sub code and its words 1 to 3. Stages() checks the first
  // two words and reads the third.
  struct Seen {
    uint16_t sub;
    uint32_t serial, word2, stage;
  };
  // Handle() drops events past this limit, so a query posting more would lose its finished event
  // and Run() would wait in vain.
  static constexpr int32_t kCapacity = 64;
  explicit PreviewEvents(EvtPipeControl* control) : EvtPipeElem(control, "preview") {}
  int32_t Classify(EvtEvent) override { return QEVENT; }
  // Keeps the wanted events in order of arrival. Other types, and events that no longer fit, are
  // consumed without a trace.
  int32_t Handle(EvtEvent event) override {
    if (event.Type() == kPreviewQueryEventType && count < kCapacity)
      seen[count++] = {event.SubCode(), event.Word(1), event.Word(2), event.Word(3)};
    return CONSUMED;
  }
  Seen seen[kCapacity];
  int32_t count = 0;
};

// The real query with its key lookup, showcase lookup and clock replaced. The fields are set
// before the query starts; askedKey and showcaseAsked are read after it has finished.
class ProbeQuery : public PreviewQuery {
 public:
  using PreviewQuery::PreviewQuery;
  ZelTime now;
  // What every key resolves to, whatever its letters and number; DbNullObjId makes each lookup
  // fail.
  DbObjId program = DbNullObjId;
  // The last key asked for, such as "EP4200", with an "s" added for a series. Empty means that no
  // key lookup took place, which several tests rely on.
  std::string askedKey;
  ref<ZelCore> showcase;
  int32_t showcaseAsked = 0;

 protected:
  ZelStatus FindProgramByKey(const char letters[2], uint64_t number, int32_t series, DbObjId* out) override {
    // The two letters carry no terminator, so their length is given. The key is noted before the
    // null check so that a failed lookup is recorded too.
    askedKey = std::string(letters, 2) + std::to_string(number) + (series ? "s" : "");
    if (program == DbNullObjId) return errDbNotFound;
    *out = program;
    return kZelOk;
  }
  ref<ZelCore> LookupShowcase(const ZelString* path) override {
    showcaseAsked++;
    // Without a showcase of the test's own the real lookup answers, so the missing case runs the
    // query's own code.
    return showcase ? showcase : PreviewQuery::LookupShowcase(path);
  }
  ZelTime Now() override { return now; }
};

// Builds a tag with its numbers in big-endian order: service 4094 becomes 15, 254 in bytes 10 and
// 11. Byte 16 holds the bits of the program number above the low 32, so high 2 with low 0 is 2 *
// 2^32 = 8589934592. Bytes not set here stay 0.
std::vector<uint8_t> Tag(const char* letters, uint8_t high, uint32_t low, uint16_t service) {
  std::vector<uint8_t> t(PreviewQuery::kTagBytes, 0);
  t[0] = static_cast<uint8_t>(low >> 24);
  t[1] = static_cast<uint8_t>(low >> 16);
  t[2] = static_cast<uint8_t>(low >> 8);
  t[3] = static_cast<uint8_t>(low);
  t[10] = static_cast<uint8_t>(service >> 8);
  t[11] = static_cast<uint8_t>(service);
  t[12] = static_cast<uint8_t>(letters[0]);
  t[13] = static_cast<uint8_t>(letters[1]);
  t[16] = high;
  return t;
}

struct PreviewTest : ShowingIndexTest {
  ref<PreviewEvents> events;
  ref<EvtPipeControl> graph;
  // A second program that fills the hours between programM's showings and serves as a link target.
  DbObjId other = DbNullObjId;

  void SetUp() override {
    ShowingIndexTest::SetUp();
    // The cache again, now with its task manager.
    manager = nullptr;
    // The fixture's reference is dropped first, so that it does not outlive the manager destroyed
    // here. The new one has the poll task, on which Start() depends.
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheIndexReaders | kDbCacheChannelList | kDbCachePollTask, 0, 1, &manager);
    graph = new (pool) EvtPipeControl();
    events = new (pool) PreviewEvents(graph.get());
    events->Subscribe(kPreviewQueryEventType);
    // Station 0 carries service 10, station 1 service 20; station 2 is not
    // in the guide.
    for (int32_t i = 0; i < 3; i++)
      ASSERT_EQ(Change<DbStation>(stations[i], [&](DbStation* s) {
                  s->SetAffiliationIndex(10 * (i + 1));
                  return kZelOk;
                }),
                0);
    other = NewProgram(DbNullObjId);
    // Each entry is one hour, so programM is on station 0 at 1h and 3h, on station 1 at 0h and 2h,
    // and on station 2 at 1h. The index built below lists the same five showings by time and then
    // station; change both together.
    MakeDay(0, {other, programM, other, programM});
    MakeDay(1, {programM, other, programM});
    MakeDay(2, {other, programM});
    Build("Program", 8, DbCompareKey8,
          {ProgramEntry(programM, 0, 1), ProgramEntry(programM, kHour, 0), ProgramEntry(programM, kHour, 2),
           ProgramEntry(programM, 2 * kHour, 1), ProgramEntry(programM, 3 * kHour, 0)});
  }
  void TearDown() override {
    // The element and its control go before the base fixture takes down what they were built on.
    events = nullptr;
    graph = nullptr;
    ShowingIndexTest::TearDown();
  }

  // The key in the tag need not match anything, as the probe answers programM for it. A test that
  // wants another answer changes program before it runs the query.
  ref<ProbeQuery> ByTag(const std::vector<uint8_t>& tag, int32_t hourNow) {
    ref<ProbeQuery> q = new (pool) ProbeQuery(events.get(), tag.data());
    q->now = At(hourNow * kHour);
    q->program = programM;
    return q;
  }

  // Runs the query on the cache's task manager and collects its events
  // until the "finished" one.
  std::vector<PreviewEvents::Seen> Run(PreviewQuery* q) {
    // The element is shared by all queries of a test, so the events of the one before are
    // forgotten first.
    events->count = 0;
    EXPECT_EQ(q->Start(), 1);
    // 500 rounds of at most 1/50 second each limit the wait to about ten seconds.
    for (int32_t i = 0; i < 500; i++) {
      ZelTime wait(ZelTime::kNsPerSec / 50);
      events->PollEvent(&wait);
      // One poll may bring several events, so the whole list is searched each time. The result is
      // a copy, which the next run cannot overwrite.
      for (int32_t k = 0; k < events->count; k++)
        if (events->seen[k].sub == kPreviewQueryFinished) return {events->seen, events->seen + events->count};
    }
    ADD_FAILURE() << "no finished event";
    return {events->seen, events->seen + events->count};
  }
  // Turns events into a short list in which 0 stands for the finished event: {1, 2, 0} is stage 1,
  // stage 2, then the end. Callers often pass nSerialM beside the call to Run(), and C++ may
  // evaluate either first, so the serial must not change during a run.
  static std::vector<uint32_t> Stages(const std::vector<PreviewEvents::Seen>& seen, uint32_t serial) {
    std::vector<uint32_t> out;
    for (const auto& s : seen) {
      EXPECT_EQ(s.serial, serial);
      EXPECT_EQ(s.word2, 0u);
      out.push_back(s.sub == kPreviewQueryFinished ? 0 : s.stage);
    }
    return out;
  }
};

TEST_F(PreviewTest, TagKeysAndShowcaseTags) {
  // Service 4094 selects the showcase lookup; the other rows look for showings. An "EP" number
  // ending in four zeros folds to its series: 123450000 / 10000 = 12345, giving "SH12345".
  struct Case {
    const char* letters;
    uint8_t high;
    uint32_t low;
    uint16_t service;
    const char* key;
    int32_t series, state;
  } cases[] = {
      {"EP", 0, 123450000u, 4095, "SH12345", 1, PreviewQuery::kFindShowings},
      {"EP", 0, 123456789u, 4095, "EP123456789", 0, PreviewQuery::kFindShowings},
      {"EP", 0, 123451000u, 4095, "EP123451000", 0, PreviewQuery::kFindShowings},  // three zeros are not enough
      {"SH", 0, 50000u, 20, "SH50000", 0, PreviewQuery::kFindShowings},      // only episodes fold
      {"EP", 2, 0u, 4095, "EP8589934592", 0, PreviewQuery::kFindShowings},  // byte 16 is the high part
      {"EP", 0, 777u, 4094, "EP777", 0, PreviewQuery::kShowcaseLookup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::vector<uint8_t> tag = Tag(c.letters, c.high, c.low, c.service);
    // No owner is needed, since the query is never started: the constructor alone reads the tag
    // and picks the first state.
    ref<PreviewQuery> q = new (pool) PreviewQuery(nullptr, tag.data());
    // Room for a terminator, as the letters are read as a C string below.
    char letters[3];
    uint64_t number = 0;
    int32_t series = -1;
    q->GetProgramKey(letters, &number, &series);
    EXPECT_EQ(std::string(letters) + std::to_string(number), c.key);
    EXPECT_EQ(series, c.series);
    EXPECT_EQ(q->GetState(), c.state);
    EXPECT_EQ(q->GetMode(), PreviewQuery::kByKey);
    EXPECT_EQ(q->GetWantedService(), c.service);
    if (c.state == PreviewQuery::kShowcaseLookup) {
      EXPECT_STREQ(ZelString::Utf8(q->GetShowcasePath()), "1/777");
    } else {
      EXPECT_EQ(q->GetShowcasePath(), nullptr);
    }
  }
}

TEST_F(PreviewTest, FirstUpcomingInGuideShowingOnTheWantedService) {
  struct Case {
    const char* name;
    uint16_t service;
    int32_t hourNow;
    // Stage 1 needs an upcoming showing and stage 2 one on a wanted channel, so {1, 0} and {0}
    // tell the two ways of finding nothing apart.
    std::vector<uint32_t> stages;
    // The channel number is not the service: station 1 has service 20 and channel 11. Here -1
    // means no result.
    int32_t channel, hour;  // of the result
  } cases[] = {
      // 0:0 is over; 1h on station 0 starts right now.
      {"any service", 4095, 1, {1, 2, 0}, 10, 1},
      // Station 0 carries 10 (its 3h showing is skipped too), station 2 is
      // not in the guide.
      {"service 20", 20, 1, {1, 2, 0}, 11, 2},
      // Upcoming showings, none on a wanted channel: a program result that
      // found nothing.
      {"service of a station not in the guide", 30, 0, {1, 0}, -1, -1},
      {"nothing upcoming", 4095, 4, {0}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ref<ProbeQuery> q = ByTag(Tag("EP", 0, 4200, c.service), c.hourNow);
    std::vector<PreviewEvents::Seen> seen = Run(q.get());
    EXPECT_EQ(q->askedKey, "EP4200");
    EXPECT_EQ(Stages(seen, q->nSerialM), c.stages);
    // The progress stages as the reader looks them up, in order.
    for (size_t k = 0; k + 1 < c.stages.size(); k++)
      EXPECT_EQ(q->PostedStage(static_cast<int32_t>(k)), static_cast<int32_t>(c.stages[k]));
    // One past the last progress stage reads 0: for {1, 2, 0} that is index 2, and for {0} it is
    // index 0.
    EXPECT_EQ(q->PostedStage(static_cast<int32_t>(c.stages.size()) - 1), 0);
    EXPECT_EQ(q->GetState(), PreviewQuery::kFinished);
    EXPECT_EQ(q->FFound(), c.channel >= 0);
    if (c.channel < 0) {
      EXPECT_FALSE(q->GetChannelResult());
      EXPECT_FALSE(q->GetShowingResult());
      continue;
    }
    EXPECT_EQ(q->GetResultKind(), PreviewQuery::kResultShowing);
    ASSERT_TRUE(q->GetChannelResult());
    EXPECT_EQ(static_cast<int32_t>(q->GetChannelResult()->GetNumber()), c.channel);
    ASSERT_TRUE(q->GetShowingResult());
    // The showing's time is an offset like those in the index, whereas now is a full time made by
    // At().
    EXPECT_EQ(q->GetShowingResult()->GetTime(), c.hour * kHour);
    EXPECT_EQ(q->GetShowingResult()->GetProgram(), programM);
  }
}

TEST_F(PreviewTest, UnknownProgramAndProgramNumbers) {
  // A key no program carries.
  ref<ProbeQuery> q = ByTag(Tag("EP", 0, 99, 4095), 0);
  q->program = DbNullObjId;
  EXPECT_EQ(Stages(Run(q.get()), q->nSerialM), (std::vector<uint32_t>{0}));
  EXPECT_FALSE(q->FFound());

  // By number through "/Server/<n>": the program's name, and a directory.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              if (ZelStatus s = NmPath::LinkMakingDirectories(pool, "/Server/4321", programM.idFile)) return s;
              uint32_t fsid = 0;
              return NmPath::Mkdir(pool, "/Server/4322", &fsid);
            }),
            0);
  ref<ProbeQuery> byNumber = new (pool) ProbeQuery(events.get(), 4321);
  // A showing that starts right now still counts, so the one at 0h on station 1 is taken.
  byNumber->now = At(0);
  EXPECT_EQ(byNumber->GetMode(), PreviewQuery::kByNumber);
  EXPECT_EQ(Stages(Run(byNumber.get()), byNumber->nSerialM), (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(static_cast<int32_t>(byNumber->GetChannelResult()->GetNumber()), 11);  // 1:0
  EXPECT_TRUE(byNumber->askedKey.empty());
  // 4322 is the directory made above and 4323 does not exist. Neither leads to a program, so no
  // progress is posted before the end.
  for (int32_t number : {4322, 4323}) {
    ref<ProbeQuery> none = new (pool) ProbeQuery(events.get(), number);
    none->now = At(0);
    EXPECT_EQ(Stages(Run(none.get()), none->nSerialM), (std::vector<uint32_t>{0})) << number;
  }
}

TEST_F(PreviewTest, ShowcaseTags) {
  ref<ProbeQuery> missing = ByTag(Tag("EP", 0, 777, 4094), 0);
  EXPECT_EQ(Stages(Run(missing.get()), missing->nSerialM), (std::vector<uint32_t>{0}));
  EXPECT_EQ(missing->showcaseAsked, 1);
  EXPECT_FALSE(missing->FShowcaseFound());
  EXPECT_TRUE(missing->askedKey.empty());  // no program look-up for a showcase

  ref<ProbeQuery> found = ByTag(Tag("EP", 0, 778, 4094), 0);
  // Any object will do: the query hands it through, and the pointers are compared below.
  found->showcase = new (pool) ZelString("clip");
  EXPECT_EQ(Stages(Run(found.get()), found->nSerialM), (std::vector<uint32_t>{3, 0}));
  EXPECT_TRUE(found->FShowcaseFound());
  EXPECT_EQ(found->GetShowcase().get(), found->showcase.get());
}

TEST_F(PreviewTest, LinksResolveOrFallBackToTheirProgramKey) {
  // Makes a link tag inside a transaction. A null target or key, or a negative service, leaves
  // that attribute unset.
  auto link = [&](const char* target, const char* key, int32_t service) {
    ref<DbLinkTag> tag;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbLinkTag::New(&tag)) return s;
                if (target) tag->SetIdentifier(Text(target).get());
                if (key) tag->SetTmsId(Text(key).get());
                if (service >= 0) tag->SetAffiliate(service);
                return kZelOk;
              }),
              0);
    return tag;
  };
  ASSERT_EQ(Tx([&]() -> ZelStatus { return NmPath::LinkMakingDirectories(pool, "/Server/55", other.idFile); }), 0);

  // A target that names an object.
  ref<ProbeQuery> resolved = new (pool) ProbeQuery(events.get(), link("/Server/55", "EP4200", -1).get());
  EXPECT_EQ(resolved->GetState(), PreviewQuery::kLinkLookup);
  // The target wins over the key that the link also carries: stage 4 alone is posted, with no
  // search for showings.
  EXPECT_EQ(Stages(Run(resolved.get()), resolved->nSerialM), (std::vector<uint32_t>{4, 0}));
  EXPECT_TRUE(resolved->FLinkResolved());
  EXPECT_EQ(resolved->GetResultRef().idFile, other.idFile);

  // A target that names nothing: the link's own program key, on its service.
  ref<ProbeQuery> own = new (pool) ProbeQuery(events.get(), link("/Server/56", "EP4200", 20).get());
  // At 1h the showings on stations 0 and 2 are passed over, as only station 1 has service 20; its
  // 2h showing gives channel 11.
  own->now = At(kHour);
  own->program = programM;
  EXPECT_EQ(Stages(Run(own.get()), own->nSerialM), (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(own->askedKey, "EP4200");
  EXPECT_TRUE(own->FLinkOwnObject());
  EXPECT_EQ(static_cast<int32_t>(own->GetChannelResult()->GetNumber()), 11);

  // No target, no usable key.
  for (const char* key : {static_cast<const char*>(nullptr), "EP", "EPx12", "E"}) {
    // The keys are none at all, letters without a number, a number with a stray letter, and a
    // single letter. The query must still finish, or its owner would wait for ever.
    ref<ProbeQuery> none = new (pool) ProbeQuery(events.get(), link(nullptr, key, -1).get());
    EXPECT_EQ(Stages(Run(none.get()), none->nSerialM), (std::vector<uint32_t>{0})) << (key ? key : "null");
    EXPECT_FALSE(none->FLinkResolved());
    EXPECT_FALSE(none->FFound());
  }
}

TEST_F(PreviewTest, ACancelledQueryDoesNothing) {
  ref<ProbeQuery> q = ByTag(Tag("EP", 0, 4200, 4095), 1);
  q->Cancel();
  // Called directly and not through Start(), so the work, if there were any, would be over when
  // the checks begin.
  EXPECT_EQ(q->Run(), 0);
  EXPECT_EQ(q->GetState(), PreviewQuery::kFindShowings);
  EXPECT_TRUE(q->askedKey.empty());
  events->count = 0;
  // Drains the pipe first, since an event still waiting there would not show in count.
  while (events->PollEventNow() != NOEVENT) {
  }
  EXPECT_EQ(events->count, 0);
}

TEST_F(PreviewTest, ShowingListGrowsFromEight) {
  ref<ProgramShowings> list = new (pool) ProgramShowings(pool);
  for (int32_t i = 0; i < 20; i++) list->Append({DbObjId{static_cast<uint32_t>(i + 1), i}, At(i)});
  EXPECT_EQ(list->Count(), 20);
  // Twenty items take two doublings, 8 to 16 to 32.
  EXPECT_EQ(list->Capacity(), 32);
  // Items added before each growth must keep their place and value.
  for (int32_t i = 0; i < 20; i++) EXPECT_EQ(list->ItemAt(i).showing.idSubobject, i);
}

}  // namespace
