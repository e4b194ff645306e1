#pragma once
// Fixtures of the signature tests and of the signing tool: building key
// records, and ElGamal signing with the development key pair whose public
// half is the compiled-in policy key. The private half lives only here and
// in tests/fixtures; nothing of it is in the product.
#include <gmp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace secfixture {

using Bytes = std::vector<uint8_t>;

// magic, type, each field as length byte + content, then optionally the 0 terminator.
Bytes BuildRecord(uint8_t type, const std::vector<Bytes>& fields, bool terminator);
// Little-endian magnitude of a non-negative number (at least one byte).
Bytes NumberField(const mpz_t value);
// A text field with its closing NUL.
Bytes TextField(const std::string& text);

struct KeyPair {
  std::string name;
  mpz_t p, g, y, x;  // x is the private exponent
  KeyPair();
  ~KeyPair();
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;
};

// A fresh key: an 894-bit safe prime p, g = 2, random x, y = g^x mod p.
void GenerateKey(KeyPair* key, const std::string& name);
// Reads and writes the private key file: lines "name", p, g, y, x (upper-case hex).
// The file is created mode 0600; false when it already exists.
bool ReadKey(KeyPair* key, const std::string& path);
bool WriteKey(const KeyPair& key, const std::string& path);
// The public-key record (type 5, four fields, terminated).
Bytes PublicRecord(const KeyPair& key);

// The signature record (type 12, seven fields) over data, with fresh k.
// `name` is the key name written into field 0.
Bytes Sign(const KeyPair& key, const std::string& name, const Bytes& data);
// The same with the given r and s (for altered signatures) and digest field.
Bytes SignatureRecord(const std::string& name, const Bytes& digestField, const mpz_t r, const mpz_t s);
// Field 1 of a signature over data: the five SHA-1 words, h0 first, each
// least significant byte first.
Bytes DigestField(const Bytes& data);

// The development private key of the policy key (tests/fixtures).
std::string PolicyKeyPath();

}  // namespace secfixture
