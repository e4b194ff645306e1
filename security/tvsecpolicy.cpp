// Policy data and the evaluation of a policy.
#include "security/tvsecpolicy.h"

#include <cstdio>
#include <cstring>

TvSecPolicyData::TvSecPolicyData() {
  // Installs a zeroed record so there is one to read from the start. Set counts that as a change,
  // hence the reset to 0 after it.
  Set(nullptr);
  changeCount_ = 0;
}

TvSecPolicyData::~TvSecPolicyData() { TvMarshalCalloutsFree(Callouts(), record_); }

// Takes ownership of the record, which must come from this object's callouts because it is
// released through them. Null means an empty policy.
void TvSecPolicyData::Set(TvSecPolicyDataRecord* record) {
  // Passing the record already held keeps it, yet still raises the change count, so policies drop
  // what they cached from it.
  if (record != record_) TvMarshalCalloutsFree(Callouts(), record_);
  if (!record) {
    record = static_cast<TvSecPolicyDataRecord*>(TvMarshalCalloutsAlloc(Callouts(), sizeof(TvSecPolicyDataRecord)));
    TV_SEC_ASSERT(record, "TvSecPolicy");
    memset(record, 0, sizeof *record);
  }
  record_ = record;
  changeCount_++;
}

TvSecPolicy::TvSecPolicy(TvSecPolicyData* pData, TvSecPrincipalSet* pSet)
    : data_(pData), set_(pSet), granted_(Callouts()), vAllowedBusProtocolM(Callouts()) {
  // Both checks must come before ResetCache, which reads the change counts of the data and the
  // set.
  TV_SEC_ASSERT(__null != pData, "TvSecPolicy");
  TV_SEC_ASSERT(__null != pSet, "TvSecPolicy");
  ResetCache();
}

// The policy owns the principal set but not the data, which has to stay alive as long as the
// policy is used.
TvSecPolicy::~TvSecPolicy() { delete set_; }

// Forgets the derived answers and notes which versions of data and set the next ones will rest on.
// The groups are not computed here but on the next IsAllowed that needs them.
void TvSecPolicy::ResetCache() {
  fGrantedComputed_ = 0;
  granted_.Clear();
  fAllBusProtocols_ = 0;
  vAllowedBusProtocolM.Clear();
  dataCountSeen_ = data_->ChangeCount();
  setCountSeen_ = set_->ChangeCount();
}

namespace {

bool SameBytes(const TvBusSequence<uint8_t>& a, uint32_t length, const uint8_t* bytes) {
  // The length test keeps memcmp away from the pointers of empty sequences, which may be null.
  return a.count == length && (length == 0 || memcmp(a.elements, bytes, length) == 0);
}

void AddOnce(TvSecIntArray* groups, int32_t id) {
  if (!groups->FPresent(id)) groups->Append(id);
}

bool Contains(const TvBusSequence<uint32_t>& ids, uint32_t id) {
  for (uint32_t i = 0; i < ids.count; i++) {
    if (ids.elements[i] == id) return true;
  }
  return false;
}

// The revoked entry that is this serial number, or -1.
int32_t RevokedIndex(const TvSecAuthorityEntry& authority, const TvSecBuffer& serial) {
  for (uint32_t i = 0; i < authority.vRevoked.count; i++) {
    const TvBusSequence<uint8_t>& revoked = authority.vRevoked.elements[i].vSerial;
    if (SameBytes(revoked, static_cast<uint32_t>(serial.Length()), serial.Bytes())) return static_cast<int32_t>(i);
  }
  return -1;
}

// The protocol id of a bus-protocol operation, from its data in wire order.
int32_t ProtocolId(const TvSecurityOperation& operation) {
  const uint8_t* d = operation.vData.elements;
  // The first byte is the highest: 00 01 40 16 gives 0x14016. The caller must have checked that
  // there are four bytes.
  return static_cast<int32_t>((uint32_t(d[0]) << 24) | (uint32_t(d[1]) << 16) | (uint32_t(d[2]) << 8) | d[3]);
}

}  // namespace

// A certificate grants only the groups that both it and its issuer's authority entry list. With
// groups 5 and 7 in the certificate and 7 and 9 in the entry, only 7 is granted.
void TvSecPolicy::GrantFromCertificate(const TvSecSslCertificate& certificate) {
  const TvSecSslPrincipal* issuer = certificate.GetIssuer();
  const TvBusSequence<TvSecAuthorityEntry>& authorities = data_->Authorities();
  const TvSecAuthorityEntry* authority = nullptr;
  // Stops at the first entry holding the issuer's key. Without an issuer or an issuer key the loop
  // does not run and no authority is found.
  for (uint32_t i = 0; issuer && issuer->GetKey() && i < authorities.count && !authority; i++) {
    if (issuer->GetKey()->Matches(authorities.elements[i])) authority = &authorities.elements[i];
  }
  if (!authority) return;  // an unknown authority grants nothing
  int32_t revoked = RevokedIndex(*authority, certificate.GetSerial());
  // One revoked serial number voids the whole certificate; the notice on standard output gives the
  // index of the entry and the serial number.
  if (revoked >= 0) {
    printf("*    CA %s's #%d cert was revoked (", authority->name ? authority->name : "", revoked);
    const TvSecBuffer& serial = certificate.GetSerial();
    for (int32_t i = 0; i < serial.Length(); i++) printf("%02X", serial.Bytes()[i]);
    printf(")\n");
    return;
  }
  for (int32_t i = 0; i < certificate.GroupCount(); i++) {
    int32_t group = certificate.GroupAt(i);
    if (Contains(authority->vGroup, static_cast<uint32_t>(group))) AddOnce(&granted_, group);
  }
}

void TvSecPolicy::ComputeGrantedGroups() {
  for (int32_t p = 0; p < set_->SslCount(); p++) {
    const TvSecSslPrincipal* principal = set_->SslAt(p);
    for (int32_t c = 0; c < principal->CertCount(); c++) {
      // A certificate without groups could grant nothing, so it is skipped before the authority
      // lookup and the revocation notice.
      if (principal->CertAt(c)->GroupCount() > 0) GrantFromCertificate(*principal->CertAt(c));
    }
  }
  const TvBusSequence<TvSecLocalEntry>& locals = data_->Locals();
  for (int32_t p = 0; p < set_->LocalCount(); p++) {
    for (uint32_t i = 0; i < locals.count; i++) {
      if (locals.elements[i].idLocal != set_->LocalAt(p)->GetId()) continue;
      const TvBusSequence<uint32_t>& groups = locals.elements[i].vGroup;
      // Local groups are taken directly from the policy data, with no authority entry to limit
      // them.
      for (uint32_t g = 0; g < groups.count; g++) AddOnce(&granted_, static_cast<int32_t>(groups.elements[g]));
      break;  // the first entry of the id
    }
  }
}

bool TvSecPolicy::GroupAllows(uint32_t idGroup, const TvSecurityOperation& operation) const {
  const TvBusSequence<TvSecPermissionEntry>& permissions = data_->Permissions();
  for (uint32_t i = 0; i < permissions.count; i++) {
    const TvSecPermissionEntry& entry = permissions.elements[i];
    // A group may have several entries, so the search goes on when one of them does not list the
    // operation. A match needs the same kind and exactly the same data bytes.
    if (entry.idGroup != idGroup) continue;
    for (uint32_t o = 0; o < entry.vOperation.count; o++) {
      const TvSecurityOperation& listed = entry.vOperation.elements[o];
      if (listed.kind == operation.kind &&
          SameBytes(listed.vData, operation.vData.count, operation.vData.elements)) {
        return true;
      }
    }
  }
  return false;
}

bool TvSecPolicy::SomeGrantedGroupAllows(const TvSecurityOperation& operation) const {
  for (int32_t i = 0; i < granted_.Count(); i++) {
    if (GroupAllows(static_cast<uint32_t>(granted_[i]), operation)) return true;
  }
  return false;
}

bool TvSecPolicy::IsAllowed(const TvSecurityOperation& operation) {
  // This has to come before any cached answer is used; otherwise a permission withdrawn by a
  // change to the data or the set would still be honoured.
  if (data_->ChangeCount() != dataCountSeen_ || set_->ChangeCount() != setCountSeen_) ResetCache();
  // Only four bytes of data form a protocol id, so the id is read and cached for that length
  // alone.
  bool busProtocol = operation.kind == kTvSecBusProtocolOpId && operation.vData.count == 4;
  int32_t idProtocol = busProtocol ? ProtocolId(operation) : 0;
  if (busProtocol && (fAllBusProtocols_ || vAllowedBusProtocolM.FPresent(idProtocol))) return true;
  // A flag is used because an empty list of granted groups is a valid result and should not be
  // computed again on each call.
  if (!fGrantedComputed_) {
    ComputeGrantedGroups();
    fGrantedComputed_ = 1;
  }
  if (SomeGrantedGroupAllows(operation)) {
    if (busProtocol) {
      // Holds because an id already in the list returned true above, before the groups were
      // searched.
      TV_SEC_ASSERT(! vAllowedBusProtocolM.FPresent( idProtocol ), "TvSecPolicy");
      vAllowedBusProtocolM.Append(idProtocol);
    }
    return true;
  }
  if (operation.kind == kTvSecBusProtocolOpId) {
    // Falls back to a permission for any bus protocol, which must be listed with empty data to
    // match. Once found, later requests with a four-byte id succeed at the flag until the cache is
    // reset.
    TvSecurityOperation any = {kTvSecAnyBusProtocolOpId, {0, nullptr}};
    if (SomeGrantedGroupAllows(any)) {
      fAllBusProtocols_ = 1;
      return true;
    }
  }
  // Refusals are not cached: asking again searches the permissions again, though with the groups
  // already computed.
  return false;
}
