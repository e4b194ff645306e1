#pragma once
// The security-policy query: one item, the verified policy record of the
// signed object "/Service/SignedFile/TvSecPolicyData2", sent to the bus
// client whose session is attached. It watches the object (or, while it is
// missing, its longest existing prefix) and resets when that changes.
#include <cstdint>

#include "db/cache/dbtablereader.h"
#include "db/query/dbquery.h"

class DbSignedFile;
struct TvMarshalCallouts;
struct TvSecPolicyDataRecord;

class DbSecurityPolicyQueryItem : public DbQueryItem {
 public:
  // Takes over record, freed through callouts by the destructor.
  DbSecurityPolicyQueryItem(TvMarshalCallouts* callouts, TvSecPolicyDataRecord* record);
  ~DbSecurityPolicyQueryItem() override;
  ZelStatus Fill(int32_t step, int32_t* more) override;
  int32_t FStillValid() override { return 1; }
  const TvSecPolicyDataRecord* GetRecord() const { return pRecordM; }

  TvMarshalCallouts* pCalloutsM;
  TvSecPolicyDataRecord* pRecordM;
};

class DbSecurityPolicyQuery : public DbQuery {
 public:
  // Make with operator new (size, pool); callouts (the bus handler's) must
  // outlive it. No listener, capacity 3. Idle until the session that made
  // it attaches and sets the range: a wake before the attach would find no
  // session and settle empty.
  DbSecurityPolicyQuery(TvMarshalCallouts* callouts, int32_t priority, int32_t urgentOrder, int32_t backgroundOrder);
  ~DbSecurityPolicyQuery() override;

  // The verified record as the one item; errDbNotFound without a session,
  // an object, a signature that verifies or data of the policy type.
  ZelStatus FetchFirst(ref<DbQueryItem>* out) override;
  // errDbNotFound: there is one item.
  ZelStatus FetchNext(DbQueryItem* anchor, int32_t direction, ref<DbQueryItem>* out) override;
  // 1 while something is watched and it has not changed.
  int32_t FQueryValid() override;
  void ReAnchor(DbQueryItem*) override {}
  // Sends the item's record as 0x14018; errDbNotFound when index is not held.
  ZelStatus DeliverItem(int32_t index) override;

  TvMarshalCallouts* pCalloutsM;
  DbFsidWatchList watchM;
  int32_t watchingM;

 private:
  ZelStatus ReadVerified(const DbSignedFile* file, TvSecPolicyDataRecord** record);
};
