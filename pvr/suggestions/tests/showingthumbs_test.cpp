// A showing's rating in its program's element, the program's series rating,
// the implicit rating of a requested recording, and the events a stored
// rating sends along the master element's graph.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "db/core/dbobject.h"
#include "db/core/dbschema.h"
#include "db/core/tests/dbfixture.h"
#include "events/evtconnection.h"
#include "events/evtmaster.h"
#include "pvr/suggestions/prefselement.h"
#include "pvr/suggestions/prefskeys.h"
#include "pvr/suggestions/thumbsfunctions.h"

namespace {

// Runs the showing, program and series rating functions and the preference elements against a test
// database volume, and checks both what is stored and what is announced. The fixture builds one
// series, one program in it and one showing of that program, then hangs a listener behind the
// master event element. Tests store a rating, read it back as a whole word, and inspect the
// listener's list of events, which keeps growing within a test unless it is cleared.
DbAttrId A(uint16_t type, const char* name) { return DbAttrIdByName(type, name); }

DbThumbsRating Rating(int level, int kind) {
  DbThumbsRating r;
  r.SetLevel(level, kind);
  return r;
}

// Takes what the master element sends on.
class Heard : public EvtPipeElem {
 public:
  // Type 35 carries ratings of showings and type 23 those of preference elements; without its
  // subscription here a type would not be tested at all.
  explicit Heard(EvtPipeControl* c) : EvtPipeElem(c, "heard") {
    Subscribe(23);
    Subscribe(35);
  }
  int32_t Classify(EvtEvent e) override {
    events.push_back(e);
    return CONSUMED;
  }
  std::vector<EvtEvent> events;
};

struct ShowingThumbs : dbtest::DbVolume {
  ZelThread* main = nullptr;
  ref<Heard> heard;
  DbObjId seriesM{0, 0}, programM{0, 0}, showingM{0, 0};

  // The order matters: the base fixture comes first, the master pipe must exist before its element
  // can be connected to the listener, and the listener is in place before a test stores its first
  // rating.
  void SetUp() override {
    dbtest::DbVolume::SetUp();
    main = ZelThread::CreateMainThread(pool, "showingthumbs");  // the events' thread group
    ZelThread::SetCurrentPool(pool);
    (void)EvtOpenSwitcherConnection();  // no switcher: the globals stay
    ASSERT_EQ(EvtCreateMasterPipe(), 0);
    ref<EvtPipeControl> graph = EvtGetPipeGraph();
    heard = new (pool) Heard(graph.get());
    EvtPipeGraph::Connect(graph.get(), EvtGetMasterPipeElem().get(), heard.get());
    DbSetIgnoreSchema(true);  // showings stand alone here
    seriesM = MakeSeries("SH9");
    programM = MakeProgram("The Simpsons", seriesM, 0);
    showingM = MakeShowing(programM);
  }
  // Undoes the set-up from the end: the listener is disconnected and released while the master
  // pipe still exists, and the volume goes last.
  void TearDown() override {
    EvtPipeGraph::DisconnectAll(EvtGetPipeGraph().get(), heard.get());
    heard = nullptr;
    EvtDestroyMasterPipe();
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(pool);
    dbtest::DbVolume::TearDown();
  }

  DbObjId MakeSeries(const char* serverId) {
    return {Make(4, [&](DbObject* o) {
              o->SetStringUtf8(A(4, "Title"), "The Simpsons");
              o->SetStringUtf8(A(4, "ServerId"), serverId);
            }),
            -1};
  }
  // bit: a Bits mark to set (-1 none); series {0, 0}: none.
  DbObjId MakeProgram(const char* title, DbObjId series, int bit) {
    return {Make(3, [&](DbObject* o) {
              o->SetStringUtf8(A(3, "Title"), title);
              // A mark is set here only when no series is given, so programM, made with bit 0 and
              // a series, stays unmarked. A program that needs both gets its mark afterwards from
              // MarkRemoved.
              if (bit >= 0 && bit <= 1 && series.idFile == 0) o->SetBit(kDbAttrBits, bit, true);
              if (series.idFile) {
                ref<DbObject> s;
                if (DbDatabase::OpenObjectByObjId(pool, series, &s) == 0) o->SetObject(A(3, "Series"), s.get());
              }
            }),
            -1};
  }
  DbObjId MakeShowing(DbObjId program) {
    return {Make(7, [&](DbObject* o) {
              ref<DbObject> p;
              if (DbDatabase::OpenObjectByObjId(pool, program, &p) == 0) o->SetObject(A(7, "Program"), p.get());
            }),
            -1};
  }
  // Marks a finished program in a transaction of its own. A failed assertion leaves only this
  // helper, not the test that called it.
  void MarkRemoved(DbObjId id, int bit) {
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                ZelStatus s = DbDatabase::OpenObjectByObjId(pool, id, &o);
                if (s) return s;
                o->SetBit(kDbAttrBits, bit, true);
                return kZelOk;
              }),
              0);
  }
  // The whole word is compared, so level, kind and value are checked together; an unrated series
  // reads 0x10000000. EXPECT is used because a fatal assertion cannot stand in a function that
  // returns a value.
  static uint32_t SeriesWord(DbObjId series) {
    DbThumbsRating r;
    EXPECT_EQ(GetThumbsForSeries(series, "a", &r), 0);
    return r.Word();
  }
  static uint32_t ShowingWord(DbObjId showing) {
    DbThumbsRating r;
    EXPECT_EQ(GetThumbsForShowing(showing, "a", &r), 0);
    return r.Word();
  }
  // Rebuilds the object reference from words 1 and 2 of the event; the cast turns 0xFFFFFFFF back
  // into the -1 the fixture's references carry.
  static DbObjId Ref(const EvtEvent& e) { return {e.Word(1), static_cast<int32_t>(e.Word(2))}; }
};

TEST_F(ShowingThumbs, AShowingsRatingLivesInItsProgramsElementAndTeachesWithTheShowing) {
  ASSERT_EQ(SetThumbsForShowing(showingM, "a", Rating(2, 3)), 0);
  EXPECT_EQ(ShowingWord(showingM), Rating(2, 3).Word());
  // The program is titled The Simpsons, but its element is looked up by the key of the title with
  // the article at the end.
  uint32_t element = Named(("/Preference/a/16/" + TitleKey("Simpsons, The")).c_str());
  ASSERT_NE(element, 0u);
  // Made without an item reference, the element still refers to its program.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              ZelStatus s = DbDatabase::OpenPrimaryObject(pool, element, &o);
              if (s) return s;
              EXPECT_EQ(o->GetCount(A(51, "Item")), 1);
              // The count is checked again because EXPECT does not stop the test, and index 0 must
              // not be read from an empty attribute.
              if (o->GetCount(A(51, "Item")) == 1) {
                EXPECT_EQ(o->GetObjIdAt(A(51, "Item"), 0), programM);
              }
              return kZelOk;
            }),
            0);

  ASSERT_EQ(SetThumbsForShowing(showingM, "a", Rating(-1, 3)), 0);
  ASSERT_EQ(SetThumbsForShowing(showingM, "a", Rating(-1, 3)), 0);  // held already: silent
  ASSERT_EQ(heard->events.size(), 2u);
  struct Want {
    uint8_t previous, level;
  } wants[] = {{4, 2}, {static_cast<uint8_t>(2), static_cast<uint8_t>(-1)}};
  // Three calls were made but two events are expected. The first goes from 4, which lies outside
  // the levels -3 to 3 and stands for no earlier rating, to 2; the second goes from 2 to -1, which
  // reads as 255 in an unsigned byte.
  for (size_t i = 0; i < 2; i++) {
    const EvtEvent& e = heard->events[i];
    EXPECT_EQ(e.Type(), 35);
    EXPECT_EQ(e.SubCode(), 0);
    EXPECT_EQ(Ref(e), showingM);
    EXPECT_EQ(e.Byte(12), wants[i].previous);
    EXPECT_EQ(e.Byte(13), wants[i].level);
    // The viewer's name begins at byte 14, so for a one-letter name byte 15 is its closing zero.
    EXPECT_EQ(e.Byte(14), 'a');
    EXPECT_EQ(e.Byte(15), 0);
  }
  // The series is not touched by a showing's rating.
  EXPECT_EQ(SeriesWord(seriesM), 0x10000000u);
}

TEST_F(ShowingThumbs, AProgramAnswersItsSeriesRatingUnlessMarkedOrWithoutSeries) {
  ASSERT_EQ(SetThumbsForSeries(seriesM, "a", Rating(3, 3)), 0);
  DbThumbsRating r;
  ASSERT_EQ(GetThumbsForProgram(programM, "a", &r), 0);
  EXPECT_EQ(r.Word(), Rating(3, 3).Word());

  DbObjId lone = MakeProgram("Lone", DbObjId{0, 0}, -1);
  EXPECT_EQ(GetThumbsForProgram(lone, "a", &r), errDbNotFound);
  // Either mark is enough by itself. The series already holds level 3 and the program does refer
  // to it, so only the mark can explain the missing answer.
  for (int bit : {0, 1}) {
    DbObjId marked = MakeProgram("Marked", seriesM, -1);
    MarkRemoved(marked, bit);
    EXPECT_EQ(GetThumbsForProgram(marked, "a", &r), errDbNotFound) << bit;
  }
  EXPECT_NE(GetThumbsForProgram(DbObjId{999999, -1}, "a", &r), 0);
}

TEST_F(ShowingThumbs, ARequestedRecordingRatesTheSeriesAndShowingImplicitly) {
  // The rating a request is expected to leave when nothing else is known: level 1, kind 2 for
  // implicit, value 0x80.
  DbThumbsRating implicit;
  implicit.Set(1, 2, 0x80);
  // With a null series reference, the series has to be found through the showing's program.
  ASSERT_EQ(SetImplicitThumbs("a", showingM, DbObjId{0, 0}), 0);
  EXPECT_EQ(SeriesWord(seriesM), implicit.Word());
  EXPECT_EQ(ShowingWord(showingM), implicit.Word());

  // A showing the viewer rated lends its verdict to the series.
  DbObjId series2 = MakeSeries("SH10");
  DbObjId showing2 = MakeShowing(MakeProgram("Other", series2, -1));
  ASSERT_EQ(SetThumbsForShowing(showing2, "a", Rating(-2, 3)), 0);
  ASSERT_EQ(SetImplicitThumbs("a", showing2, DbObjId{0, 0}), 0);
  // The series receives the explicit -2 with its kind 3, not the implicit level 1, and the showing
  // keeps its own rating.
  EXPECT_EQ(SeriesWord(series2), Rating(-2, 3).Word());
  EXPECT_EQ(ShowingWord(showing2), Rating(-2, 3).Word());

  // A rated series is left alone, and so is its showing.
  DbObjId series3 = MakeSeries("SH11");
  DbObjId showing3 = MakeShowing(MakeProgram("Third", series3, -1));
  ASSERT_EQ(SetThumbsForSeries(series3, "a", Rating(-3, 3)), 0);
  ASSERT_EQ(SetImplicitThumbs("a", showing3, DbObjId{0, 0}), 0);
  EXPECT_EQ(SeriesWord(series3), Rating(-3, 3).Word());
  EXPECT_EQ(ShowingWord(showing3), 0x10000000u);

  // The series alone.
  DbObjId series4 = MakeSeries("SH12");
  ASSERT_EQ(SetImplicitThumbs("a", DbObjId{0, 0}, series4), 0);
  EXPECT_EQ(SeriesWord(series4), implicit.Word());

  // Nothing to learn from a program without series, or a marked one.
  DbObjId series5 = MakeSeries("SH13");
  DbObjId marked = MakeProgram("Marked", series5, -1);
  MarkRemoved(marked, 1);
  for (DbObjId program : {MakeProgram("Lone", DbObjId{0, 0}, -1), marked}) {
    size_t before = heard->events.size();
    // series5 is passed along, yet the showing's program decides: the call succeeds, stores
    // nothing and sends nothing.
    EXPECT_EQ(SetImplicitThumbs("a", MakeShowing(program), series5), 0);
    EXPECT_EQ(heard->events.size(), before);
  }
  EXPECT_EQ(SeriesWord(series5), 0x10000000u);
}

TEST_F(ShowingThumbs, StoredRatingsAnnounceThemselvesByKind) {
  // Role 0: the genre element.
  struct Case {
    int32_t kind, role;
    bool posts;
  } cases[] = {{kPrefsGenre, 0, true},         {kPrefsActor, 8, true},     {kPrefsDirector, 9, true},
               {kPrefsExecProducer, 10, false}, {kPrefsProducer, 11, true}, {kPrefsWriter, 12, true},
               {kPrefsHost, 13, false}};
  // The list is cleared for each case so that the expected count is 1 or 0, not a running total.
  for (const Case& c : cases) {
    heard->events.clear();
    PrefsElement e;
    if (c.role == 0) {
      e.InitForGenre(7, "a");
    } else {
      e.InitForPerson("Smith|Ann", 40 + c.role, "a", c.role);
    }
    ASSERT_EQ(e.Kind(), c.kind);
    // Level 0 is a rating too: as an explicit one it is stored and, for the kinds that post,
    // announced.
    ASSERT_EQ(e.ApplyThumbs(Rating(0, 3)), 0) << c.kind;
    ASSERT_EQ(heard->events.size(), c.posts ? 1u : 0u) << c.kind;
    if (!c.posts) continue;
    const EvtEvent& ev = heard->events[0];
    EXPECT_EQ(ev.Type(), 23);
    EXPECT_EQ(ev.SubCode(), 6);
    EXPECT_EQ(Ref(ev), e.ObjectRef());
    // Read only after ApplyThumbs; the non-zero file id shows that the element is now a stored
    // object.
    EXPECT_NE(e.ObjectRef().idFile, 0u);
    EXPECT_EQ(ev.Byte(12), 0);
    EXPECT_EQ(ev.Byte(13), 1);
  }
  // A genre held in memory only reaches no one.
  heard->events.clear();
  PrefsElement memory;
  memory.InitForGenre(PrefsElement::kMemoryOnlyGenre, "a");
  ASSERT_EQ(memory.ApplyThumbs(Rating(1, 3)), 0);
  EXPECT_TRUE(heard->events.empty());
}

TEST_F(ShowingThumbs, AnElementLoadsByItsReferenceOrNotAtAll) {
  PrefsElement genre;
  genre.InitForGenre(12, "a");
  ASSERT_EQ(genre.ApplyThumbs(Rating(2, 3)), 0);
  // Only the reference is handed over, so kind, rating, path and viewer must all be recovered from
  // the stored object.
  std::unique_ptr<PrefsElement> back = PrefsElement::CreateFromRef(genre.ObjectRef());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Kind(), kPrefsGenre);
  EXPECT_EQ(back->Thumbs().Word(), Rating(2, 3).Word());
  // The path is made of the viewer, a number for the kind and the item's own key: 14 for genres,
  // here genre 12, while program elements sit under 16.
  EXPECT_EQ(back->Path(), "/Preference/a/14/12");
  EXPECT_EQ(back->Viewer(), "a");

  // programM exists but is of another type; the next line covers a reference to no object. Both
  // give null.
  EXPECT_EQ(PrefsElement::CreateFromRef(programM), nullptr);  // no preference element
  EXPECT_EQ(PrefsElement::CreateFromRef(DbObjId{999999, -1}), nullptr);
}

TEST_F(ShowingThumbs, AProgramElementWithoutItsProgramIsNotMade) {
  PrefsElement e;
  e.InitForProgram(DbObjId{999999, -1}, "Gone", "a");
  // The failure must come before anything remains: no element under the title's key and no event.
  EXPECT_NE(e.ApplyThumbs(Rating(1, 3)), 0);
  EXPECT_EQ(Named(("/Preference/a/16/" + TitleKey("Gone")).c_str()), 0u);
  EXPECT_TRUE(heard->events.empty());
}

}  // namespace
