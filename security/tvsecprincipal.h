#pragma once
// Principals of the access policy: parties identified by SSL certificates
// or by a local id, and the set of them a policy answers for.
#include <cstdint>
#include <cstdio>

#include "security/tvseckey.h"

class TvSecSslPrincipal;

class TvSecSslCertificate : public TvSecBase {
 public:
  // Takes ownership of the issuer; copies the serial number.
  TvSecSslCertificate(TvSecSslPrincipal* issuer, int32_t serialLength, const uint8_t* serial);
  ~TvSecSslCertificate() override;

  void AddGroup(int32_t idGroup);
  TvSecSslPrincipal* GetIssuer() const { return issuer_; }
  const TvSecBuffer& GetSerial() const { return serial_; }
  int32_t GroupCount() const { return groups_.Count(); }
  int32_t GroupAt(int32_t i) const { return groups_[i]; }
  // Their issuers have equal keys.
  bool SameIssuer(const TvSecSslCertificate& other) const;
  void Dump(TvSecBuffer* out, int32_t indent) const;
  void Print(FILE* stream, int32_t indent) const;

 private:
  TvSecSslPrincipal* issuer_;
  TvSecBuffer serial_;
  TvSecIntArray groups_;
};

class TvSecSslPrincipal : public TvSecBase {
 public:
  // Copies the name; takes ownership of the key.
  TvSecSslPrincipal(const char* name, TvSecKey* key);
  ~TvSecSslPrincipal() override;

  // Takes ownership of the certificate.
  void AddCertificate(TvSecSslCertificate* certificate);
  const char* GetName() const { return name_; }
  const TvSecKey* GetKey() const { return key_; }
  int32_t CertCount() const { return certificates_.Count(); }
  TvSecSslCertificate* CertAt(int32_t i) const { return static_cast<TvSecSslCertificate*>(certificates_[i]); }
  // Their keys are equal.
  bool SameKey(const TvSecSslPrincipal& other) const;
  void Dump(TvSecBuffer* out, int32_t indent) const;
  void Print(FILE* stream, int32_t indent) const;

 private:
  char* name_;
  TvSecKey* key_;
  TvSecGenericArray certificates_;
};

class TvSecLocalPrincipal : public TvSecBase {
 public:
  explicit TvSecLocalPrincipal(int32_t idLocal) : id_(idLocal) {}
  int32_t GetId() const { return id_; }
  bool SameId(const TvSecLocalPrincipal& other) const { return id_ == other.id_; }
  void Dump(TvSecBuffer* out, int32_t indent) const;
  void Print(FILE* stream, int32_t indent) const;

 private:
  int32_t id_;
};

class TvSecPrincipalSet : public TvSecBase {
 public:
  TvSecPrincipalSet();
  // Deletes every principal.
  ~TvSecPrincipalSet() override;

  // Append a principal (taking ownership); each change counts.
  void AddSsl(TvSecSslPrincipal* principal);
  void AddLocal(TvSecLocalPrincipal* principal);
  int32_t SslCount() const { return ssl_.Count(); }
  TvSecSslPrincipal* SslAt(int32_t i) const { return static_cast<TvSecSslPrincipal*>(ssl_[i]); }
  int32_t LocalCount() const { return local_.Count(); }
  TvSecLocalPrincipal* LocalAt(int32_t i) const { return static_cast<TvSecLocalPrincipal*>(local_[i]); }
  // Some SSL principal of the set has an equal key.
  bool HasSsl(const TvSecSslPrincipal& principal) const;
  // Some local principal has the same id.
  bool HasLocal(const TvSecLocalPrincipal& principal) const;
  // Deletes every principal the other set does not have.
  void Intersect(const TvSecPrincipalSet& other);
  // Deletes every principal, last first.
  void Clear();
  // The same object, or the same numbers of principals each found in the other.
  static bool Equal(const TvSecPrincipalSet* a, const TvSecPrincipalSet* b);
  // Incremented by every change of the set.
  int32_t ChangeCount() const { return changeCount_; }
  void Dump(TvSecBuffer* out, int32_t indent) const;
  void Print(FILE* stream, int32_t indent) const;

 private:
  int32_t changeCount_ = 0;
  TvSecGenericArray ssl_;
  TvSecGenericArray local_;
};
