/*
 * Builds guide data in a test database and reads back the channels that the setup code makes from
 * it. A test stores stations first, then headends that refer to them by id, then a postal code or
 * a cable source that refers to the headends. After the call under test, Channels turns a source's
 * list into rows that can be compared directly. Guide objects are written in transactions with the
 * schema check switched off, and that switch stays off until TearDown. The helpers report failures
 * through gtest, and those that return an id give a zeroed one when the transaction fails before
 * the id is read.
 */
#pragma once
// A database with the guide's side of the channel lists: stations, headends
// with their lineups and channels, postal codes, and the setup's signal
// sources read back as rows.
#include <gtest/gtest.h>

#include <vector>

#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbindexnames.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbheadend.h"
#include "db/schema/tests/schemadb.h"

namespace lineupstest {

// One channel of a lineup: its number there and the station it carries. The station may be any
// stored object, which lets a test refer to something that is not a station.
struct Listed {
  int32_t number;
  DbObjId station;
};
struct LineupEntry {
  int32_t type;
  std::vector<Listed> channels;
};
// What a source's channel holds: number, Surf, Record.
using Row = std::vector<int32_t>;

struct LineupsTest : schematest::SchemaDb {
  static ZelStatus Raw(uint16_t type, ref<DbObject>* o) {
    // The setting outlasts this call, so the attributes added after creation are not checked
    // either. TearDown restores the check.
    DbSetIgnoreSchema(true);  // the guide objects hold only what these tests need
    return DbDatabase::CreateObject(pool, type, o);
  }
  void TearDown() override {
    // The check is switched back on before the base class takes the database down, so the next
    // test starts with it enabled.
    DbSetIgnoreSchema(false);
    SchemaDb::TearDown();
  }

  // from's attribute refers to the stored object to.
  static ZelStatus Link(DbObject* from, DbAttrId attr, DbObjId to) {
    ref<DbObject> target;
    ZelStatus s = DbActive::OpenObject(pool, to.idFile, to.idSubobject, &target);
    // The reference is added only when the target could be opened; otherwise the caller gets the
    // status and returns it from its transaction.
    if (s == kZelOk) from->AddObjectWithoutSchemaCheck(attr, target.get());
    return s;
  }

  // A station, with its over-the-air number when fcc >= 0, its guide id and
  // call sign when given.
  static DbObjId Station(int32_t fcc, const char* tmsId = nullptr, const char* callSign = nullptr) {
    DbObjId id{};
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                ZelStatus s = Raw(5, &o);
                if (s) return s;
                // A negative fcc leaves the attribute absent, which is how a test gets a station
                // without an over-the-air number.
                if (fcc >= 0) o->AddInt(0x5001a, fcc);
                if (tmsId) o->AddStringUtf8(0x50010, tmsId);
                if (callSign) o->AddStringUtf8(0x50012, callSign);
                id = o->GetObjIdOf();
                return kZelOk;
              }),
              0);
    return id;
  }

  // Stores a headend with its lineups in the order given, an order the tests rely on when they
  // compare channel rows. A null location leaves that attribute absent. The ids of the lineups are
  // appended to lineupIds, which is not cleared first.
  static DbObjId Headend(const char* location, const std::vector<LineupEntry>& lineups,
                         std::vector<DbObjId>* lineupIds = nullptr) {
    DbObjId id{};
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> h;
                ZelStatus s = Raw(23, &h);
                if (s) return s;
                if (location) h->AddStringUtf8(0x170019, location);
                for (const LineupEntry& entry : lineups) {
                  ref<DbObject> lineup;
                  if ((s = DbDatabase::CreateSubobject(pool, 45, h.get(), &lineup))) return s;
                  lineup->AddInt(0x2d0011, entry.type);
                  for (const Listed& c : entry.channels) {
                    ref<DbObject> ch;
                    // The channel is created as a subobject of the headend, like the lineup, and
                    // the lineup then refers to it. Both therefore share the headend's file.
                    if ((s = DbDatabase::CreateSubobject(pool, 24, h.get(), &ch))) return s;
                    ch->AddInt(0x180012, c.number);
                    if ((s = Link(ch.get(), 0x180011, c.station))) return s;
                    lineup->AddObject(0x2d0012, ch.get());
                  }
                  h->AddObject(0x170017, lineup.get());
                  if (lineupIds) lineupIds->push_back(lineup->GetObjIdOf());
                }
                id = h->GetObjIdOf();
                return kZelOk;
              }),
              0);
    return id;
  }

  // Stores the postal code with its headends in list order, then makes it the setup's current
  // code. If storing fails, the assertion returns before the current code is changed.
  static void PostalCode(const char* code, const std::vector<DbObjId>& headends) {
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                ZelStatus s = Raw(50, &o);
                if (s) return s;
                o->AddStringUtf8(DbIndexAttr(50, "PostalCode"), code);
                for (const DbObjId& h : headends)
                  if ((s = Link(o.get(), 0x320011, h))) return s;
                return kZelOk;
              }),
              0);
    SetPostalCode(pool, ref<ZelString>(new (pool) ZelString(code)).get());
  }

  // A new cable source on the headend with the lineup types.
  static void CableSource(DbObjId headend, std::vector<int32_t> types) {
    ASSERT_EQ(CreateSignalSource(pool, 2, 1, -1, -1), 0);
    // A new source goes to the end of the list, so its index is the count less one. The tests
    // address the first one made here as 1 and the next as 2.
    int32_t index = GetNumSignalSources(pool) - 1;
    ASSERT_EQ(InJob([&]() -> ZelStatus {
                ref<DbSignalSource> source;
                ref<DbHeadend> h;
                ZelStatus s = GetSignalSourceNoRetry(index, &source);
                if (!s) s = DbHeadend::Fetch(headend, &h);
                if (s) return s;
                source->SetHeadend(h.get());
                for (int32_t t : types) source->AddLineupType(t);
                // The headend and types are set on the object in memory, and saving it within the
                // job is what lets the later calls see them.
                return DbJobSaveObject(source.get());
              }),
              0);
  }

  static std::vector<Row> Channels(int32_t index, std::vector<DbObjId>* stations = nullptr) {
    std::vector<Row> rows;
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                // Clearing at the start of the body means that a repeated run of the job would not
                // list the channels twice.
                rows.clear();
                ref<DbSignalSource> source;
                ZelStatus s = GetSignalSourceNoRetry(index, &source);
                // Testing the status first keeps source from being used when it could not be
                // fetched.
                for (int32_t i = 0; !s && i < source->GetChannelCount(); i++) {
                  ref<DbChannel> c;
                  if ((s = source->GetChannelObject(i, &c))) break;
                  // Each channel also records the index of its source, which has to agree with the
                  // list it was found in.
                  EXPECT_EQ(c->GetSourceIndex(), index);
                  rows.push_back({c->GetNumber(), c->GetSurf(), c->GetRecord()});
                  if (stations) stations->push_back(c->GetStation());
                }
                return s;
              }),
              0);
    return rows;
  }
};

}  // namespace lineupstest
