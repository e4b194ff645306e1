#pragma once
// Signed policy objects for the policy query's tests: a policy record
// marshalled as bus type 0x14018, and the "/Service/SignedFile" object that
// names its data file and packs its signature.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/core/dbactive.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/query/dbquerybustypes.h"
#include "events/tvmarshal.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "security/tvsectypes.h"

namespace policytest {

using Bytes = std::vector<uint8_t>;

constexpr DbAttrId kName = 0x840010, kData = 0x840011, kSignature = 0x840012;

// Plain callouts that count what the marshaller allocates.
inline std::atomic<int> gAllocs{0};
inline void* CountingAlloc(size_t size, void*) {
  gAllocs++;
  return malloc(size ? size : 1);
}
inline void CountingFree(void* p, void*) { free(p); }
inline TvMarshalCallouts gCounting = {nullptr, CountingAlloc, CountingFree, DbQueryTypeLookup};

// A policy record granting group `group` the bus protocol `protocol`.
inline Bytes PolicyStream(uint32_t group, uint32_t protocol) {
  uint8_t data[4] = {static_cast<uint8_t>(protocol >> 24), static_cast<uint8_t>(protocol >> 16),
                     static_cast<uint8_t>(protocol >> 8), static_cast<uint8_t>(protocol)};
  TvSecurityOperation op = {kTvSecBusProtocolOpId, {4, data}};
  TvSecPermissionEntry permission = {group, {1, &op}};
  TvSecPolicyDataRecord record = {{1, &permission}, {0, nullptr}, {0, nullptr}, 0, 0};
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(TvMarshal(&gCounting, kTvSecPolicyDataId, &record, &bytes, &length), 0);
  Bytes out(bytes, bytes + length);
  free(bytes);
  return out;
}

// Stores the signed object named name (made or changed); no signature
// value when signature is empty.
inline void Store(ZelMempool* pool, const char* name, const Bytes& data, const Bytes& signature) {
  ASSERT_EQ(DbRetriedTransaction([&](TmTransaction* t) -> ZelStatus {
              uint32_t file = 0;
              ZelStatus s = FsFile::Put(t, data.data(), static_cast<uint32_t>(data.size()), &file);
              if (s != kZelOk) return s;
              ref<DbObject> o;
              std::string path = std::string("/Service/SignedFile/") + name;
              uint32_t fsid = 0;
              uint8_t type = 0;
              if (NmPath::Lookup(pool, path.c_str(), &fsid, &type) == kZelOk)
                s = DbActive::OpenObject(pool, fsid, -1, &o);
              else
                s = DbDatabase::CreateObject(pool, 132, &o);
              if (s != kZelOk) return s;
              o->SetStringUtf8(kName, name);
              o->SetFile(kData, file);
              o->RemoveAttribute(kSignature);
              if (signature.empty()) return kZelOk;
              // The count, then four bytes to an int, the first in the low bits.
              o->AddInt(kSignature, static_cast<int32_t>(signature.size()));
              for (size_t i = 0; i < signature.size(); i += 4) {
                uint32_t word = 0;
                for (size_t k = 0; k < 4 && i + k < signature.size(); k++) word |= uint32_t(signature[i + k]) << 8 * k;
                o->AddInt(kSignature, static_cast<int32_t>(word));
              }
              return kZelOk;
            }),
            0);
}

}  // namespace policytest
