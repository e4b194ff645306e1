// Placeholders: the detached form with its construction type, copies that
// keep it, the load that reads it from the file, and the refusals.
#include <gtest/gtest.h>

#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbplaceholder.h"
#include "db/schema/tests/schemadb.h"

namespace {

using schematest::SchemaDb;
using PlaceHolders = SchemaDb;

TEST_F(PlaceHolders, DetachedOnesKeepTheirConstructionTypeThroughCopies) {
  ref<DbPlaceHolder> p;
  DbPlaceHolder::NewDetached(&p, pool, 57);
  EXPECT_EQ(p->GetConstructionType(), 57);
  EXPECT_TRUE(p->FIsNew());
  EXPECT_EQ(p->pJobM, nullptr);

  ref<DbCachedData> copy;
  p->Data()->Clone(&copy);
  EXPECT_EQ(static_cast<DbPlaceHolderData*>(copy.get())->tyConstructionM, 57);
  ref<DbCachedData> other;
  DbPlaceHolder::MakeData(&other, pool);
  other->CloneFrom(p->Data());
  EXPECT_EQ(static_cast<DbPlaceHolderData*>(other.get())->tyConstructionM, 57);

  DbPlaceHolder::NewDetached(&p, pool, 0x10039);  // only the low 16 bits
  EXPECT_EQ(p->GetConstructionType(), 0x39);

  ref<DbCached> stored;
  EXPECT_EQ(InJob([&]() { return p->CreatePrimaryObject(&stored); }), errDbCannotCreate);
  EXPECT_FALSE(stored);
}

// Load reads only the type of the file's object under construction; the
// cache never loads a placeholder at all.
TEST_F(PlaceHolders, LoadReadsTheConstructionTypeAndFetchIsRefused) {
  DbObjId id{};
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              ZelStatus s = DbDatabase::CreateObject(pool, kDbTypePlaceHolder, &o);
              if (s) return s;
              o->AddStringUtf8(kDbAttrServerId, "A00000042");
              id = o->GetObjIdOf();
              return kZelOk;
            }),
            0);
  auto loaded = [&]() {
    ref<DbCachedData> data;
    DbPlaceHolder::MakeData(&data, pool);
    auto* d = static_cast<DbPlaceHolderData*>(data.get());
    d->tyConstructionM = 99;
    d->ServerVersionM = 5;
    EXPECT_EQ(Stored(id, [&](DbObject* o) { d->Load(o); }), 0);
    EXPECT_EQ(d->ServerVersionM, 5);  // the generated load did not run
    EXPECT_FALSE(d->IsSet(0));  // nor did it read ServerId
    return d->tyConstructionM;
  };
  EXPECT_EQ(loaded(), 0);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o, secondary;
              ZelStatus s = DbActive::OpenObject(pool, id.idFile, -1, &o);
              if (!s) s = DbCreateSecondaryObject(pool, 57, o, &secondary);
              return s;
            }),
            0);
  EXPECT_EQ(loaded(), 57);

  ref<DbPlaceHolder> fetched;
  EXPECT_EQ(InJob([&]() { return DbPlaceHolder::Fetch(id, &fetched); }), errDbUnderConstruction);
  EXPECT_FALSE(fetched);
}

}  // namespace
