// Principals, certificates and principal sets.
#include "security/tvsecprincipal.h"

#include <cstring>

// Builds, compares, prints and frees the parties a policy answers for. Ownership forms a tree: a
// set owns its principals, an SSL principal its key and certificates, and a certificate its
// issuer, which is again an SSL principal, so deleting the set frees the whole chain. Parties
// match by key or local id, while names, serials and groups play no part. Adding, intersecting and
// clearing move the set's change count, which tells a policy to drop its cached answers.
TvSecSslCertificate::TvSecSslCertificate(TvSecSslPrincipal* issuer, int32_t serialLength, const uint8_t* serial)
    : issuer_(issuer), serial_(Callouts()), groups_(Callouts()) {
  serial_.AppendBytes(serial, serialLength);
}

TvSecSslCertificate::~TvSecSslCertificate() { delete issuer_; }

void TvSecSslCertificate::AddGroup(int32_t idGroup) { groups_.Append(idGroup); }

bool TvSecSslCertificate::SameIssuer(const TvSecSslCertificate& other) const {
  // A certificate without an issuer matches nothing, not even itself.
  return issuer_ && other.issuer_ && issuer_->SameKey(*other.issuer_);
}

void TvSecSslCertificate::Dump(TvSecBuffer* out, int32_t indent) const {
  out->AppendChar(' ', indent);
  out->AppendText("TvSecSslCertificate\n");
  out->AppendChar(' ', indent);
  out->AppendText("{\n");
  out->AppendChar(' ', indent + 3);
  out->AppendText("groups: ");
  for (int32_t i = 0; i < groups_.Count(); i++) {
    char text[16];
    snprintf(text, sizeof text, "%d ", groups_[i]);
    out->AppendText(text);
  }
  out->AppendText("\n");
  out->AppendChar(' ', indent + 3);
  out->AppendText("issuer:\n");
  if (issuer_) issuer_->Dump(out, indent + 6);
  out->AppendChar(' ', indent);
  out->AppendText("}\n");
}

void TvSecSslCertificate::Print(FILE* stream, int32_t indent) const { TvSecPrintDump(*this, stream, indent); }

TvSecSslPrincipal::TvSecSslPrincipal(const char* name, TvSecKey* key)
    : name_(nullptr), key_(key), certificates_(Callouts()) {
  // A null name is stored as an empty one and still takes one byte; "abc" takes four with its
  // terminator.
  size_t length = strlen(name ? name : "") + 1;
  name_ = static_cast<char*>(TvMarshalCalloutsAlloc(Callouts(), length));
  TV_SEC_ASSERT(name_, "TvSecBase");
  memcpy(name_, name ? name : "", length);
}

TvSecSslPrincipal::~TvSecSslPrincipal() {
  certificates_.ClearAndDelete();
  delete key_;
  // The name came from the callouts, so it must go back through them, not through delete.
  TvMarshalCalloutsFree(Callouts(), name_);
}

// The certificate's issuer must be a separate object from this principal, since the destructor
// would otherwise come back to itself through the certificate.
void TvSecSslPrincipal::AddCertificate(TvSecSslCertificate* certificate) { certificates_.Append(certificate); }

bool TvSecSslPrincipal::SameKey(const TvSecSslPrincipal& other) const {
  // Without a key a principal equals nothing, itself included, so HasSsl never finds it and
  // Intersect removes it.
  return key_ && other.key_ && key_->Equals(*other.key_);
}

void TvSecSslPrincipal::Dump(TvSecBuffer* out, int32_t indent) const {
  out->AppendChar(' ', indent);
  out->AppendText("TvSecSslPrincipal ");
  out->AppendText(name_);
  out->AppendText("\n");
  out->AppendChar(' ', indent);
  out->AppendText("{\n");
  out->AppendChar(' ', indent + 3);
  out->AppendText("name ");
  out->AppendText(name_);
  out->AppendText("\n");
  if (key_) key_->Dump(out, indent + 3);
  out->AppendText("\n");
  // Certificates print their issuers through this same method, so a chain nests: a principal at
  // indent 0 puts its certificate at 3 and that one's issuer at 9.
  for (int32_t i = 0; i < CertCount(); i++) CertAt(i)->Dump(out, indent + 3);
  out->AppendChar(' ', indent);
  out->AppendText("}\n");
}

void TvSecSslPrincipal::Print(FILE* stream, int32_t indent) const { TvSecPrintDump(*this, stream, indent); }

void TvSecLocalPrincipal::Dump(TvSecBuffer* out, int32_t indent) const {
  out->AppendChar(' ', indent);
  out->AppendText("TvSecLocalPrincipal ");
  out->AppendNumber(id_);
  out->AppendText("\n");
}

void TvSecLocalPrincipal::Print(FILE* stream, int32_t indent) const { TvSecPrintDump(*this, stream, indent); }

TvSecPrincipalSet::TvSecPrincipalSet() : ssl_(Callouts()), local_(Callouts()) {}

TvSecPrincipalSet::~TvSecPrincipalSet() {
  ssl_.ClearAndDelete();
  local_.ClearAndDelete();
}

void TvSecPrincipalSet::AddSsl(TvSecSslPrincipal* principal) {
  ssl_.Append(principal);
  changeCount_++;
}

void TvSecPrincipalSet::AddLocal(TvSecLocalPrincipal* principal) {
  local_.Append(principal);
  changeCount_++;
}

bool TvSecPrincipalSet::HasSsl(const TvSecSslPrincipal& principal) const {
  for (int32_t i = 0; i < SslCount(); i++) {
    if (SslAt(i)->SameKey(principal)) return true;
  }
  return false;
}

bool TvSecPrincipalSet::HasLocal(const TvSecLocalPrincipal& principal) const {
  for (int32_t i = 0; i < LocalCount(); i++) {
    if (LocalAt(i)->SameId(principal)) return true;
  }
  return false;
}

void TvSecPrincipalSet::Intersect(const TvSecPrincipalSet& other) {
  // Going from the last index down keeps the positions still to be visited valid when a removal
  // shortens the array.
  for (int32_t i = SslCount() - 1; i >= 0; i--) {
    if (other.HasSsl(*SslAt(i))) continue;
    TvSecBase* gone = ssl_[i];
    ssl_.Remove(i);
    delete gone;
  }
  for (int32_t i = LocalCount() - 1; i >= 0; i--) {
    if (other.HasLocal(*LocalAt(i))) continue;
    TvSecBase* gone = local_[i];
    local_.Remove(i);
    delete gone;
  }
  // The count moves even when nothing was removed, which costs a policy only a recomputation.
  changeCount_++;
}

void TvSecPrincipalSet::Clear() {
  ssl_.ClearAndDelete();
  local_.ClearAndDelete();
  changeCount_++;
}

bool TvSecPrincipalSet::Equal(const TvSecPrincipalSet* a, const TvSecPrincipalSet* b) {
  if (a == b) return true;
  if (!a || !b || a->SslCount() != b->SslCount() || a->LocalCount() != b->LocalCount()) return false;
  for (int32_t i = 0; i < a->SslCount(); i++) {
    if (!b->HasSsl(*a->SslAt(i))) return false;
  }
  for (int32_t i = 0; i < a->LocalCount(); i++) {
    if (!b->HasLocal(*a->LocalAt(i))) return false;
  }
  // The reverse pass catches duplicates: with keys {K1, K1} against {K1, K2} the counts agree and
  // the first pass succeeds, but K2 is missing from a. Repeats are not counted, so {K1, K1, K2}
  // equals {K1, K2, K2}.
  for (int32_t i = 0; i < b->SslCount(); i++) {
    if (!a->HasSsl(*b->SslAt(i))) return false;
  }
  for (int32_t i = 0; i < b->LocalCount(); i++) {
    if (!a->HasLocal(*b->LocalAt(i))) return false;
  }
  return true;
}

void TvSecPrincipalSet::Dump(TvSecBuffer* out, int32_t indent) const {
  out->AppendChar(' ', indent);
  out->AppendText("TvSecPrincipalSet\n");
  out->AppendChar(' ', indent);
  out->AppendText("{\n");
  out->AppendChar(' ', indent + 3);
  out->AppendText("ssl:\n");
  for (int32_t i = 0; i < SslCount(); i++) SslAt(i)->Dump(out, indent + 3);
  out->AppendChar(' ', indent + 3);
  out->AppendText("local:\n");
  for (int32_t i = 0; i < LocalCount(); i++) LocalAt(i)->Dump(out, indent + 3);
  out->AppendChar(' ', indent);
  out->AppendText("}\n");
}

void TvSecPrincipalSet::Print(FILE* stream, int32_t indent) const { TvSecPrintDump(*this, stream, indent); }
