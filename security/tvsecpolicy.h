#pragma once
// The access policy: signed policy data (which groups each certificate
// authority may grant, which operations each group allows) evaluated for
// one set of principals. No locks: one policy and its sets belong to one
// thread at a time.
#include <cstdint>

#include "security/tvsecprincipal.h"

class TvSecPolicyData : public TvSecBase {
 public:
  // Starts with an empty record.
  TvSecPolicyData();
  // Frees the record through the callouts.
  ~TvSecPolicyData() override;

  // Installs a record allocated through the callouts (taking it; null
  // installs an empty one), frees the old one when it differs, and counts
  // the change even when the record is the same.
  void Set(TvSecPolicyDataRecord* record);
  const TvSecPolicyDataRecord* Record() const { return record_; }
  const TvBusSequence<TvSecPermissionEntry>& Permissions() const { return record_->vPermission; }
  const TvBusSequence<TvSecLocalEntry>& Locals() const { return record_->vLocal; }
  const TvBusSequence<TvSecAuthorityEntry>& Authorities() const { return record_->vAuthority; }
  int32_t ChangeCount() const { return changeCount_; }

 private:
  TvSecPolicyDataRecord* record_ = nullptr;
  int32_t changeCount_ = 0;
};

class TvSecPolicyApi : public TvSecBase {
 public:
  // True when the operation is allowed for the policy's principals.
  virtual bool IsAllowed(const TvSecurityOperation& operation) = 0;
  virtual TvSecPrincipalSet* GetPrincipalSet() = 0;
};

class TvSecPolicy : public TvSecPolicyApi {
 public:
  // REQUIRES both. The data stays the caller's; the set becomes the policy's.
  TvSecPolicy(TvSecPolicyData* data, TvSecPrincipalSet* set);
  // Deletes the principal set, not the data.
  ~TvSecPolicy() override;

  // Never fails: anything that does not match is refused. Answers come from
  // a cache that lives until either change count moves.
  bool IsAllowed(const TvSecurityOperation& operation) override;
  TvSecPrincipalSet* GetPrincipalSet() override { return set_; }

 private:
  void ResetCache();
  void ComputeGrantedGroups();
  void GrantFromCertificate(const TvSecSslCertificate& certificate);
  bool GroupAllows(uint32_t idGroup, const TvSecurityOperation& operation) const;
  bool SomeGrantedGroupAllows(const TvSecurityOperation& operation) const;

  TvSecPolicyData* data_;
  TvSecPrincipalSet* set_;
  int32_t dataCountSeen_ = 0;
  int32_t setCountSeen_ = 0;
  int32_t fGrantedComputed_ = 0;
  TvSecIntArray granted_;
  int32_t fAllBusProtocols_ = 0;
  TvSecIntArray vAllowedBusProtocolM;
};
