#pragma once
// A database of made-up IR codes: objects of both formats stored at their
// paths, and the rows a record answers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "db/core/dbthreadstate.h"
#include "db/schema/dbirblastdata.h"
#include "db/schema/dbirformat.h"
#include "db/schema/dbirkeluformat.h"
#include "db/schema/tests/schemadb.h"
#include "input/irdbinterface.h"
#include "input/tests/irfixture.h"
#include "mfs/nmpath.h"

namespace irtest {

using Values = std::vector<int32_t>;

struct IrDb : schematest::SchemaDb {
  void SetUp() override {
    SchemaDb::SetUp();
    DbSetIgnoreSchema(true);  // downloaded objects, only their int attributes
  }

  // A stored object of `type` linked at `path`, with the attributes' values.
  void Store(uint16_t type, const std::string& path, const std::vector<std::pair<DbAttrId, Values>>& attrs) {
    uint32_t fsid = Make(type, [&](DbObject* o) {
      for (const auto& [attr, values] : attrs)
        for (int32_t v : values) o->AddInt(attr, v);
    });
    ASSERT_NE(fsid, 0u);
    ASSERT_EQ(Tx([&]() { return NmPath::LinkMakingDirectories(pool, path.c_str(), fsid); }), 0);
  }
  void StoreKelu(int32_t code, const std::vector<std::pair<DbAttrId, Values>>& attrs) {
    Store(DbIrKeluFormatData::kTypeCode, "/Component/Ir/KeluFormat/" + std::to_string(code), attrs);
  }
  // The compact fixture's device `code` of `type` with protocol family 7.
  void StoreCompact(char type, int32_t code, const Values& keyCodes) {
    using B = DbIrBlastDataData;
    Store(B::kTypeCode, std::string("/Component/Ir/") + type + "/" + std::to_string(code),
          {{B::kAttrFormat, {7}}, {B::kAttrCarrier, {105}}, {B::kAttrKeyCodes, keyCodes}});
    using F = DbIrFormatData;
    irtest::Format f;
    IrFormatValues v = f.Values();
    Store(F::kTypeCode, "/Component/Ir/Format/7",
          {{F::kAttrId, {v.id}}, {F::kAttrOption, {0, 0, 0x30}}, {F::kAttrOukcode, {0x03, 0xFF}},
           {F::kAttrLogic1, {v.logic1}}, {F::kAttrLogic0, {v.logic0}}, {F::kAttrLead, {v.lead}},
           {F::kAttrTimedb1, {v.timedb1}}, {F::kAttrTimedb2, {v.timedb2}}, {F::kAttrTimedw1, {v.timedw1}},
           {F::kAttrTimedw2, {v.timedw2}}, {F::kAttrWord1, {v.word1}}, {F::kAttrWord2, {v.word2}}});
  }
  static std::vector<uint32_t> Row(IrDbInterface* r, int32_t command) {
    int32_t n = -1;
    const uint32_t* e = r->Fetch(&n, command);
    return e ? std::vector<uint32_t>(e, e + n) : std::vector<uint32_t>();
  }
};

}  // namespace irtest
