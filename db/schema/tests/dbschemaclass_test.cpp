// The generated classes of the satellite guide and anchor types through real
// jobs on a mounted volume: defaults that stay out of the stored object,
// detached objects stored later, copy-on-write, the writing families, the
// reference table and its resolution, the gone check, read-only saves and
// loads of objects that lack a single value.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "db/cache/dbwatchtable.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbanchor.h"
#include "db/schema/dbapgboot.h"
#include "db/schema/dbapgcategorylabel.h"
#include "db/schema/dbapgcategorysystem.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgchanneldefinition.h"
#include "db/schema/dbapgfrequency.h"
#include "db/schema/dbapgnetwork.h"
#include "db/schema/dbapgprogram.h"
#include "db/schema/dbapgsatellite.h"
#include "db/schema/dbapgstate.h"
#include "db/schema/dbapguser.h"
#include "db/schema/dborqminiguide.h"
#include "db/schema/dbtypelayout.h"
#include "db/schema/tests/schemafixture.h"
#include "mfs/fslock.h"
#include "mfs/nmpath.h"
#include "platform/kelupath.h"
#include "runtime/perflog.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"

namespace {

using schematest::SchemaVolume;
using SchemaClassTest = SchemaVolume;

// The field's designator as the generic accessors take it.
DbFieldIndex Designator(uint16_t type, const char* field) {
  // Searches the layout by field name and joins the field's has bit and position into one index. A
  // type without a layout skips the loop; that case and an unknown name fail the test and return
  // 0.
  const DbTypeLayout* l = DbGetTypeLayout(type);
  for (uint16_t i = 0; l && i < l->fieldCount; i++)
    if (std::string(l->fields[i].name) == field) return DbMakeFieldIndex(l->fields[i].hasBit, l->fields[i].position);
  ADD_FAILURE() << field;
  return 0;
}

// The mask hides the other flags in flagsM, such as kDbCachedResolve, so a test can compare the
// dirty bits exactly.
uint32_t Dirty(const DbCached* h) { return h->Data()->flagsM & kDbCachedDirtyMask; }

TEST_F(SchemaClassTest, DefaultsStayOutOfTheStoredObjectAndLoadBack) {
  using S = DbApgStateBaseData;
  DbObjId state{}, channel{}, anchor{};
  ASSERT_EQ(Commit([&] {
              ref<DbApgState> s;
              ref<DbApgChannel> c;
              ref<DbAnchor> a;
              if (ZelStatus e = DbApgState::New(&s)) return e;
              if (ZelStatus e = DbApgChannel::New(21, &c)) return e;
              if (ZelStatus e = DbAnchor::New(4, &a)) return e;
              // A new object already answers with its defaults before it is saved, for example
              // 1800 and 43200. The counts after the commit show that the save leaves them out.
              EXPECT_EQ(s->GetForcedPgdChangeEnable(), 1);
              EXPECT_EQ(s->GetForcedPgdChangeRecheckSeconds(), 1800);
              EXPECT_EQ(s->GetForcedPgdChangeTimeGMT(), 43200);
              EXPECT_EQ(c->GetCanBeViewed(), 1);
              state = s->GetObjectRef();
              channel = c->GetObjectRef();
              anchor = a->GetObjectRef();
              return ZelStatus{kZelOk};
            }),
            0);
  for (DbAttrId a : {S::kAttrForcedPgdChangeEnable, S::kAttrForcedPgdChangeRecheckSeconds,
                     S::kAttrForcedPgdChangeTimeGMT, S::kAttrMarkerTransponder})
    EXPECT_EQ(Count(state, a), 0) << std::hex << a;
  // 21 was given to New and has to be stored, whereas CanBeViewed keeps its default 1 and leaves
  // no attribute.
  EXPECT_EQ(Ints(channel, DbApgChannelBaseData::kAttrSourceId), std::vector<int32_t>{21});
  EXPECT_EQ(Count(channel, DbApgChannelBaseData::kAttrCanBeViewed), 0);
  EXPECT_EQ(Ints(anchor, DbAnchorBaseData::kAttrNumber), std::vector<int32_t>{4});
  for (DbAttrId a : {DbAnchorBaseData::kAttrFlags, DbAnchorBaseData::kAttrOffsetNanos,
                     DbAnchorBaseData::kAttrOffsetSeconds})
    EXPECT_EQ(Count(anchor, a), 0);

  // Away from the default the value is stored; back at it, removed.
  for (int32_t recheck : {600, 1800}) {
    // The order of the two passes matters: 600 stores the attribute, and 1800, the default, has to
    // find it stored in order to remove it.
    ASSERT_EQ(Commit([&] {
                ref<DbApgState> s;
                ref<DbApgChannel> c;
                if (ZelStatus e = DbApgState::Fetch(state, &s)) return e;
                if (ZelStatus e = DbApgChannel::Fetch(channel, &c)) return e;
                // Loading fills in the defaults without marking the record dirty; otherwise a mere
                // fetch would cause a save.
                EXPECT_FALSE(s->IsModified());
                EXPECT_EQ(s->GetForcedPgdChangeTimeGMT(), 43200);
                EXPECT_FALSE(s->HasMarkerTransponder());
                s->SetForcedPgdChangeRecheckSeconds(recheck);
                // Exactly one bit is expected. On the second pass it is set too, since going back
                // to the default is a change that must reach the store.
                EXPECT_EQ(Dirty(s), DbDirtyBit(1));
                c->SetCanBeViewed(recheck == 600 ? 0 : 1);
                return ZelStatus{kZelOk};
              }),
              0);
    EXPECT_EQ(Ints(state, S::kAttrForcedPgdChangeRecheckSeconds),
              recheck == 600 ? std::vector<int32_t>{600} : std::vector<int32_t>{});
    EXPECT_EQ(Ints(channel, DbApgChannelBaseData::kAttrCanBeViewed),
              recheck == 600 ? std::vector<int32_t>{0} : std::vector<int32_t>{});
  }
  // One changed field, one dirty bit, one attribute written.
  ASSERT_EQ(Commit([&] {
              ref<DbAnchor> a;
              if (ZelStatus e = DbAnchor::Fetch(anchor, &a)) return e;
              a->SetOffsetSeconds(5);
              EXPECT_EQ(Dirty(a), 1u << 8);
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(Ints(anchor, DbAnchorBaseData::kAttrOffsetSeconds), std::vector<int32_t>{5});
  EXPECT_EQ(Count(anchor, DbAnchorBaseData::kAttrFlags), 0);
  ref<DbApgState> detached;
  DbApgState::NewDetached(&detached, pool);
  EXPECT_EQ(detached->GetForcedPgdChangeRecheckSeconds(), 1800);
  EXPECT_TRUE(detached->FIsNew());
}

TEST_F(SchemaClassTest, DetachedObjectsKeepTheirValuesWhenStored) {
  ref<DbApgBoot> boot;
  DbApgBoot::NewDetached(&boot, pool);
  boot->SetCaScid(7);
  boot->SetServerId(Text("boot-1"));
  EXPECT_TRUE(boot->FIsNew());
  // Without a stored object there is no identity yet, so the reference is the null id.
  EXPECT_TRUE(boot->GetObjectRef() == DbNullObjId);
  ref<DbApgCategorySystem> system;
  DbApgCategorySystem::NewDetached(&system, pool, Text("Genres"));
  ref<DbApgCategoryLabel> label;
  DbApgCategoryLabel::NewDetached(&label, pool, 1, 2, Text("Movies"));

  DbObjId bootId{}, systemId{};
  ASSERT_EQ(Commit([&] {
              ref<DbApgBoot> storedBoot;
              ref<DbCached> storedSystem, storedLabel;
              // Storing gives a second handle, storedBoot, with the values of the detached one.
              // The links below are set on the stored handles, which have ids.
              if (ZelStatus e = boot->CreatePrimary(&storedBoot)) return e;
              if (ZelStatus e = system->CreatePrimaryObject(&storedSystem)) return e;
              // A label is a subobject, so the system that holds it must be stored first.
              if (ZelStatus e = label->CreateSubobject(storedSystem, &storedLabel)) return e;
              static_cast<DbApgCategorySystem*>(storedSystem.get())->AddLabels(storedLabel);
              // The system is linked after its creation, when it has an id for the boot object to
              // refer to.
              storedBoot->SetRootCategorySystem(storedSystem);
              bootId = storedBoot->GetObjectRef();
              systemId = storedSystem->GetObjectRef();
              EXPECT_FALSE(storedBoot->FIsNew());
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_NE(bootId.idFile, 0u);
  EXPECT_EQ(Ints(bootId, DbApgBootBaseData::kAttrCaScid), std::vector<int32_t>{7});
  // A second job reads everything back through the links: boot to system, system to label 0. The
  // label's arguments 1 and 2 return as FCoreSet and Index.
  ASSERT_EQ(Job([&] {
              ref<DbApgBoot> b;
              ref<DbApgCategorySystem> s;
              ref<DbApgCategoryLabel> l;
              if (ZelStatus e = DbApgBoot::Fetch(bootId, &b)) return e;
              ref<ZelString> id;
              b->GetServerId(&id);
              EXPECT_STREQ(ZelString::Utf8(id), "boot-1");
              EXPECT_EQ(b->GetCaScid(), 7);
              EXPECT_FALSE(b->HasPipScid());
              if (ZelStatus e = b->GetRootCategorySystemObject(&s)) return e;
              EXPECT_TRUE(s->GetObjectRef() == systemId);
              if (ZelStatus e = s->GetLabelsObject(0, &l)) return e;
              ref<ZelString> text;
              l->GetLabel(&text);
              EXPECT_STREQ(ZelString::Utf8(text), "Movies");
              EXPECT_EQ(l->GetFCoreSet(), 1);
              EXPECT_EQ(l->GetIndex(), 2);
              EXPECT_FALSE(l->IsPrimary());
              return ZelStatus{kZelOk};
            }),
            0);
}

// The worked example's lists: a channel definition subobject fetched through
// the list's object getter; the reference form marks the list and flag 0x8.
// A satellite made by New (in a network of a boot object) stores its two
// required values and no frequency.
TEST_F(SchemaClassTest, ChannelDefinitionsAndSatellitesThroughTheirParents) {
  DbObjId channel{}, satellite{};
  ASSERT_EQ(Commit([&] {
              ref<DbApgChannel> c;
              ref<DbApgChannelDefinition> d;
              ref<DbApgBoot> b;
              ref<DbApgNetwork> n;
              ref<DbApgSatellite> s;
              if (ZelStatus e = DbApgChannel::New(30, &c)) return e;
              // The arguments 2, 3 and 4 come back below as NumberOfStreams, ServiceType and Spi.
              if (ZelStatus e = DbApgChannelDefinition::New(c, 2, 3, 4, &d)) return e;
              if (ZelStatus e = DbApgBoot::New(&b)) return e;
              if (ZelStatus e = DbApgNetwork::New(b, 7, &n)) return e;
              // Network and satellite are both made in the boot object b, although the satellite
              // is listed by the network: the first argument names the object that holds it,
              // AddSatellite the one that refers to it.
              if (ZelStatus e = DbApgSatellite::New(b, 1, 192, &s)) return e;
              b->AddNetworks(n);
              n->AddSatellite(s);
              c->AddChannelDefinition(d);
              // The object form was given a live handle, so nothing is left to resolve at the
              // save.
              EXPECT_EQ(c->Data()->flagsM & kDbCachedResolve, 0u);
              channel = c->GetObjectRef();
              satellite = s->GetObjectRef();
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(Ints(satellite, DbApgSatelliteBaseData::kAttrDirection), std::vector<int32_t>{1});
  EXPECT_EQ(Ints(satellite, DbApgSatelliteBaseData::kAttrOrbitalPosition), std::vector<int32_t>{192});
  EXPECT_EQ(Count(satellite, DbApgSatelliteBaseData::kAttrFrequency), 0);
  ASSERT_EQ(Job([&] {
              ref<DbApgChannel> c;
              ref<DbApgChannelDefinition> d;
              if (ZelStatus e = DbApgChannel::Fetch(channel, &c)) return e;
              if (ZelStatus e = c->GetChannelDefinitionObject(0, &d)) return e;
              EXPECT_EQ(d->GetNumberOfStreams(), 2);
              EXPECT_EQ(d->GetServiceType(), 3);
              EXPECT_EQ(d->GetSpi(), 4);
              EXPECT_FALSE(d->HasFrequencyIndex());
              // The list accepts the same reference twice, so the count goes from 1 to 2.
              c->AddChannelDefinitionRef(d->GetObjectRef());
              EXPECT_EQ(c->Data()->flagsM & (kDbCachedDirtyMask | kDbCachedResolve), (1u << 14) | kDbCachedResolve);
              EXPECT_EQ(c->GetChannelDefinitionCount(), 2);
              return ZelStatus{kZelOk};
            }),
            0);
}

TEST_F(SchemaClassTest, CopyOnWriteBetweenTwoJobsHandles) {
  DbObjId id{};
  ASSERT_EQ(Commit([&] {
              ref<DbApgChannel> c;
              ZelStatus e = DbApgChannel::New(5, &c);
              if (e == kZelOk) id = c->GetObjectRef();
              return e;
            }),
            0);
  ref<DbApgChannel> first, second;
  ASSERT_EQ(Job([&] { return DbApgChannel::Fetch(id, &first); }), 0);
  ASSERT_EQ(Job([&] {
              if (ZelStatus e = DbApgChannel::Fetch(id, &second)) return e;
              EXPECT_EQ(first->Data(), second->Data());
              // The first write gives this handle a record of its own; writing in place would
              // change first as well.
              second->SetSourceId(6);
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_NE(first->Data(), second->Data());
  EXPECT_EQ(first->GetSourceId(), 5);
  EXPECT_EQ(second->GetSourceId(), 6);
  EXPECT_FALSE(first->IsModified());
  EXPECT_EQ(Dirty(second), DbDirtyBit(24));
  ref<DbApgChannel> third;
  // The job did not store the 6, and the cached record is untouched, so a third fetch gets the
  // record of first, with 5.
  ASSERT_EQ(Job([&] { return DbApgChannel::Fetch(id, &third); }), 0);
  EXPECT_EQ(third->Data(), first->Data());
  EXPECT_EQ(third->GetSourceId(), 5);
}

TEST_F(SchemaClassTest, ClearRemovesTheAttributeButKeepsTheValueInMemory) {
  DbObjId id{};
  ASSERT_EQ(Commit([&] {
              ref<DbApgChannel> c;
              if (ZelStatus e = DbApgChannel::New(1, &c)) return e;
              c->SetTransmitNetworkId(9);
              id = c->GetObjectRef();
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(Ints(id, DbApgChannelBaseData::kAttrTransmitNetworkId), std::vector<int32_t>{9});
  ASSERT_EQ(Commit([&] {
              ref<DbApgChannel> c;
              if (ZelStatus e = DbApgChannel::Fetch(id, &c)) return e;
              c->ClearTransmitNetworkId();
              // The presence bit goes while the 9 stays in memory, so HasTransmitNetworkId has to
              // be asked before the getter's value is used. The field is dirty nonetheless, since
              // the save must remove the attribute.
              EXPECT_FALSE(c->HasTransmitNetworkId());
              EXPECT_FALSE(c->Data()->IsSet(16));
              EXPECT_EQ(c->GetTransmitNetworkId(), 9);
              EXPECT_EQ(Dirty(c), 1u << 30);
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(Count(id, DbApgChannelBaseData::kAttrTransmitNetworkId), 0);
  EXPECT_EQ(Ints(id, DbApgChannelBaseData::kAttrSourceId), std::vector<int32_t>{1});
}

TEST_F(SchemaClassTest, ListWritersRemoveWhatTheirFamilySays) {
  DbObjId a{}, b{}, c{};
  ASSERT_EQ(Commit([&] {
              ref<DbApgChannel> h;
              for (DbObjId* id : {&a, &b, &c}) {
                if (ZelStatus e = DbApgChannel::New(1, &h)) return e;
                *id = h->GetObjectRef();
              }
              return ZelStatus{kZelOk};
            }),
            0);
  ASSERT_EQ(Job([&] {
              ref<DbApgChannel> ha, hb, hc;
              DbApgChannel::Fetch(a, &ha);
              DbApgChannel::Fetch(b, &hb);
              DbApgChannel::Fetch(c, &hc);
              // Objects: the first equal reference only; none equal, the record still dirty.
              ref<DbApgUser> user;
              DbApgUser::NewDetached(&user, pool);
              // The list becomes a, b, a. Removing a has to leave b, a; a removal of each match
              // would leave b alone, so the repeated entry tells the two behaviours apart.
              for (DbCached* h : {ha.get(), hb.get(), ha.get()}) user->AddBlockedChannel(h);
              user->Data()->flagsM &= ~kDbCachedDirtyMask;
              user->RemoveBlockedChannel(ha);
              EXPECT_EQ(user->GetBlockedChannelCount(), 2);
              EXPECT_TRUE(user->GetBlockedChannel(0) == b && user->GetBlockedChannel(1) == a);
              // The dirty bits set so far are cleared by hand, so that the check below sees what
              // the next removal itself marks.
              user->Data()->flagsM &= ~kDbCachedDirtyMask;
              user->RemoveBlockedChannel(hc);
              EXPECT_EQ(user->GetBlockedChannelCount(), 2);
              EXPECT_EQ(Dirty(user), DbDirtyBit(0));
              return ZelStatus{kZelOk};
            }),
            0);
  // Ints: every equal value; by index: exactly that element.
  ref<DbApgChannelDefinition> d;
  DbApgChannelDefinition::NewDetached(&d, pool, 1, 2, 3);
  // The list runs 10, 11, 12, 11. Removing index 1 gives 10, 12, 11, removing the value 12 gives
  // 10, 11, and removing the value 11 leaves 10.
  for (int32_t v : {10, 11, 12, 11}) d->AddLanguageCode(v);
  d->Data()->flagsM &= ~kDbCachedDirtyMask;
  d->RemoveLanguageCodeAt(1);
  EXPECT_EQ(Dirty(d), 1u << 8);
  d->RemoveLanguageCode(12);
  ASSERT_EQ(d->GetLanguageCodeCount(), 2);
  EXPECT_EQ(d->GetLanguageCode(0), 10);
  EXPECT_EQ(d->GetLanguageCode(1), 11);
  d->RemoveLanguageCode(11);
  EXPECT_EQ(d->GetLanguageCodeCount(), 1);
  // Strings: the very object, not an equal text.
  ref<DbApgProgram> p;
  DbApgProgram::NewDetached(&p, pool);
  // Two objects with equal text, and a third is passed to the first removal: it is neither of
  // them, so the count stays 2. Removing one then leaves two.
  ref<ZelString> one = Text("x"), two = Text("x");
  p->AddCwpDescription(one);
  p->AddCwpDescription(two);
  p->RemoveCwpDescription(Text("x"));
  EXPECT_EQ(p->GetCwpDescriptionCount(), 2);
  p->RemoveCwpDescription(one);
  ref<ZelString> left;
  p->GetCwpDescription(0, &left);
  EXPECT_EQ(left.get(), two.get());
  p->ClearCwpDescription();
  EXPECT_FALSE(p->HasCwpDescription());
}

TEST_F(SchemaClassTest, ReferenceTableRowsAndTheirResolution) {
  ref<DbApgBoot> detached;
  DbApgBoot::NewDetached(&detached, pool);
  // Rows run until one with target 0, so a reader needs no count. A type without references starts
  // with that row, as DbApgFrequency shows.
  const DbReferenceRow* rows = detached->GetReferenceTable();
  EXPECT_EQ(rows[0].kind, kDbRefMulti);
  EXPECT_EQ(rows[0].field, Designator(76, "Networks"));
  EXPECT_EQ(rows[0].target, 79u);
  EXPECT_EQ(rows[1].kind, kDbRefOptional);
  EXPECT_EQ(rows[1].field, Designator(76, "RootCategorySystem"));
  EXPECT_EQ(DbFieldHasBit(rows[1].field), 4u);
  EXPECT_EQ(rows[1].target, 77u);
  EXPECT_EQ(rows[2].target, 0u);
  ref<DbApgFrequency> none;
  DbApgFrequency::NewDetached(&none, pool, 3);
  EXPECT_EQ(none->GetReferenceTable()[0].target, 0u);

  // Without RootCategorySystem only the Networks list is resolved; its
  // field's null reference would fail.
  Vouch vouch;
  DbObjId bootId{};
  ASSERT_EQ(Commit([&] {
              ref<DbApgBoot> boot;
              ref<DbApgNetwork> net;
              if (ZelStatus e = DbApgBoot::New(&boot)) return e;
              if (ZelStatus e = DbApgNetwork::New(boot, 3, &net)) return e;
              boot->AddNetworksRef(net->GetObjectRef());
              EXPECT_TRUE(boot->Data()->flagsM & kDbCachedResolve);
              bootId = boot->GetObjectRef();
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(Count(bootId, DbApgBootBaseData::kAttrNetworks), 1);
  EXPECT_EQ(Count(bootId, DbApgBootBaseData::kAttrRootCategorySystem), 0);
  EXPECT_EQ(Commit([&] {
              ref<DbApgBoot> boot;
              if (ZelStatus e = DbApgBoot::Fetch(bootId, &boot)) return e;
              // The null reference makes the field present without a target. An absent field is
              // skipped when references are resolved, but a present one is not, so this commit
              // fails where the one above passed.
              boot->SetRootCategorySystemRef(DbNullObjId);
              EXPECT_TRUE(boot->HasRootCategorySystem());
              return ZelStatus{kZelOk};
            }),
            errDbCorruptObject);
}

TEST_F(SchemaClassTest, AReferenceToAGoneObjectIsReportedAndStored) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  DbObjId program{Make(87, [](DbObject* o) { o->SetInt(DbApgChannelBaseData::kAttrSourceId, 2); }), -1};
  ASSERT_NE(program.idFile, 0u);
  ref<DbApgChannel> c;
  DbApgChannel::NewDetached(&c, pool, 1);
  c->Data()->flagsM &= ~kDbCachedDirtyMask;
  FsDibs* dibs = DbWatchTable();
  ASSERT_EQ(Job([&] {
              dibs->BeginMarking();
              dibs->Mark(program.idFile);
              // The reference has to be set while the mark is in place, because the setter looks
              // at the marks at the moment of the call.
              c->SetDefaultProgramRef(program);
              dibs->ClearMarks();
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_TRUE(c->HasDefaultProgram());
  EXPECT_TRUE(c->GetDefaultProgram() == program);
  EXPECT_EQ(c->Data()->flagsM & (kDbCachedDirtyMask | kDbCachedResolve), (1u << 18) | kDbCachedResolve);
  // The text starts at the type, leaving out the detached object's own id. The attribute 0x57001e
  // carries the type in its upper 16 bits, as 0x57 is 87.
  char expected[120];
  std::snprintf(expected, sizeof expected, "of type 87 tried to point at GONE object %u/-1 in attribute 0x57001e",
                program.idFile);
  EXPECT_TRUE(log.Saw(expected));
  // A null reference is stored without the check.
  c->SetDefaultProgramRef(DbNullObjId);
  EXPECT_TRUE(c->GetDefaultProgram() == DbNullObjId);
  EXPECT_EQ(log.Count("tried to point at GONE", 1), 1);
}

TEST_F(SchemaClassTest, GuideInclusionExpressionReadsTheWordPacking) {
  ref<DbApgChannel> c;
  DbApgChannel::NewDetached(&c, pool, 1);
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  // Five bytes take three ints: one for the byte count, then 1 to 4 in the first data int and 5 in
  // the second.
  c->SetBytesAt(Designator(87, "GuideInclusionExpr"), bytes, 5);
  ASSERT_EQ(c->GetGuideInclusionExprCount(), 3);
  int32_t n = -1;
  uint8_t* buffer = nullptr;
  ASSERT_EQ(c->GetGuideInclusionExprBytes(pool, &n, &buffer), 0);
  EXPECT_EQ(n, 5);
  // The buffer is filled in whole ints, so 5 bytes of content occupy 8 and the last three are
  // zero; n gives the true length.
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
  // The caller owns the buffer and returns it to the pool it passed in.
  pool->Free(buffer);
  // A count the list does not hold is refused; an empty expression has no buffer.
  c->RemoveGuideInclusionExprAt(2);
  // Count 5 now stands before a single data int with 4 bytes, so the read is refused rather than
  // run past the list.
  EXPECT_EQ(c->GetGuideInclusionExprBytes(pool, &n, &buffer), errDbCorruptObject);
  c->ClearGuideInclusionExpr();
  EXPECT_EQ(c->GetGuideInclusionExprBytes(pool, &n, &buffer), errDbCorruptObject);
  c->AddGuideInclusionExpr(0x100);  // only the low byte counts
  // 0x100 has a low byte of 0, so the length is 0 and no data int is needed. buffer must come back
  // null, not with the pointer freed above.
  ASSERT_EQ(c->GetGuideInclusionExprBytes(pool, &n, &buffer), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(buffer, nullptr);
}

// Each concept is true just when its call compiles, so the missing setter and New are checked at
// build time without a failing call in the test.
template <class T>
concept Writable = requires(T t) { t.SetName(nullptr); };
template <class T>
concept Creatable = requires(ref<T>* out) { T::New(out); };
static_assert(!Writable<DbOrqMiniGuide> && !Creatable<DbOrqMiniGuide>, "read-only: getters only");
// Shows that Creatable can be true at all; a mistake in the concept would otherwise let the
// negative check above pass unnoticed.
static_assert(Creatable<DbApgBoot>);

TEST_F(SchemaClassTest, AReadOnlyTypeSavesOnlyTheBitsBits) {
  DbObjId id{Make(104,
                  [](DbObject* o) {
                    o->SetStringUtf8(DbOrqMiniGuideBaseData::kAttrName, "name");
                    o->SetStringUtf8(DbOrqMiniGuideBaseData::kAttrChannelId, "c7");
                  }),
             -1};
  ASSERT_EQ(Commit([&] {
              ref<DbOrqMiniGuide> g;
              if (ZelStatus e = DbOrqMiniGuide::Fetch(id, &g)) return e;
              ref<ZelString> name;
              g->GetName(&name);
              EXPECT_STREQ(ZelString::Utf8(name), "name");
              EXPECT_FALSE(g->HasDescription());
              g->SetBitsFlag0();
              g->SetBitsFlag1(1);
              // The type has no setters, so the test edits the record directly: the name is
              // changed and every dirty bit set, as if the whole object had to be written.
              g->Data()->flagsM |= kDbCachedDirtyMask;
              g->Data()->NameM = Text("changed");
              return ZelStatus{kZelOk};
            }),
            0);
  Stored(id, [](DbObject* o) {
    EXPECT_STREQ(o->GetStringAt(DbOrqMiniGuideBaseData::kAttrName, 0), "name");
    EXPECT_TRUE(o->GetBit(kDbAttrBits, 0));
    EXPECT_TRUE(o->GetBit(kDbAttrBits, 1));
  });
}

// An object opened without the schema check (the ignore-schema switch) need
// not hold its single values: the record reads 0 or null. A null text saves
// as "" for a single attribute and as absent for an optional one, where the
// object store would follow the null.
TEST_F(SchemaClassTest, AnObjectWithoutItsSingleValuesLoads) {
  // Switched on before the objects are made, since neither holds the value its type requires.
  DbSetIgnoreSchema(true);
  DbObjId channel{Make(87, [](DbObject*) {}), -1};
  DbObjId system{Make(77, [](DbObject*) {}), -1};
  ASSERT_EQ(Commit([&] {
              ref<DbApgChannel> c;
              ref<DbApgCategorySystem> s;
              if (ZelStatus e = DbApgChannel::Fetch(channel, &c)) return e;
              if (ZelStatus e = DbApgCategorySystem::Fetch(system, &s)) return e;
              EXPECT_EQ(c->GetSourceId(), 0);
              // The text starts non-null so that the null below proves the getter wrote to it.
              ref<ZelString> title = Text("set");
              s->GetTitle(&title);
              EXPECT_EQ(title.get(), nullptr);
              // Assigning the record to itself marks its fields dirty with their values unchanged,
              // so the save has to write the null title.
              s->AssignFrom(s);
              c->SetLongName(nullptr);  // set, but no text: stored as absent
              return ZelStatus{kZelOk};
            }),
            0);
  Stored(system, [](DbObject* o) { EXPECT_STREQ(o->GetStringAt(DbApgCategorySystemBaseData::kAttrTitle, 0), ""); });
  EXPECT_EQ(Count(channel, DbApgChannelBaseData::kAttrLongName), 0);
}

TEST_F(SchemaClassTest, FetchesAnswerTheCachesStatusAndLeaveTheOutAlone) {
  DbObjId channel{}, state{};
  ASSERT_EQ(Commit([&] {
              ref<DbApgChannel> c;
              ref<DbApgState> s;
              if (ZelStatus e = DbApgChannel::New(1, &c)) return e;
              if (ZelStatus e = DbApgState::New(&s)) return e;
              channel = c->GetObjectRef();
              state = s->GetObjectRef();
              return NmPath::Link(pool, "/ApgChannelSeven", channel.idFile);
            }),
            0);
  ASSERT_EQ(Job([&] {
              ref<DbApgState> kept;
              DbApgState::NewDetached(&kept, pool);
              // out starts with a real handle. Comparing it with kept afterwards shows that the
              // failed fetches did not touch it, not even to null it.
              ref<DbApgState> out = kept;
              // An existing object of another type is a schema violation; an id with no object,
              // made here by adding 999, and an unknown path are not found.
              EXPECT_EQ(DbApgState::Fetch(channel, &out), errDbSchemaViolation);
              EXPECT_EQ(DbApgState::Fetch(DbObjId{channel.idFile + 999, -1}, &out), errDbNotFound);
              EXPECT_EQ(DbApgState::FetchByPath("/NoSuchName", &out), errDbNotFound);
              EXPECT_EQ(out.get(), kept.get());
              ref<DbApgChannel> byPath;
              ref<ZelString> path = Text("/ApgChannelSeven");
              if (ZelStatus e = DbApgChannel::FetchByPath(path, &byPath)) return e;
              EXPECT_TRUE(byPath->GetObjectRef() == channel);
              // The table form is the cache manager's entry for the type.
              ref<DbCached> any;
              if (ZelStatus e = DbCachedFetchAnyType(state, &any)) return e;
              EXPECT_EQ(any->GetTypeCode(), 110);
              EXPECT_EQ(static_cast<DbApgState*>(any.get())->GetForcedPgdChangeTimeGMT(), 43200);
              return ZelStatus{kZelOk};
            }),
            0);
  const DbFetchFn* table = DbGetFetchTable();
  ASSERT_NE(table, nullptr);
  // One entry per generated type, however many the descriptions hold.
  int32_t entries = 0, generated = 0;
  // Table and layouts are counted in one pass, so a type added to the schema needs no new number
  // here; the two counts must agree.
  for (uint32_t code = 0; code < kDbSchemaTypeCount; code++) {
    entries += table[code] != nullptr;
    generated += DbGetTypeLayout(code) != nullptr;
  }
  EXPECT_EQ(entries, generated);
  EXPECT_GE(entries, 18);
  EXPECT_EQ(table[87], static_cast<DbFetchFn>(&DbApgChannelBase::Fetch));
  EXPECT_EQ(table[1], nullptr);
}

}  // namespace

namespace {

// The performance log's counter records, read little-endian: key at byte
// 12, then minimum, maximum, sum and count.
std::map<uint32_t, uint32_t> CountersInLog() {
  std::string file = kelutest::ReadFile(KeluPath("/var/log/perflog"));
  const uint8_t* p = reinterpret_cast<const uint8_t*>(file.data());
  // The top byte is made unsigned before the shift, because a value of 128 or more shifted by 24
  // would not fit a signed int.
  auto le = [](const uint8_t* q) { return q[0] | q[1] << 8 | q[2] << 16 | static_cast<uint32_t>(q[3]) << 24; };
  std::map<uint32_t, uint32_t> counts;
  // The first byte of a record is its length without that byte itself: 31 means the next record
  // starts 32 bytes on. A counter record has 5 in its second byte and its count at 12 + 4 * 4 =
  // 28, hence the check for 32 bytes. A key seen again replaces the earlier count.
  for (size_t at = 0; at + 16 <= file.size(); at += p[at] + 1u)
    if (p[at + 1] == 5 && at + 32 <= file.size()) counts[le(p + at + 12)] = le(p + at + 28);
  return counts;
}

TEST_F(SchemaClassTest, FetchesCountTheirOutcome) {
  DbObjId id{};
  ASSERT_EQ(Commit([&] {
              ref<DbApgState> s;
              ZelStatus e = DbApgState::New(&s);
              if (e == kZelOk) id = s->GetObjectRef();
              return e == kZelOk ? NmPath::Link(pool, "/ApgStateByName", id.idFile) : e;
            }),
            0);
  // Counters live in the thread group: a program's main thread, and in it a
  // fresh cache, so the first fetch loads.
  DbCacheManager::Destroy();
  manager = nullptr;
  DbForgetGlobals();
  ZelThread* main = ZelThread::CreateMainThread(pool, "schematest");
  ASSERT_NE(main, nullptr);
  DbCacheManager::Create(pool, 0, 0, 0, &manager);
  setenv("ZEL_PERF_SERVER", "", 1);
  ZelPerformance::Init();
  ASSERT_EQ(Job([&] {
              ref<DbApgState> s;
              EXPECT_EQ(DbApgState::Fetch(id, &s), 0);
              return ZelStatus{kZelOk};
            }),
            0);
  // The record loaded by the first job is now in the cache, so the fetch by id and the one by path
  // both count as cache hits. The failures are one by id and two by path.
  ASSERT_EQ(Job([&] {
              ref<DbApgState> s;
              EXPECT_EQ(DbApgState::Fetch(id, &s), 0);
              EXPECT_EQ(DbApgState::Fetch(DbObjId{id.idFile + 999, -1}, &s), errDbNotFound);
              EXPECT_EQ(DbApgState::FetchByPath("/ApgStateByName", &s), 0);
              EXPECT_EQ(DbApgState::FetchByPath("/None", &s), errDbNotFound);
              EXPECT_EQ(DbApgState::FetchByPath("/None", &s), errDbNotFound);
              return ZelStatus{kZelOk};
            }),
            0);
  // Evicted, the record waits in the kept set; taken back it was not in
  // the cache, so the fetch counts as a load.
  manager->pLockM->Lock();
  manager->EvictOne();
  manager->pLockM->Unlock();
  ASSERT_EQ(manager->KeptCount(), 1);
  ASSERT_EQ(Job([&] {
              ref<DbApgState> s;
              return DbApgState::Fetch(id, &s);
            }),
            0);
  EXPECT_EQ(manager->KeptCount(), 0);
  // The counters have to be written out before the log is read.
  ZelPerformance::Flush(0);
  unsetenv("ZEL_PERF_SERVER");
  std::map<uint32_t, uint32_t> counts = CountersInLog();
  // The reference is dropped before Destroy, and the main thread is unset last, after the cache
  // that was created in it.
  manager = nullptr;
  DbCacheManager::Destroy();
  ZelThread::SetCurrent(nullptr);
  // In these keys the upper half tells fetches by id, 2, from fetches by path, 4, and the lower
  // half gives the outcome: 3 from the cache, 4 loaded, 5 failed.
  EXPECT_EQ(counts[0x20004], 2u);  // loaded, once from the kept set
  EXPECT_EQ(counts[0x20003], 1u);  // from the cache
  EXPECT_EQ(counts[0x20005], 1u);  // failed
  EXPECT_EQ(counts[0x40003], 1u);
  // No fetch by path had to load; a key missing from the log also reads as 0 here.
  EXPECT_EQ(counts[0x40004], 0u);
  EXPECT_EQ(counts[0x40005], 2u);
}

}  // namespace
