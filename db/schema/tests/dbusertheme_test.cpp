// Viewers, their advisory ratings and standing searches, through real jobs
// on a mounted volume.
#include <gtest/gtest.h>

#include "db/cache/dbwatchtable.h"
#include "db/core/dbactive.h"
#include "db/core/dbdatabase.h"
#include "db/schema/dbapguser.h"
#include "db/schema/dbtheme.h"
#include "db/schema/dbuser.h"
#include "db/schema/dbuseradvisoryrating.h"
#include "db/schema/tests/typesfixture.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"

namespace typestest {
namespace {

using UserThemeTest = TypesVolume;

// The ids carry the type code in their upper 16 bits: 0x440018 >> 16 is 0x44, which is 68, the
// type of DbUser. After the id come the has-value bit, the dirty bit and the default. ApgUser,
// AutoRelock and BlockSwikch have has-value bits 0 to 2, and dirty bits run from 5 in row order,
// so a field inserted in the middle shifts the rows after it.
TEST_F(UserThemeTest, LayoutsFollowTheTables) {
  ExpectLayout(68, true, 8,
               {{"ApgUser", 0x440018, 0, 5, kNone},
                {"AutoRelock", 0x44001c, 1, 6, kNone},
                {"BlockSwikch", 0x440017, 2, 7, kNone},  // the catalogue's spelling of BlockSwitch
                {"BlockedStation", 0x440015, kNone, 8, kNone},
                {"Login", 0x440010, kNone, 9, kNone},
                {"MPAARating", 0x440013, kNone, 10, kNone},
                {"Password", 0x440011, kNone, 11, kNone},
                {"PasswordDelay", 0x440019, kNone, 12, 0},
                {"SpendingLimit", 0x440016, kNone, 13, 0},
                {"TVAdvisorys", 0x440014, kNone, 14, kNone},
                {"TVRating", 0x440012, kNone, 15, kNone},
                {"TvAdvisory", 0x44001b, kNone, 16, kNone}},
               {{"ApgUser", kDbRefOptional, 101}, {"BlockedStation", kDbRefMulti, 5}, {"TvAdvisory", kDbRefMulti, 118}},
               Loose<DbUser>().get());
  // Type 118 is 0x76. Neither field has a has-value bit, so the width is 0 where the other two
  // types have 8, and the reference list is empty.
  ExpectLayout(118, false, 0, {{"TVAdvisory", 0x760011, kNone, 5, kNone}, {"TVRating", 0x760010, kNone, 6, kNone}},
               {}, Loose<DbUserAdvisoryRating>().get());
  // Type 75 is 0x4b. Episodia is not saved and uses up no dirty bit: Duration has 10 and
  // GenreFilterPath, the next saved field, has 11.
  ExpectLayout(75, true, 8,
               {{"Actor", 0x4b0012, kNone, 5, kNone},
                {"ActorOp", 0x4b0017, kNone, 6, kNone},
                {"DayOfWeekLocal", 0x4b001c, kNone, 7, kNone},
                {"Director", 0x4b0011, kNone, 8, kNone},
                {"DirectorOp", 0x4b0016, kNone, 9, kNone},
                {"Duration", 0x4b001b, 0, 10, kNone},
                {"Episodia", 0x4b0019, kNone, kDbNotSaved, kNone},
                {"GenreFilterPath", 0x4b0014, kNone, 11, kNone},
                {"KeywordPhrase", 0x4b0013, kNone, 12, kNone},
                {"KeywordPhraseOp", 0x4b0018, kNone, 13, kNone},
                {"Name", 0x4b0010, 1, 14, kNone},
                {"StartTimeLocal", 0x4b001a, 2, 15, kNone},
                {"ThemeType", 0x4b0015, kNone, 16, 1}},
               {{"Episodia", kDbRefMulti, 48}}, Loose<DbTheme>().get());

  // The creation slots: only Theme is built detached.
  ref<DbCached> out;
  EXPECT_EQ(Loose<DbUser>()->CreatePrimaryObject(&out), errDbCannotCreate);
  EXPECT_EQ(Loose<DbUserAdvisoryRating>()->CreateSubobject(Loose<DbUser>().get(), &out), errDbCannotCreate);
  DbFieldIndex a, b, c;
  EXPECT_EQ(Loose<DbTheme>()->GetServerIdFields(&a, &b, &c), errDbNoServerIdentity);
}

// The numbers passed to New differ (3, 5 and 4), so two arguments swapped on their way to
// MPAARating, TVAdvisorys and TVRating would show up. PasswordDelay and SpendingLimit have the
// default 0 and must leave no value in the file.
TEST_F(UserThemeTest, NewUserStoresItsFiveValuesAndNoDefaults) {
  ref<DbUser> user;
  ASSERT_EQ(Commit([&] { return DbUser::New(Text("kim").get(), 3, Text("1234").get(), 5, 4, &user); }), 0);
  DbObjId id = user->GetObjectRef();
  Stored(id, [](DbObject* o) {
    EXPECT_EQ(TextOf(o, 0x440010), "kim");
    EXPECT_EQ(TextOf(o, 0x440011), "1234");
    EXPECT_EQ(IntOf(o, 0x440013), 3);
    EXPECT_EQ(IntOf(o, 0x440014), 5);
    EXPECT_EQ(IntOf(o, 0x440012), 4);
    EXPECT_EQ(o->GetCount(0x440019), 0);  // PasswordDelay
    EXPECT_EQ(o->GetCount(0x440016), 0);  // SpendingLimit
  });

  // SpendingLimit 20 is stored, set back to 0 it is removed; the block
  // switch goes by the program's name into the catalogue's attribute.
  ASSERT_EQ(Commit([&] {
              // A fresh fetch in a second job, so the getters work from what the first job stored.
              ref<DbUser> h;
              if (ZelStatus s = DbUser::Fetch(id, &h)) return s;
              // Nothing is stored for these two, so the 0 is the layout's default.
              EXPECT_EQ(h->GetPasswordDelay(), 0);
              EXPECT_EQ(h->GetSpendingLimit(), 0);
              // BlockSwikch has a has-value bit and no default, so absence is asked for with Has
              // instead of being read as a number.
              EXPECT_FALSE(h->HasBlockSwitch());
              h->SetSpendingLimit(20);
              h->SetBlockSwitch(1);
              return ZelStatus{kZelOk};
            }),
            0);
  Stored(id, [](DbObject* o) {
    EXPECT_EQ(IntOf(o, 0x440016), 20);
    EXPECT_EQ(IntOf(o, 0x440017), 1);
  });
  ASSERT_EQ(Commit([&] {
              ref<DbUser> h;
              if (ZelStatus s = DbUser::Fetch(id, &h)) return s;
              EXPECT_TRUE(h->HasBlockSwitch());
              EXPECT_EQ(h->GetBlockSwitch(), 1);
              // 0 is the default, so saving it drops the attribute; the count after the commit is
              // 0, not one value of 0.
              h->SetSpendingLimit(0);
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(Count(id, 0x440016), 0);
}

TEST_F(UserThemeTest, ApgUserByHandleAndAdvisoryRatingsAsSubobjects) {
  // Collecting starts before the jobs run, since the message checked at the end is logged inside
  // one of them.
  logtest::LogCollector log;
  ZelLogToStdout(0);
  ref<DbUser> user;
  DbObjId rating{}, gone{};
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              if (ZelStatus s = DbUser::New(Text("a").get(), 1, Text("p").get(), 0, 0, &user)) return s;
              ref<DbApgUser> apg;
              if (ZelStatus s = DbApgUser::NewIn(user.get(), &apg)) return s;
              ref<DbUserAdvisoryRating> r;
              if (ZelStatus s = DbUserAdvisoryRating::New(user.get(), 7, 2, &r)) return s;
              // The id is kept outside the lambda because r is released when the job's body ends.
              rating = r->GetObjectRef();
              user->SetApgUser(apg.get());
              // References to live objects, single or in a list, leave the resolve flag clear; the
              // second job shows the case that sets it.
              EXPECT_EQ(user->Data()->flagsM & kDbCachedResolve, 0u);
              user->AddTvAdvisory(r.get());
              EXPECT_EQ(user->Data()->flagsM & kDbCachedResolve, 0u);
              EXPECT_TRUE(user->HasApgUser());
              EXPECT_TRUE(user->GetApgUser() == apg->GetObjectRef());
              return ZelStatus{kZelOk};
            }),
            0);
  DbObjId id = user->GetObjectRef();
  Stored(id, [&](DbObject* o) {
    EXPECT_EQ(o->GetCount(0x440018), 1);
    EXPECT_TRUE(RefOf(o, 0x44001b) == rating);
  });

  // A reference to an object the collector marks gone is reported, kept,
  // and leaves the references to be resolved.
  gone = DbObjId{Make(85, [](DbObject*) {}), -1};
  FsDibs* dibs = DbWatchTable();
  ASSERT_EQ(Job([&] {
              ref<DbUser> h;
              if (ZelStatus s = DbUser::Fetch(id, &h)) return s;
              ref<DbUserAdvisoryRating> r;
              if (ZelStatus s = h->GetTvAdvisoryObject(0, &r)) return s;
              EXPECT_EQ(r->GetTVAdvisory(), 7);
              EXPECT_EQ(r->GetTVRating(), 2);
              // The mark has to stand while the reference is added, as that is when the gone
              // object is noticed. ClearMarks comes before the first check that can return early,
              // so no mark is left in the table on that path.
              dibs->BeginMarking();
              dibs->Mark(gone.idFile);
              h->AddTvAdvisoryRef(gone);
              dibs->ClearMarks();
              // The rating is at index 0 and the gone reference at 1. Returning an error on
              // another count ends the job before index 1 is read.
              if (h->GetTvAdvisoryCount() != 2) return ZelStatus{errDbCorruptObject};
              EXPECT_TRUE(h->GetTvAdvisory(1) == gone);
              EXPECT_NE(h->Data()->flagsM & kDbCachedResolve, 0u);
              return ZelStatus{kZelOk};
            }),
            0);
  // 68 is the type of the object holding the reference and 0x44001b its TvAdvisory attribute; -1
  // is the subobject part of a primary object's id.
  char expected[128];
  snprintf(expected, sizeof expected, "of type 68 tried to point at GONE object %u/-1 in attribute 0x44001b",
           gone.idFile);
  EXPECT_TRUE(log.Saw(expected));
}

// 1 is ThemeType's default: New leaves the attribute out, the getter still answers 1, and only the
// different value 2 reaches the file.
TEST_F(UserThemeTest, ThemeTypeOneStaysAbsentAndTwoIsStored) {
  ref<DbTheme> theme;
  ASSERT_EQ(Commit([&] { return DbTheme::New(&theme); }), 0);
  DbObjId id = theme->GetObjectRef();
  EXPECT_EQ(Count(id, 0x4b0015), 0);
  ASSERT_EQ(Commit([&] {
              ref<DbTheme> h;
              if (ZelStatus s = DbTheme::Fetch(id, &h)) return s;
              EXPECT_EQ(h->GetThemeType(), 1);
              h->SetThemeType(2);
              return ZelStatus{kZelOk};
            }),
            0);
  Stored(id, [](DbObject* o) { EXPECT_EQ(IntOf(o, 0x4b0015), 2); });
}

TEST_F(UserThemeTest, EpisodiaIsLoadedAndNeverSaved) {
  // The database lists a series pass in its theme's Episodia when it indexes the pass.
  DbObjId id{Make(75, [](DbObject*) {}), -1};
  // Type 48 is 0x30, and its attribute 0x300023 points at the theme; storing that link is what
  // fills the theme's Episodia.
  auto pass = [&] {
    return Make(48, [&](DbObject* o) {
      ref<DbObject> theme;
      ASSERT_EQ(DbActive::OpenObject(pool, id.idFile, -1, &theme), 0);
      o->AddObject(0x300023, theme.get());
    });
  };
  // e2 exists but has no link to the theme, so it can turn up in Episodia only if the edit made in
  // memory were saved.
  uint32_t e1 = pass(), e2 = Make(48, [](DbObject*) {});
  ASSERT_EQ(Count(id, 0x4b0019), 1);
  ASSERT_EQ(Commit([&] {
              ref<DbTheme> h;
              if (ZelStatus s = DbTheme::Fetch(id, &h)) return s;
              EXPECT_EQ(h->GetEpisodiaCount(), 1);
              h->SetName(Text("westerns").get());
              // Only the database writes Episodia; an edit in memory goes nowhere.
              h->Data()->EpisodiaM.Append(DbObjId{e2, -1});
              // Episodia has no dirty bit to set, so the save passes over it while the new name is
              // written.
              h->AssignFrom(h.get());  // every dirty bit
              return ZelStatus{kZelOk};
            }),
            0);
  Stored(id, [&](DbObject* o) {
    EXPECT_EQ(TextOf(o, 0x4b0010), "westerns");
    ASSERT_EQ(o->GetCount(0x4b0019), 1);
    EXPECT_EQ(RefOf(o, 0x4b0019).idFile, e1);
  });
}

// A theme built outside any job gets its file id only from CreatePrimary, which copies the
// collected values into a new stored object.
TEST_F(UserThemeTest, DetachedThemeBecomesANewObjectWithItsValues) {
  ref<DbTheme> detached;
  DbTheme::NewDetached(&detached, pool);
  EXPECT_TRUE(detached->FIsNew());
  ref<ZelString> actor = Text("Wayne");
  detached->AddActor(actor.get());
  detached->AddKeywordPhrase(Text("horse").get());
  // Removal goes by the string object, not its text, so the count below stays 1.
  detached->AddKeywordPhraseOp(1);
  // An equal text in another string object is not the listed string.
  detached->RemoveActor(Text("Wayne").get());
  EXPECT_EQ(detached->GetActorCount(), 1);

  ref<DbTheme> stored;
  ASSERT_EQ(Commit([&] { return detached->CreatePrimary(&stored); }), 0);
  DbObjId id = stored->GetObjectRef();
  EXPECT_NE(id.idFile, 0u);
  EXPECT_EQ(id.idSubobject, -1);
  Stored(id, [](DbObject* o) {
    EXPECT_EQ(TextOf(o, 0x4b0012), "Wayne");
    EXPECT_EQ(TextOf(o, 0x4b0013), "horse");
    EXPECT_EQ(IntOf(o, 0x4b0018), 1);
    EXPECT_EQ(o->GetCount(0x4b0015), 0);
  });
  ASSERT_EQ(Job([&] {
              ref<DbTheme> h;
              if (ZelStatus s = DbTheme::Fetch(id, &h)) return s;
              // Checked with a return, so that GetActor(0) is not reached with an empty list.
              if (h->GetActorCount() != 1) return ZelStatus{errDbCorruptObject};
              ref<ZelString> a;
              h->GetActor(0, &a);
              EXPECT_STREQ(ZelString::Utf8(a.get()), "Wayne");
              EXPECT_EQ(h->GetThemeType(), 1);
              return ZelStatus{kZelOk};
            }),
            0);
}

}  // namespace
}  // namespace typestest
