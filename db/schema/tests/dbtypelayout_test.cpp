// What the generator emitted for every type of the box, against the layout
// its rules compute from the .def files: the constant layout by type code,
// the reference table and server-identity designators at the emitted
// positions, the creation slots that refuse, the has-value set's width, and
// the registry linked into the box itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/schema/dbanchor.h"
#include "db/schema/dbapgboot.h"
#include "db/schema/dbapgcategorylabel.h"
#include "db/schema/dbapgcategorysystem.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgchanneldefinition.h"
#include "db/schema/dbapgdealerpip.h"
#include "db/schema/dbapgfrequency.h"
#include "db/schema/dbapgnetwork.h"
#include "db/schema/dbapgpip.h"
#include "db/schema/dbapgprogram.h"
#include "db/schema/dbapgsatellite.h"
#include "db/schema/dbapgschedule.h"
#include "db/schema/dbapgscheduleevent.h"
#include "db/schema/dbapgstate.h"
#include "db/schema/dbapgupdatelist.h"
#include "db/schema/dbapguser.h"
#include "db/schema/dborqminiguide.h"
#include "db/schema/dbtypelayout.h"
#include "db/schema/tool/gendef.h"
#include "db/schema/tool/genlayout.h"
#include "db/cache/dbcachemanager.h"
#include "db/core/dbstatus.h"
#include "runtime/mempool.h"
#include "testing/kelutest.h"

// offsetof of the base record's flags word: a class with virtual functions.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

struct TypeClass {
  DbDataFactory makeData;
  DbHandleFactory makeHandle;
};

#define CLASS(T) TypeClass{&T::MakeData, &T::MakeHandle}
const TypeClass kClasses[] = {
    CLASS(DbAnchor),          CLASS(DbOrqMiniGuide),   CLASS(DbApgBoot),          CLASS(DbApgNetwork),
    CLASS(DbApgFrequency),    CLASS(DbApgCategorySystem), CLASS(DbApgCategoryLabel), CLASS(DbApgChannel),
    CLASS(DbApgChannelDefinition), CLASS(DbApgDealerPip), CLASS(DbApgPip),        CLASS(DbApgProgram),
    CLASS(DbApgSatellite),    CLASS(DbApgSchedule),    CLASS(DbApgScheduleEvent), CLASS(DbApgState),
    CLASS(DbApgUpdateList),   CLASS(DbApgUser),
};
#undef CLASS

// Every type the box's .def files describe, as the generator's rules lay it out.
std::vector<GenLayout> SourceLayouts() {
  std::vector<GenTypeDef> defs;
  std::string e;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KELU_SOURCE_ROOT) + "/db/schema/types")) {
    if (entry.path().extension() != ".def") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(GenParseDefs(text.str(), entry.path().string(), &defs, &e)) << e;
  }
  std::vector<GenLayout> out;
  for (const GenTypeDef& d : defs) {
    GenLayout l;
    EXPECT_TRUE(GenComputeLayout(d, {}, false, &l, &e)) << e;
    out.push_back(l);
  }
  return out;
}

uint8_t Bit(int32_t b) { return b == kGenNone ? 0xFF : static_cast<uint8_t>(b); }

class TypeLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ZelMempool::CreatePrivate("layout", 1u << 20, nullptr, &pool), 0); }
  void TearDown() override { pool->~ZelMempool(); }
  ZelMempool* pool = nullptr;
};

TEST_F(TypeLayoutTest, EmittedLayoutsAreTheComputedOnes) {
  std::vector<GenLayout> layouts = SourceLayouts();
  ASSERT_GE(layouts.size(), std::size(kClasses));
  int32_t tables = 0;
  for (uint32_t code = 0; code < kDbSchemaTypeCount; code++) tables += DbGetTypeLayout(code) != nullptr;
  EXPECT_EQ(tables, static_cast<int32_t>(layouts.size()));
  for (const GenLayout& g : layouts) {
    SCOPED_TRACE(g.name);
    const DbTypeLayout* l = DbGetTypeLayout(g.typeCode);
    ASSERT_NE(l, nullptr);
    EXPECT_NE(DbGetFetchTable()[g.typeCode], nullptr);
    EXPECT_EQ(l->name, g.name);
    EXPECT_EQ(l->primary, g.primary);
    EXPECT_EQ(l->hasBitWidth, g.hasBitWidth);
    ASSERT_EQ(l->fieldCount, g.fields.size());
    // Fields follow the base record's flags word, in field order.
    uint32_t last = offsetof(DbCachedData, flagsM) + 3;
    for (size_t i = 0; i < g.fields.size(); i++) {
      const DbFieldLayout& f = l->fields[i];
      const GenField& want = g.fields[i];
      EXPECT_EQ(f.name, want.name);
      EXPECT_EQ(f.attribute, want.attribute);
      EXPECT_EQ(f.kind, want.kind);
      EXPECT_EQ(f.cardinality, want.cardinality);
      EXPECT_EQ(f.hasBit, Bit(want.hasBit));
      EXPECT_EQ(f.dirtyBit, Bit(want.dirtyBit));
      EXPECT_EQ(f.hasDefault != 0, want.hasDefault);
      EXPECT_EQ(f.defaultValue, want.defaultValue);
      EXPECT_GT(f.position, last);  // fields in order, after the base record
      last = f.position;
    }
  }
  EXPECT_EQ(DbGetTypeLayout(0), nullptr);
  EXPECT_EQ(DbGetTypeLayout(9), nullptr);  // a type without classes
  EXPECT_EQ(DbGetTypeLayout(kDbSchemaTypeCount), nullptr);
}

// Every slot a type does not generate keeps the base answer; rows and
// designators name the emitted positions.
TEST_F(TypeLayoutTest, HandleSlotsFollowTheLayout) {
  std::vector<GenLayout> layouts = SourceLayouts();
  for (const TypeClass& type : kClasses) {
    ref<DbCachedData> data;
    type.makeData(&data, pool);
    data->InitNew();
    auto found = std::find_if(layouts.begin(), layouts.end(),
                              [&](const GenLayout& x) { return x.typeCode == data->GetTypeCode(); });
    ASSERT_NE(found, layouts.end());
    const GenLayout& g = *found;
    SCOPED_TRACE(g.name);
    const DbTypeLayout* l = DbGetTypeLayout(g.typeCode);
    ref<DbCached> h;
    type.makeHandle(&h, pool, data, 0);
    EXPECT_EQ(h->GetTypeCode(), g.typeCode);
    EXPECT_EQ(h->IsPrimary(), g.primary);
    auto designator = [&](int32_t i) { return DbMakeFieldIndex(Bit(g.fields[i].hasBit), l->fields[i].position); };

    const DbReferenceRow* row = h->GetReferenceTable();
    for (int32_t i : g.referenceRows) {
      const GenField& f = g.fields[i];
      EXPECT_EQ(row->kind, f.cardinality == kDbCardOptional ? 0 : f.cardinality == kDbCardSingle ? 1 : 3) << f.name;
      EXPECT_EQ(row->field, designator(i)) << f.name;
      EXPECT_EQ(row->target, f.target) << f.name;
      row++;
    }
    EXPECT_EQ(row->target, 0u);

    DbFieldIndex a = 1, b = 1, c = 1;
    ZelStatus ids = h->GetServerIdFields(&a, &b, &c);
    if (g.serverIdFields) {
      EXPECT_EQ(ids, 0);
      EXPECT_EQ(a, designator(0));
      EXPECT_EQ(b, designator(1));
      EXPECT_EQ(c, designator(2));
      EXPECT_EQ(DbFieldHasBit(c), kDbNoHasBit);
    } else {
      EXPECT_EQ(ids, errDbNoServerIdentity);
    }
    ref<DbCached> none;
    if (!g.detached || !g.primary) {
      EXPECT_EQ(h->CreatePrimaryObject(&none), errDbCannotCreate);
    }
    if (!g.detached || g.primary) {
      EXPECT_EQ(h->CreateSubobject(h, &none), errDbCannotCreate);
    }
    EXPECT_FALSE(none);

    // Has-value bits past the set's width read false and cannot be set.
    uint32_t width = static_cast<uint32_t>(g.hasBitWidth);
    data->SetIsSet(width, true);
    EXPECT_FALSE(data->IsSet(width));
    if (width) {
      data->SetIsSet(width - 1, true);
      EXPECT_TRUE(data->IsSet(width - 1));
      data->SetIsSet(width - 1, false);
      EXPECT_FALSE(data->IsSet(width - 1));
    }
  }
}

// The box links the registry whole, so the fetch table stands in keluapp
// and not only in test programs.
TEST(SchemaRegistryTest, TheBoxLinksTheRegistry) {
  std::string app = kelutest::Program("keluapp");
  std::string out = kelutest::Root() + "/symbols";
  std::string run = "nm -C " + app + " > " + out;
  ASSERT_EQ(std::system(run.c_str()), 0);
  std::string symbols = kelutest::ReadFile(out);
  EXPECT_NE(symbols.find("DbGetTypeLayout(unsigned int)"), std::string::npos);
  EXPECT_NE(symbols.find("DbApgChannelBase::Fetch(DbObjId const&, ref<DbCached>*)"), std::string::npos);
}

}  // namespace
