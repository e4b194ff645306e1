// Keys of the access policy, held in their marshalled form.
#include "security/tvseckey.h"

#include <cstdio>
#include <cstring>

// Callouts() can be used in the initializer list because operator new recorded them before the
// constructor started. The bytes are copied into value_, so the caller keeps its own block.
TvSecKey::TvSecKey(TvSecurityKeyAlgorithm algorithm, uint32_t kind, const uint8_t* bytes, uint32_t length)
    : algorithm_(algorithm), kind_(kind), value_(Callouts()) {
  value_.AppendBytes(bytes, static_cast<int32_t>(length));
}

TvSecKey* TvSecKey::Create(const TvMarshalCallouts* callouts, TvSecurityKeyAlgorithm algorithm, uint32_t kind,
                           const void* record) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  // The marshalled block is only a temporary: the key copies it, and it is released below through
  // the same callouts.
  ZelStatus st = TvMarshal(callouts, kind, record, &bytes, &length);
  TV_SEC_ASSERT(st == kZelOk, "TvSecKey");
  TvSecKey* key = new (callouts) TvSecKey(algorithm, kind, bytes, length);
  TvMarshalCalloutsFree(callouts, bytes);
  return key;
}

TvSecKey* TvSecKey::CreateModExp(const TvMarshalCallouts* callouts, TvSecurityKeyAlgorithm algorithm,
                                 uint32_t modulusLength, const uint8_t* modulus, uint32_t exponentLength,
                                 const uint8_t* exponent) {
  // The record borrows the caller's arrays for the duration of the call. The casts are there
  // because the record's element pointers are not const.
  TvSecModExpKeyRecord record = {{modulusLength, const_cast<uint8_t*>(modulus)},
                                 {exponentLength, const_cast<uint8_t*>(exponent)}};
  return Create(callouts, algorithm, kTvSecModExpKeyId, &record);
}

TvSecKey* TvSecKey::CreateString(const TvMarshalCallouts* callouts, TvSecurityKeyAlgorithm algorithm,
                                 uint32_t length, const uint8_t* bytes) {
  TvSecStringKeyRecord record = {{length, const_cast<uint8_t*>(bytes)}};
  return Create(callouts, algorithm, kTvSecStringKeyId, &record);
}

namespace {

// The key's value unmarshalled as its own kind; null when it does not read.
void* Unmarshal(const TvMarshalCallouts* callouts, const TvSecKey* key) {
  int32_t length = 0;
  const uint8_t* bytes = nullptr;
  key->GetBytes(&length, &bytes);
  // The type id in the stream must agree with the key's kind before anything is unmarshalled,
  // because callers choose the type they cast the returned pointer to by that kind.
  if (TvStreamTypeId(bytes, static_cast<uint32_t>(length)) != key->GetKind()) return nullptr;
  void* record = nullptr;
  if (TvUnmarshal(callouts, bytes, static_cast<uint32_t>(length), &record) != kZelOk) return nullptr;
  return record;
}

}  // namespace

TvSecModExpKeyRecord* TvSecKey::GetModExp(const TvMarshalCallouts* callouts, TvSecurityKeyAlgorithm algorithm,
                                          const TvSecKey* key) {
  // Besides filtering, the kind test is what makes the cast below correct. A null key is answered
  // with null.
  if (!key || key->kind_ != kTvSecModExpKeyId || key->algorithm_ != algorithm) return nullptr;
  return static_cast<TvSecModExpKeyRecord*>(Unmarshal(callouts, key));
}

// The pointer still belongs to the key and must not be freed or used after the key is gone.
void TvSecKey::GetBytes(int32_t* length, const uint8_t** bytes) const {
  *length = value_.Length();
  *bytes = value_.Bytes();
}

bool TvSecKey::Equals(const TvSecKey& other) const {
  // Comparing the marshalled forms needs no unmarshalling or allocation.
  return kind_ == other.kind_ && algorithm_ == other.algorithm_ && value_.Equals(other.value_);
}

bool TvSecKey::Matches(const TvSecAuthorityEntry& entry) const {
  // The counts are compared first, so memcmp reads no further than either value; with a count of 0
  // the elements pointer is not touched.
  return entry.algorithm == algorithm_ && entry.kind == kind_ &&
         entry.vKey.count == static_cast<uint32_t>(value_.Length()) &&
         (entry.vKey.count == 0 || memcmp(entry.vKey.elements, value_.Bytes(), entry.vKey.count) == 0);
}

// A string key of algorithm 1 with the value bytes 61 62, at indent 2, gives two spaces and then
// "key 1 string 6162".
void TvSecKey::Dump(TvSecBuffer* out, int32_t indent) const {
  out->AppendChar(' ', indent);
  out->AppendText("key ");
  out->AppendNumber(static_cast<int32_t>(algorithm_));
  out->AppendText(" ");
  // Other kinds stop here, since the code below knows the record layout of these two only.
  if (kind_ != kTvSecModExpKeyId && kind_ != kTvSecStringKeyId) {
    out->AppendText("UnknownType");
    return;
  }
  out->AppendText(kind_ == kTvSecModExpKeyId ? "modExp " : "string ");
  void* record = Unmarshal(Callouts(), this);
  // The failure is written into the dump as text, so a damaged value still yields a readable line.
  if (!record) {
    out->AppendText("CanNot UnMarshal");
    return;
  }
  if (kind_ == kTvSecModExpKeyId) {
    auto* modExp = static_cast<TvSecModExpKeyRecord*>(record);
    out->AppendHex(modExp->vModulus.elements, static_cast<int32_t>(modExp->vModulus.count));
    out->AppendText(" ");
    out->AppendHex(modExp->vExponent.elements, static_cast<int32_t>(modExp->vExponent.count));
  } else {
    auto* text = static_cast<TvSecStringKeyRecord*>(record);
    out->AppendHex(text->vValue.elements, static_cast<int32_t>(text->vValue.count));
  }
  // The hexadecimal text was copied into the output, so the record can go. It is released through
  // the key's own callouts, the ones it was unmarshalled with.
  TvMarshalCalloutsFree(Callouts(), record);
}

void TvSecKey::Print(FILE* stream, int32_t indent) const { TvSecPrintDump(*this, stream, indent); }
