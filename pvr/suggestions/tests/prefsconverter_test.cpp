// The start-up conversion of an older profile layout, on a mounted volume.
#include "pvr/suggestions/prefsconverter.h"

#include <gtest/gtest.h>

#include <string>

#include "db/core/dbobject.h"
#include "db/core/dbschema.h"
#include "db/core/tests/dbfixture.h"
#include "pvr/suggestions/prefskeys.h"
#include "runtime/zellog.h"

namespace {

// PrefsConverter moves persons and preference elements of an older layout to the current role and
// kind numbers, and the tests check the result by path and by log text. Persons go first in
// meaning: an element stored under a plain name needs the person's object id for its new key, so
// the person must be findable by name and role. Elements whose person is unknown are dropped with
// their old directory. Running the conversion again must leave a converted database as it is.
uint16_t PersonType() { return DbTypeCodeByName("Person"); }
DbAttrId P(const char* name) { return DbAttrIdByName(PersonType(), name); }
DbAttrId E(const char* name) { return DbAttrIdByName(51, name); }

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

struct Converter : dbtest::DbVolume {
  // The base class mounts the volume first, and logging to stdout starts after it, because
  // RunLogged reads the converter's messages from there. TearDown undoes the two in reverse order.
  void SetUp() override {
    dbtest::DbVolume::SetUp();
    ZelLogToStdout(1);
  }
  void TearDown() override {
    ZelLogToStdout(0);
    dbtest::DbVolume::TearDown();
  }
  uint32_t Person(const char* name, int32_t role) {
    return Make(PersonType(), [&](DbObject* o) {
      o->SetStringUtf8(P("Name"), name);
      o->AddInt(P("Role"), role);
    });
  }
  uint32_t Element(int32_t kind, const char* key) {
    return Make(51, [&](DbObject* o) {
      o->SetStringUtf8(E("Viewer"), "a");
      o->SetInt(E("Type"), kind);
      // Packed form of an explicit +2, which is already current, so only the kind and the key need
      // converting.
      o->SetInt(E("Thumbsness"), 0x100302FF);
      o->SetStringUtf8(E("StringKeyValue"), key);
    });
  }
  // The run's status and its log.
  static ZelStatus RunLogged(std::string* log) {
    // The capture has to start before the run and be fetched after it, whatever the status, since
    // a second capture cannot start while one is open. The log is replaced on each call, so counts
    // never include an earlier run.
    testing::internal::CaptureStdout();
    ZelStatus s = PrefsConverter().Run();
    *log = testing::internal::GetCapturedStdout();
    return s;
  }
};

TEST_F(Converter, ACurrentDatabaseOnlyLooksAtTheSevenDirectories) {
  uint32_t actor = Person("Smith|Ann", 8);
  std::string log;
  ASSERT_EQ(RunLogged(&log), 0);
  // One line for each old person kind, 7 to 13, even when there is nothing to move.
  EXPECT_EQ(Count(log, "Reassociating person perfselements in directory /Preference/a/"), 7u) << log;
  EXPECT_EQ(Count(log, "convertPrefs"), 7u) << log;
  EXPECT_NE(Named(("/Person/8/" + PersonKey("Smith|Ann", static_cast<int32_t>(actor))).c_str()), 0u);
}

TEST_F(Converter, OldPersonsAndElementsMoveToTheCurrentLayout) {
  uint32_t actor = Person("Smith|Ann", 1);
  uint32_t director = Person("Lee|Bo", 2);  // directors were role 2, now 9
  uint32_t byName = Element(7, "Smith|Ann");
  uint32_t directed = Element(9, "Lee|Bo");
  // This key already has the form of name key, colon and id, so it moves to the new kind unchanged
  // although no such person exists.
  uint32_t keyed = Element(12, "ROE:77");
  uint32_t lost = Element(7, "Nobody|Known");
  std::string log;
  ASSERT_EQ(RunLogged(&log), 0);

  const std::string actorKey = PersonKey("Smith|Ann", static_cast<int32_t>(actor));
  const std::string directorKey = PersonKey("Lee|Bo", static_cast<int32_t>(director));
  EXPECT_EQ(Named(("/Person/8/" + actorKey).c_str()), actor);
  EXPECT_EQ(Named(("/Person/9/" + directorKey).c_str()), director);
  // Old kinds move up by ten: 7 to 17, 9 to 19, 12 to 22. The ids are compared to show that the
  // objects were refiled and not copied.
  EXPECT_EQ(Named(("/Preference/a/17/" + actorKey).c_str()), byName);
  EXPECT_EQ(Named(("/Preference/a/19/" + directorKey).c_str()), directed);
  EXPECT_EQ(Named("/Preference/a/22/ROE:77"), keyed);
  for (const char* gone : {"/Person/1", "/Person/2", "/Preference/a/7", "/Preference/a/9", "/Preference/a/12"})
    EXPECT_EQ(Named(gone), 0u) << gone;
  // Just the element for "Nobody|Known" fails to convert; the other three must not log this.
  EXPECT_EQ(Count(log, "Skipping upgrade because key couldn't be converted"), 1u) << log;
  // The element whose person is unknown went with its directory.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              // Two outcomes are accepted: the object is already gone, which is turned into
              // success so that the transaction does not fail, or it can still be opened and
              // carries bit 0 of its bits attribute.
              ref<DbObject> o;
              ZelStatus s = DbDatabase::OpenPrimaryObject(pool, lost, &o);
              if (s == errDbNotFound) return kZelOk;
              if (s) return s;
              EXPECT_TRUE(o->GetBit(kDbAttrBits, 0));
              return kZelOk;
            }),
            0);

  // Once converted, a second start finds nothing to do.
  ASSERT_EQ(RunLogged(&log), 0);
  EXPECT_EQ(Count(log, "convertPrefs"), 7u) << log;
  EXPECT_EQ(Named(("/Preference/a/17/" + actorKey).c_str()), byName);
  EXPECT_EQ(Named(("/Person/8/" + actorKey).c_str()), actor);
}

TEST_F(Converter, AKeyIsFoundByExactNameInTheKindsRole) {
  uint32_t host = Person("Day|Jo", 13);
  Person("Day|Joe", 13);  // same name key
  PrefsConverter c;
  std::string key;
  ASSERT_TRUE(c.ConvertPersonKey("Day|Jo", 13, &key));
  EXPECT_EQ(key, PersonKey("Day|Jo", static_cast<int32_t>(host)));
  // The role limits the search: the person is filed under 13, so asking for 9 finds nothing even
  // with the exact name.
  EXPECT_FALSE(c.ConvertPersonKey("Day|Jo", 9, &key));   // not a director
  EXPECT_FALSE(c.ConvertPersonKey("Day|Jo", 14, &key));  // no old kind
  // Name keys are upper-cased and would match here, so the full name has to be compared as well.
  EXPECT_FALSE(c.ConvertPersonKey("day|jo", 13, &key));  // names compare with case
}

}  // namespace
