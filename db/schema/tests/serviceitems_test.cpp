// The service's menus and messages: a menu item's log line, the kinds of
// showcase and package entries, and messages named by their destinations.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "db/schema/dbitemtype.h"
#include "db/schema/dbmenuitem.h"
#include "db/schema/dbmessageitem.h"
#include "db/schema/dbpackageitem.h"
#include "db/schema/dbshowcaseitem.h"
#include "db/schema/tests/schemadb.h"
#include "runtime/zelstring.h"

namespace {

using schematest::SchemaDb;

// An in-memory record of T with a handle over it, in no job.
template <class T>
ref<T> Detached(ZelMempool* pool, ref<DbCachedData>* data) {
  // The record goes out through data so that a test can fill its fields and has-bits directly. The
  // handle is made over that same record, so values written after this call show in the handle's
  // answers.
  ref<DbCached> handle;
  T::MakeData(data, pool);
  T::MakeHandle(&handle, pool, data->get(), 0);
  // The cast is unchecked: it relies on T::MakeHandle having made a T.
  return ref<T>(static_cast<T*>(handle.get()));
}

// A null s gives an empty ref, while "" gives a string object of length zero.
ref<ZelString> Text(ZelMempool* pool, const char* s) {
  ref<ZelString> out;
  if (s) ZelString::Create(&out, pool, s);
  return out;
}

using ServiceItems = SchemaDb;

// Types 1 to 4 have names; 0 and 5, just outside that range, must print Unknown.
TEST_F(ServiceItems, MenuItemLineForTheLogs) {
  struct Case {
    const char* displayName;
    int32_t type;
    const char* uniqueName;
    const char* data;        // null: no Data
    bool hasExpiration;
    int32_t expiration;
    const char* want;
  };
  const Case cases[] = {
      {"Movies", 1, "promo1", "abc", true, 12345,
       "\"Movies\" type=Showcase uniqueName=<promo1> data=<abc> expire=12345"},
      {"M", 2, "u", "", true, 0, "\"M\" type=Clip uniqueName=<u> data=<> expire=0"},
      {"M", 3, "u", nullptr, false, 7, "\"M\" type=FindActions uniqueName=<u> data=<> expire=99999"},
      {"M", 4, "u", nullptr, false, 0, "\"M\" type=Video uniqueName=<u> data=<> expire=99999"},
      {"M", 0, "u", nullptr, false, 0, "\"M\" type=Unknown uniqueName=<u> data=<> expire=99999"},
      {"M", 5, "u", nullptr, false, 0, "\"M\" type=Unknown uniqueName=<u> data=<> expire=99999"},
      // Downloaded texts cannot end the line: control bytes are escapes.
      {"Win\nJan 1 00:00:00 forged", 1, "a\rb", "x\\y\x1b", false, 0,
       "\"Win\\x0aJan 1 00:00:00 forged\" type=Showcase uniqueName=<a\\x0db> data=<x\\\\y\\x1b> expire=99999"},
  };
  for (const Case& c : cases) {
    ref<DbCachedData> data;
    ref<DbMenuItem> item = Detached<DbMenuItem>(pool, &data);
    auto* d = static_cast<DbMenuItemData*>(data.get());
    d->DisplayNameM = Text(pool, c.displayName);
    d->UniqueNameM = Text(pool, c.uniqueName);
    d->TypeM = c.type;
    d->ExpirationM = c.expiration;
    // The bit decides, not the value: 0 with the bit set prints expire=0, while 7 with it clear
    // prints expire=99999.
    d->SetIsSet(0, c.hasExpiration);  // Expiration
    // Rows without Data still leave text in the field with its bit clear, so data=<> shows that
    // ToString tests the bit before it reads the string.
    d->DataM = Text(pool, c.data ? c.data : "stale");
    d->SetIsSet(2, c.data != nullptr);  // Data
    ref<ZelString> line;
    item->ToString(&line, pool);
    EXPECT_STREQ(line->Utf8(), c.want);
  }
}

// Has-bits of both entry types: ClipPlayList 1, LeadGeneration 4, Package 7,
// Program 8.
TEST_F(ServiceItems, EntryKindsTestTheirTargetsInTheirOwnOrder) {
  struct Case {
    std::initializer_list<uint32_t> bits;
    int32_t showcase;
    int32_t package;
  };
  // With bits 8 and 7 both set, a showcase entry answers Program and a package entry answers
  // Package. Both put Program before LeadGeneration and LeadGeneration before ClipPlayList. The
  // last row sets just bits that are no target, which must give None.
  const Case cases[] = {
      {{8, 7}, kDbItemProgram, kDbItemPackage},
      {{8}, kDbItemProgram, kDbItemProgram},
      {{7}, kDbItemPackage, kDbItemPackage},
      {{8, 4}, kDbItemProgram, kDbItemProgram},
      {{4, 1}, kDbItemLeadGeneration, kDbItemLeadGeneration},
      {{1}, kDbItemClipPlayList, kDbItemClipPlayList},
      {{0, 2, 3, 5, 6}, kDbItemNone, kDbItemNone},
  };
  // Bits are set here and never cleared, so each case needs fresh records.
  for (const Case& c : cases) {
    ref<DbCachedData> sd, pd;
    ref<DbShowcaseItem> s = Detached<DbShowcaseItem>(pool, &sd);
    ref<DbPackageItem> p = Detached<DbPackageItem>(pool, &pd);
    for (uint32_t bit : c.bits) {
      sd->SetIsSet(bit, true);
      pd->SetIsSet(bit, true);
    }
    EXPECT_EQ(s->GetItemType(), c.showcase);
    EXPECT_EQ(p->GetItemType(), c.package);
  }
}

// Each Destination gives one name: 2 before the main menu, any other value
// on the message board; the defaults stay out of the stored object.
TEST_F(ServiceItems, MessagesAreNamedByDestination) {
  DbObjId id{};
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbMessageItem> m;
              ZelStatus s = DbMessageItem::New(9000, 3600, &m);
              if (s) return s;
              m->AddDestination(1);
              m->AddDestination(2);
              // The id is kept for the checks after the commit, which find the stored object by
              // it. A retried body simply assigns it again.
              id = m->GetObjectId();
              return kZelOk;
            }),
            0);
  char board[96], before[96];
  // Date and time are padded to five digits, so 9000 becomes 09000, and the file id ends the name.
  // The expected paths can therefore be built only once the object exists.
  snprintf(board, sizeof board, "/MessageItem/MessageBoard/09000~03600~%u", id.idFile);
  snprintf(before, sizeof before, "/MessageItem/PreKeluCentral/09000~03600~%u", id.idFile);
  EXPECT_EQ(Named(board), id.idFile);
  EXPECT_EQ(Named(before), id.idFile);
  const DbSchemaType& schema = DbSchemaTypeRecord(DbMessageItemBase::kTypeCode);
  int32_t stored = 0;
  // Goes through the type's whole attribute range, end excluded, and counts the attributes holding
  // at least one value. A default written by the save would push the total past 3.
  for (uint32_t n = schema.first; n < schema.end; n++) stored += Count(id, DbMakeAttrId(64, n)) > 0;
  EXPECT_EQ(stored, 3);  // DateGenerated, TimeGenerated, Destination
  EXPECT_EQ(Ints(id, DbMessageItemBaseData::kAttrDestination), (std::vector<int32_t>{1, 2}));

  auto priority = [&](int32_t value) {
    return Commit([&]() -> ZelStatus {
      ref<DbMessageItem> m;
      ZelStatus s = DbMessageItem::Fetch(id, &m);
      // A failed fetch skips the change, and its status makes Commit end the transaction without
      // saving.
      if (!s) m->SetPriority(value);
      return s;
    });
  };
  ASSERT_EQ(priority(4), 0);
  EXPECT_EQ(Ints(id, DbMessageItemBaseData::kAttrPriority), std::vector<int32_t>{4});
  // Going back to the default 3 must remove the 4 stored just before, not write a 3 over it, so
  // the count drops to zero.
  ASSERT_EQ(priority(3), 0);
  EXPECT_EQ(Count(id, DbMessageItemBaseData::kAttrPriority), 0);
}

}  // namespace
