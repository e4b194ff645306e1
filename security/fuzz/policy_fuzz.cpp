// Policy data from outside, past its signature: the stream unmarshalled as
// the policy query does, installed, and asked about by certificate holders
// and local principals, as the bus's access checks ask.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "security/tvsecpolicy.h"
#include "testing/fuzz/kelufuzz.h"

namespace {

// Runs policy data through unmarshalling and access queries. The seeds are marshalled from
// hand-built records whose groups, serial and key match the principals each run creates, so
// queries can reach matching entries. A run accepts only streams of the policy data type, installs
// the result in a policy and asks about three operations. These callouts supply the memory for
// both directions; a zero-size request becomes one byte, since malloc(0) may return null.
TvMarshalCallouts heapG = {nullptr, [](size_t size, void*) { return malloc(size ? size : 1); },
                           [](void* block, void*) { free(block); }, TvSecTypeLookup};

constexpr uint32_t kOtherKind = 0x14050;  // guideId below is the guide protocol, 0x14100

TvSecKey* Key(uint8_t seed) {
  // The seed is the first modulus byte, so different seeds give different keys and equal seeds
  // give equal ones.
  uint8_t modulus[3] = {seed, 2, 3}, exponent[1] = {3};
  return TvSecKey::CreateModExp(&heapG, 1, 3, modulus, 1, exponent);
}

// A holder of one certificate from an issuer of key seed 1 (the seeds'
// authority) with groups 10 and 12, serial 01 07.
TvSecSslPrincipal* Holder() {
  auto* issuer = new (&heapG) TvSecSslPrincipal("issuer", Key(1));
  // The same two bytes appear in the revocation list of the "revoked" seed, which therefore names
  // this certificate.
  uint8_t serial[2] = {0x01, 0x07};
  auto* cert = new (&heapG) TvSecSslCertificate(issuer, 2, serial);
  cert->AddGroup(10);
  cert->AddGroup(12);
  auto* holder = new (&heapG) TvSecSslPrincipal("holder", Key(99));
  holder->AddCertificate(cert);
  return holder;
}

std::vector<uint8_t> Marshalled(const TvSecPolicyDataRecord& record) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (TvMarshal(&heapG, kTvSecPolicyDataId, &record, &bytes, &length) != kZelOk) abort();
  // The bytes are copied out before the block goes back through free, the counterpart of the
  // malloc in heapG.
  std::vector<uint8_t> out(bytes, bytes + length);
  free(bytes);
  return out;
}

}  // namespace

void KeluFuzzSetUp() {}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  TvSecKey* ca = Key(1);
  int32_t keyLength;
  const uint8_t* keyBytes;
  ca->GetBytes(&keyLength, &keyBytes);
  // Copied before the key is deleted, so the authority entry does not depend on storage the key
  // may own.
  std::vector<uint8_t> key(keyBytes, keyBytes + keyLength);
  delete ca;
  // The protocol number 0x14100 as four bytes, most significant first: 00 01 41 00.
  uint8_t guideId[4] = {0, 1, 0x41, 0}, abc[3] = {'a', 'b', 'c'};
  TvSecurityOperation guide = {kTvSecBusProtocolOpId, {4, guideId}}, other = {kOtherKind, {3, abc}},
                      any = {kTvSecAnyBusProtocolOpId, {0, nullptr}};
  TvSecPermissionEntry permissions[] = {{10, {1, &guide}}, {20, {1, &other}}, {30, {1, &any}}};
  // The authority lists groups 10 and 11 while the holder's certificate carries 10 and 12, so 10
  // is the only one in common. Group 20 goes to local principal 7 instead.
  uint32_t local20[] = {20}, grantable[] = {10, 11};
  TvSecLocalEntry locals[] = {{0, 7, {1, local20}}};
  uint8_t revokedBytes[] = {0x01, 0x07};
  TvSecSerialNumber revoked[] = {{{2, revokedBytes}}};
  TvSecAuthorityEntry authority = {};
  authority.name = "RootCA";
  authority.algorithm = 1;
  authority.kind = kTvSecModExpKeyId;
  authority.vKey = {static_cast<uint32_t>(key.size()), key.data()};
  authority.vGroup = {2, grantable};
  TvSecPolicyDataRecord full = {{3, permissions}, {1, locals}, {1, &authority}, 0, 0};
  std::vector<kelufuzz::Seed> seeds = {{"full", Marshalled(full)}};
  // The full record points at this authority, so the change shows in the next marshalling; the
  // "full" seed is already stored as bytes.
  authority.vRevoked = {1, revoked};
  seeds.push_back({"revoked", Marshalled(full)});
  TvSecPolicyDataRecord empty = {};
  seeds.push_back({"empty", Marshalled(empty)});
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 16) return 0;
  // The type is checked before unmarshalling because the untyped result is cast to a policy data
  // record below.
  if (TvStreamTypeId(data, static_cast<uint32_t>(size)) != kTvSecPolicyDataId) return 0;
  void* out = nullptr;
  if (TvUnmarshal(&heapG, data, static_cast<uint32_t>(size), &out) != kZelOk || !out) return 0;
  auto* policyData = new (&heapG) TvSecPolicyData();
  policyData->Set(static_cast<TvSecPolicyDataRecord*>(out));
  auto* set = new (&heapG) TvSecPrincipalSet();
  set->AddSsl(Holder());
  set->AddLocal(new (&heapG) TvSecLocalPrincipal(7));
  auto* policy = new (&heapG) TvSecPolicy(policyData, set);
  uint8_t guideId[4] = {0, 1, 0x41, 0}, abc[3] = {'a', 'b', 'c'};
  // The last operation carries only the first two bytes of "abc", a near miss for the three-byte
  // value granted to group 20.
  TvSecurityOperation ops[] = {{kTvSecBusProtocolOpId, {4, guideId}}, {kOtherKind, {3, abc}}, {kOtherKind, {2, abc}}};
  for (const TvSecurityOperation& op : ops) policy->IsAllowed(op);
  delete policy;
  delete policyData;
  return 0;
}
