// The access policy: groups granted through certificates and local ids,
// revocation, the any-protocol operation, the cache and its reset by change
// counts, principal sets, keys and dumps. Policy data comes as the bus
// would hand it: marshalled and unmarshalled through the type definitions.
#include "security/tvsecpolicy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Callouts over the heap that count what is still allocated.
struct CountingCallouts {
  TvMarshalCallouts callouts;
  int64_t live = 0;
  CountingCallouts() {
    // The callbacks find their counter through this pointer, so the struct must stay where it was
    // built. A copy would go on counting in the original.
    callouts.userData = this;
    callouts.alloc = [](size_t size, void* self) {
      static_cast<CountingCallouts*>(self)->live++;
      return malloc(size);
    };
    callouts.free = [](void* memory, void* self) {
      // Freeing null is not counted, or live would drop below the number of blocks really held.
      if (!memory) return;
      static_cast<CountingCallouts*>(self)->live--;
      free(memory);
    };
    // Lets TvMarshal and TvUnmarshal find the policy type definitions by id.
    callouts.lookup = TvSecTypeLookup;
  }
};

constexpr uint32_t kGuideProtocol = 0x14100;
constexpr uint32_t kUriProtocol = 0x10800;
constexpr uint32_t kOtherKind = 0x14050;

// Wire-order bytes of a protocol id, and operations over them.
struct Op {
  // op points into this vector, so an Op must outlive every use of its op and must not be copied:
  // the copy's op would still point at the first one's bytes.
  std::vector<uint8_t> data;
  TvSecurityOperation op;
  Op(uint32_t kind, std::vector<uint8_t> bytes) : data(std::move(bytes)) {
    op = {kind, {static_cast<uint32_t>(data.size()), data.empty() ? nullptr : data.data()}};
  }
  static Op Protocol(uint32_t id) {
    // Most significant byte first: 0x14100 becomes 00 01 41 00.
    return Op(kTvSecBusProtocolOpId, {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)});
  }
};

// Builds principals and a policy table on a counting heap. A test first fills a principal set,
// then calls MakePolicy, which installs a table and hands the set to the policy, then asks
// IsAllowed. TearDown demands that every block is gone, so each test also checks who owns what.
class TvSecPolicyTest : public testing::Test {
 protected:
  const TvMarshalCallouts* C() { return &heap_.callouts; }
  TvSecKey* Key(uint8_t seed) {
    // The seed is the first modulus byte, so equal seeds give equal keys and different seeds
    // different ones. This is how an issuer does or does not match the table.
    uint8_t modulus[3] = {seed, 2, 3}, exponent[1] = {3};
    return TvSecKey::CreateModExp(C(), 1, 3, modulus, 1, exponent);
  }
  // A principal with one certificate issued by a principal of key `issuerSeed`.
  TvSecSslPrincipal* Holder(uint8_t issuerSeed, std::vector<int32_t> groups, uint8_t serial = 0x42) {
    auto* issuer = new (C()) TvSecSslPrincipal("issuer", Key(issuerSeed));
    // The default serial 01 42 is not on the revoked list; passing 0x07 gives 01 07, which is.
    uint8_t serialBytes[2] = {0x01, serial};
    auto* cert = new (C()) TvSecSslCertificate(issuer, 2, serialBytes);
    for (int32_t g : groups) cert->AddGroup(g);
    // What decides a grant is the issuer's key. The holder's own key, seed 99, matches nothing in
    // the table.
    auto* holder = new (C()) TvSecSslPrincipal("holder", Key(99));
    holder->AddCertificate(cert);
    return holder;
  }

  // Policy data: authority "RootCA" (key seed 1) may grant 10 and 11 and
  // revoked serial 01 07; group 10 allows the guide protocol, 12 the URI
  // protocol, 20 the other kind with data "abc", 30 any protocol; local
  // id 7 holds 20 (a later entry for 7 would add 30).
  TvSecPolicyDataRecord* Record(bool withAnyProtocol) {
    TvSecKey* ca = Key(1);
    int32_t keyLength;
    const uint8_t* keyBytes;
    ca->GetBytes(&keyLength, &keyBytes);
    // The pointer from GetBytes belongs to the key, so the bytes are copied before the key is
    // deleted.
    std::vector<uint8_t> key(keyBytes, keyBytes + keyLength);
    delete ca;
    // The table refers to these operations by pointer, so they have to live until TvMarshal has
    // run.
    Op guide = Op::Protocol(kGuideProtocol), uri = Op::Protocol(kUriProtocol), other(kOtherKind, {'a', 'b', 'c'}),
       any(kTvSecAnyBusProtocolOpId, {});
    // Without the flag group 30 still exists but has a count of 0, so it permits nothing.
    TvSecPermissionEntry permissions[] = {{10, {1, &guide.op}}, {12, {1, &uri.op}}, {20, {1, &other.op}},
                                          {30, {withAnyProtocol ? 1u : 0u, &any.op}}};
    uint32_t local20[] = {20}, local30[] = {30}, grantable[] = {10, 11};
    TvSecLocalEntry locals[] = {{0, 7, {1, local20}}, {0, 7, {1, local30}}};
    uint8_t revokedBytes[] = {0x01, 0x07};
    TvSecSerialNumber revoked[] = {{{2, revokedBytes}}};
    TvSecAuthorityEntry authority = {};
    authority.name = "RootCA";
    authority.algorithm = 1;
    authority.kind = kTvSecModExpKeyId;
    authority.vKey = {static_cast<uint32_t>(key.size()), key.data()};
    authority.vGroup = {2, grantable};
    authority.vRevoked = {1, revoked};
    // Everything in this record points to local variables. The round trip through TvMarshal and
    // TvUnmarshal turns it into a heap copy that can leave the function.
    TvSecPolicyDataRecord record = {{4, permissions}, {2, locals}, {1, &authority}, 0, 0};
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(TvMarshal(C(), kTvSecPolicyDataId, &record, &bytes, &length), kZelOk);
    void* out = nullptr;
    EXPECT_EQ(TvUnmarshal(C(), bytes, length, &out), kZelOk);
    // The wire bytes go at once, so the unmarshalled record has to stand without them.
    TvMarshalCalloutsFree(C(), bytes);
    return static_cast<TvSecPolicyDataRecord*>(out);
  }

  void MakePolicy(TvSecPrincipalSet* set, bool withAnyProtocol = false) {
    data_ = new (C()) TvSecPolicyData();
    record_ = Record(withAnyProtocol);
    // The record now belongs to data_. TearDown does not free it separately, yet expects no block
    // to be left.
    data_->Set(record_);
    // The policy takes over the set, so tests that call MakePolicy never delete it themselves.
    policy_ = new (C()) TvSecPolicy(data_, set);
  }

  void TearDown() override {
    // The policy works on data_, so it goes first. Tests that made no policy delete null pointers
    // here, which does nothing.
    delete policy_;
    delete data_;
    EXPECT_EQ(heap_.live, 0) << "blocks left behind";
  }

  CountingCallouts heap_;
  TvSecPolicyData* data_ = nullptr;
  // Kept only so that tests can edit the installed record in place, behind the back of the change
  // count. It must not be used after another record has been installed.
  TvSecPolicyDataRecord* record_ = nullptr;
  TvSecPolicy* policy_ = nullptr;
};

TEST_F(TvSecPolicyTest, CertificatesGrantOnlyWhatTheirAuthorityMay) {
  auto* set = new (C()) TvSecPrincipalSet();
  set->AddSsl(Holder(1, {10, 12}));  // RootCA may grant 10, not 12
  set->AddSsl(Holder(5, {10, 12}));  // an authority not in the table
  MakePolicy(set);
  struct Case {
    Op op;
    bool allowed;
  } cases[] = {
      {Op::Protocol(kGuideProtocol), true},
      {Op::Protocol(kUriProtocol), false},
      {Op(kOtherKind, {'a', 'b', 'c'}), false},
  };
  // The third case fails because no certificate names group 20, though the table allows that
  // operation for it.
  for (const Case& c : cases) EXPECT_EQ(policy_->IsAllowed(c.op.op), c.allowed) << std::hex << c.op.op.kind;
  EXPECT_TRUE(policy_->IsAllowed(Op::Protocol(kGuideProtocol).op));  // now from the cache
}

TEST_F(TvSecPolicyTest, UnknownAuthorityGrantsNothing) {
  auto* set = new (C()) TvSecPrincipalSet();
  // The only certificate comes from the unlisted key, so no RootCA grant can hide a wrong one
  // here, as it could in the test above.
  set->AddSsl(Holder(5, {10}));
  MakePolicy(set);
  EXPECT_FALSE(policy_->IsAllowed(Op::Protocol(kGuideProtocol).op));
}

TEST_F(TvSecPolicyTest, RevokedCertificatePrintsOncePerEvaluation) {
  auto* set = new (C()) TvSecPrincipalSet();
  set->AddSsl(Holder(1, {10}, 0x07));
  MakePolicy(set);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(policy_->IsAllowed(Op::Protocol(kGuideProtocol).op));
  EXPECT_FALSE(policy_->IsAllowed(Op::Protocol(kUriProtocol).op));
  // Two questions but a single line: the certificates are evaluated for the first one and the
  // result is reused for the second.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*    CA RootCA's #0 cert was revoked (0107)\n");
  // The same record installed again still counts as a change.
  data_->Set(record_);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(policy_->IsAllowed(Op::Protocol(kGuideProtocol).op));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*    CA RootCA's #0 cert was revoked (0107)\n");
}

TEST_F(TvSecPolicyTest, LocalPrincipalsTakeTheFirstEntryOfTheirId) {
  auto* set = new (C()) TvSecPrincipalSet();
  set->AddLocal(new (C()) TvSecLocalPrincipal(7));
  MakePolicy(set, true);
  EXPECT_TRUE(policy_->IsAllowed(Op(kOtherKind, {'a', 'b', 'c'}).op));
  // The data must match in full: "abd" differs in the last byte, and "ab" below is only a prefix
  // of the permitted "abc".
  EXPECT_FALSE(policy_->IsAllowed(Op(kOtherKind, {'a', 'b', 'd'}).op));
  EXPECT_FALSE(policy_->IsAllowed(Op(kOtherKind, {'a', 'b'}).op));
  // Group 30 (any protocol) sits only in the second entry for id 7.
  EXPECT_FALSE(policy_->IsAllowed(Op::Protocol(kGuideProtocol).op));
}

TEST_F(TvSecPolicyTest, AnyProtocolEntryAllowsEveryBusProtocolFromTheFlag) {
  auto* set = new (C()) TvSecPrincipalSet();
  set->AddLocal(new (C()) TvSecLocalPrincipal(8));
  MakePolicy(set, true);
  // Local 8 is unknown to the table; give it group 30 through an entry of its own.
  record_->vLocal.elements[1].idLocal = 8;
  // Installing the record again moves the change count, so the edited entry is sure to be read.
  data_->Set(record_);
  EXPECT_TRUE(policy_->IsAllowed(Op::Protocol(0x12345).op));
  EXPECT_TRUE(policy_->IsAllowed(Op(kTvSecBusProtocolOpId, {1, 2}).op));  // any length of kind 0x14007
  EXPECT_FALSE(policy_->IsAllowed(Op(kOtherKind, {'a', 'b', 'c'}).op));
  // Without the permission the flag still answers, with no table search,
  // until a change count moves.
  record_->vPermission.count = 0;
  EXPECT_TRUE(policy_->IsAllowed(Op::Protocol(0x777).op));
  // The flag does not answer for an operation that is not a four-byte id. It goes to the table,
  // which is now empty, and is refused.
  EXPECT_FALSE(policy_->IsAllowed(Op(kTvSecBusProtocolOpId, {1, 2}).op));
  // Local id 9 has no entry. Adding it matters only because it moves the set's change count, which
  // drops the flag and forces a new evaluation.
  set->AddLocal(new (C()) TvSecLocalPrincipal(9));
  EXPECT_FALSE(policy_->IsAllowed(Op::Protocol(0x777).op));
}

TEST_F(TvSecPolicyTest, AllowedProtocolsAreCachedUntilTheSetChanges) {
  auto* set = new (C()) TvSecPrincipalSet();
  set->AddSsl(Holder(1, {10}));
  MakePolicy(set);
  EXPECT_TRUE(policy_->IsAllowed(Op::Protocol(kGuideProtocol).op));
  // Neither change count moves with this edit, so the answer below still comes from the cache.
  record_->vPermission.elements[0].idGroup = 99;  // changed in place: not seen
  EXPECT_TRUE(policy_->IsAllowed(Op::Protocol(kGuideProtocol).op));
  set->Clear();
  EXPECT_FALSE(policy_->IsAllowed(Op::Protocol(kGuideProtocol).op));
  // Group 10 gets its permission back before the holder is added again. Otherwise the next
  // question would fail because of the edit above, not because of the set.
  record_->vPermission.elements[0].idGroup = 10;
  set->AddSsl(Holder(1, {10}));
  EXPECT_TRUE(policy_->IsAllowed(Op::Protocol(kGuideProtocol).op));
  data_->Set(nullptr);  // an empty record
  EXPECT_FALSE(policy_->IsAllowed(Op::Protocol(kGuideProtocol).op));
  EXPECT_EQ(data_->Permissions().count, 0u);
}

TEST_F(TvSecPolicyTest, PrincipalSetsCompareByKeysAndIds) {
  auto make = [&](std::vector<uint8_t> seeds, std::vector<int32_t> ids) {
    auto* set = new (C()) TvSecPrincipalSet();
    for (uint8_t s : seeds) set->AddSsl(new (C()) TvSecSslPrincipal("p", Key(s)));
    for (int32_t id : ids) set->AddLocal(new (C()) TvSecLocalPrincipal(id));
    return set;
  };
  TvSecPrincipalSet* a = make({1, 2}, {7, 8});
  // The same members as a in another order, since order must not count.
  TvSecPrincipalSet* b = make({2, 1}, {8, 7});
  TvSecPrincipalSet* c = make({2, 1, 3}, {8, 7});
  EXPECT_TRUE(TvSecPrincipalSet::Equal(a, a));
  EXPECT_TRUE(TvSecPrincipalSet::Equal(a, b));
  EXPECT_FALSE(TvSecPrincipalSet::Equal(a, c));
  // Asked both ways round, because a test that only looked for the first set's members in the
  // second would accept a against c.
  EXPECT_FALSE(TvSecPrincipalSet::Equal(c, a));
  TvSecPrincipalSet* d = make({3, 4}, {8});
  int32_t before = c->ChangeCount();
  // SSL keys {2, 1, 3} and {3, 4} leave 3, and local ids {8, 7} and {8} leave 8.
  c->Intersect(*d);
  EXPECT_EQ(c->SslCount(), 1);
  EXPECT_EQ(c->LocalCount(), 1);
  EXPECT_EQ(c->LocalAt(0)->GetId(), 8);
  EXPECT_GT(c->ChangeCount(), before);
  // No policy has taken these sets over, so the test deletes them.
  for (TvSecPrincipalSet* s : {a, b, c, d}) delete s;
}

TEST_F(TvSecPolicyTest, KeysMarshalTheirValue) {
  uint8_t modulus[] = {0xC0, 0x01}, exponent[] = {0x01, 0x00, 0x01};
  TvSecKey* key = TvSecKey::CreateModExp(C(), 4, 2, modulus, 3, exponent);
  TvSecModExpKeyRecord* record = TvSecKey::GetModExp(C(), 4, key);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->vModulus.count, 2u);
  EXPECT_EQ(record->vModulus.elements[1], 0x01);
  ASSERT_EQ(record->vExponent.count, 3u);
  EXPECT_EQ(record->vExponent.elements[2], 0x01);
  // The record is a separate block for the caller to free. One call releases it together with its
  // arrays.
  TvMarshalCalloutsFree(C(), record);
  // The key was made with algorithm 4, so asking for 5 gives null. A string key below gives null
  // even though its algorithm fits.
  EXPECT_EQ(TvSecKey::GetModExp(C(), 5, key), nullptr);
  uint8_t text[] = {'h', 'i'};
  TvSecKey* string = TvSecKey::CreateString(C(), 4, 2, text);
  EXPECT_EQ(TvSecKey::GetModExp(C(), 4, string), nullptr);
  EXPECT_FALSE(key->Equals(*string));
  TvSecKey* again = TvSecKey::CreateModExp(C(), 4, 2, modulus, 3, exponent);
  EXPECT_TRUE(key->Equals(*again));
  TvSecBuffer out(C());
  string->Dump(&out, 2);
  // The indent of 2 gives the two leading spaces, and 6869 is "hi" in hex.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Bytes()), out.Length()), "  key 4 string 6869");
  for (TvSecKey* k : {key, string, again}) delete k;
}

TEST_F(TvSecPolicyTest, DumpsOfASetAndItsPrincipals) {
  auto* set = new (C()) TvSecPrincipalSet();
  uint8_t modulus[] = {0xAB}, exponent[] = {0x03};
  auto* issuer = new (C()) TvSecSslPrincipal("ca", TvSecKey::CreateModExp(C(), 1, 1, modulus, 1, exponent));
  auto* cert = new (C()) TvSecSslCertificate(issuer, 0, nullptr);
  cert->AddGroup(10);
  cert->AddGroup(-2);
  auto* holder = new (C()) TvSecSslPrincipal("me", TvSecKey::CreateModExp(C(), 1, 1, modulus, 1, exponent));
  holder->AddCertificate(cert);
  set->AddSsl(holder);
  set->AddLocal(new (C()) TvSecLocalPrincipal(-7));
  testing::internal::CaptureStdout();
  set->Print(stdout, 1);
  // Print writes through stdio, so its buffer is flushed before the captured text is read.
  fflush(stdout);
  // Starting from indent 1, each nested level moves three columns right, and the empty serial
  // number produces no line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " TvSecPrincipalSet\n"
            " {\n"
            "    ssl:\n"
            "    TvSecSslPrincipal me\n"
            "    {\n"
            "       name me\n"
            "       key 1 modExp ab 03\n"
            "       TvSecSslCertificate\n"
            "       {\n"
            "          groups: 10 -2 \n"
            "          issuer:\n"
            "             TvSecSslPrincipal ca\n"
            "             {\n"
            "                name ca\n"
            "                key 1 modExp ab 03\n"
            "             }\n"
            "       }\n"
            "    }\n"
            "    local:\n"
            "    TvSecLocalPrincipal -7\n"
            " }\n"
            "\n");
  // This single delete must release the holder, its certificate, the issuer and both keys, or
  // TearDown reports blocks left behind.
  delete set;
}

TEST_F(TvSecPolicyTest, ArraysRemoveAndCheckTheirIndex) {
  TvSecIntArray ints(C());
  ints.Append(5);
  ints.Remove(0);
  EXPECT_EQ(ints.Count(), 0);
  EXPECT_FALSE(ints.FPresent(5));
  TvSecGenericArray objects(C());
  for (int i = 0; i < 20; i++) objects.Append(new (C()) TvSecLocalPrincipal(i));
  // Fetched before Remove, which only takes the entry out of the array. The object lives on and
  // has to be deleted by hand.
  TvSecBase* third = objects[2];
  objects.Remove(2);
  delete third;
  EXPECT_EQ(objects.Count(), 19);
  // Later entries move down by one, so index 2 now holds the object with id 3.
  EXPECT_EQ(static_cast<TvSecLocalPrincipal*>(objects[2])->GetId(), 3);
  objects.ClearAndDelete();
  EXPECT_EQ(objects.Count(), 0);
  TvSecBuffer buffer(C());
  buffer.AppendNumber(-1);
  buffer.AppendChar('.', 2);
  uint8_t hex[] = {0x0F, 0xA0};
  buffer.AppendHex(hex, 2);
  int32_t length;
  uint8_t* bytes;
  // Detach hands the memory to the caller, who frees it through the callouts, and leaves the
  // buffer empty.
  buffer.Detach(&length, &bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), "-1..0fa0");
  TvMarshalCalloutsFree(C(), bytes);
  EXPECT_EQ(buffer.Length(), 0);
  // In this style the death test runs in a freshly started copy of the test program, not in a
  // plain fork of the current one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The array has been empty since the first Remove, so index 0 already breaks i < nUsedM.
  EXPECT_DEATH(ints.Remove(0), "0 <= i && i < nUsedM");
}

}  // namespace
