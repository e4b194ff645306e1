#pragma once
// A key of the access policy: its algorithm, its kind (0x14016 modulus and
// exponent, 0x14017 string) and its value in marshalled form. Keys are
// equal when kind, algorithm, length and bytes are.
#include <cstdint>

#include "security/tvsecarray.h"
#include "security/tvsectypes.h"

class TvSecKey : public TvSecBase {
 public:
  // A modulus-and-exponent key: the record marshalled as type 0x14016
  // through the callouts (asserted to succeed). The caller owns the key.
  static TvSecKey* CreateModExp(const TvMarshalCallouts* callouts, TvSecurityKeyAlgorithm algorithm,
                                uint32_t modulusLength, const uint8_t* modulus, uint32_t exponentLength,
                                const uint8_t* exponent);
  // A string key: the bytes marshalled as type 0x14017.
  static TvSecKey* CreateString(const TvMarshalCallouts* callouts, TvSecurityKeyAlgorithm algorithm,
                                uint32_t length, const uint8_t* bytes);
  // The unmarshalled modulus and exponent, allocated through the callouts
  // (the caller frees it there); null when the key is of another kind or
  // algorithm, or does not unmarshal.
  static TvSecModExpKeyRecord* GetModExp(const TvMarshalCallouts* callouts, TvSecurityKeyAlgorithm algorithm,
                                         const TvSecKey* key);

  // The marshalled value.
  void GetBytes(int32_t* length, const uint8_t** bytes) const;
  uint32_t GetKind() const { return kind_; }
  TvSecurityKeyAlgorithm GetAlgorithm() const { return algorithm_; }
  // Same kind, algorithm, length and bytes.
  bool Equals(const TvSecKey& other) const;
  // Whether an authority entry holds this key (its algorithm, kind, length and bytes).
  bool Matches(const TvSecAuthorityEntry& entry) const;

  // "key <algorithm> modExp <modulus> <exponent>" and the like at `indent`
  // spaces, without a line end.
  void Dump(TvSecBuffer* out, int32_t indent) const;
  // The dump followed by "\n" on the stream.
  void Print(FILE* stream, int32_t indent) const;

 private:
  TvSecKey(TvSecurityKeyAlgorithm algorithm, uint32_t kind, const uint8_t* bytes, uint32_t length);

  static TvSecKey* Create(const TvMarshalCallouts* callouts, TvSecurityKeyAlgorithm algorithm, uint32_t kind,
                          const void* record);

  TvSecurityKeyAlgorithm algorithm_;
  uint32_t kind_;
  TvSecBuffer value_;
};
