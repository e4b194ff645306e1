// Fixture records and ElGamal signing for the tests and the signing tool.
#include "security/tests/secfixture.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace secfixture {

namespace {

// Produces the key and signature records that the tests feed to the checker, and the key pairs
// behind them. BuildRecord does the framing for both kinds of record, while NumberField, TextField
// and DigestField encode the contents. Sign hashes the data, derives r and s from the private
// exponent and hands them to SignatureRecord. GenerateKey and Sign draw from one shared generator,
// which is seeded when first used.
struct Random {
  gmp_randstate_t state;
  Random() {
    gmp_randinit_default(state);
    unsigned long seed = 0;
    if (getrandom(&seed, sizeof seed, 0) != sizeof seed) seed = 1;
    gmp_randseed_ui(state, seed);
  }
  ~Random() { gmp_randclear(state); }
};

// Built on the first call and kept for the life of the process, so each draw continues the same
// sequence. Seeding anew per call would lose that.
Random& Rng() {
  static Random random;
  return random;
}

std::string Hex(const mpz_t value) {
  // With a null buffer GMP allocates the string itself, by default with malloc, which is why free
  // releases it below.
  char* text = mpz_get_str(nullptr, 16, value);
  std::string out(text);
  free(text);
  for (char& c : out) c = static_cast<char>(toupper(c));
  return out;
}

// Zeros go at the end because the number is least significant byte first, so its value is
// unchanged. A 110-byte y gains two zeros; a field already long enough is never cut.
Bytes PaddedNumber(const mpz_t value, size_t bytes) {
  Bytes field = NumberField(value);
  if (field.size() < bytes) field.resize(bytes, 0);
  return field;
}

}  // namespace

// The length is a single byte, so a field may hold at most 255 bytes. An empty field would write
// the same 0 byte as the terminator.
Bytes BuildRecord(uint8_t type, const std::vector<Bytes>& fields, bool terminator) {
  Bytes out = {0x54, 0xE9, 0x56, 0xEF, type};
  for (const Bytes& f : fields) {
    out.push_back(static_cast<uint8_t>(f.size()));
    out.insert(out.end(), f.begin(), f.end());
  }
  if (terminator) out.push_back(0);
  return out;
}

Bytes NumberField(const mpz_t value) {
  size_t count = 0;
  // 894 bits give (894 + 7) / 8 = 112 bytes plus one spare, cut back below to the count written.
  // For zero mpz_export writes nothing and reports 0, so one zero byte is kept.
  Bytes out((mpz_sizeinbase(value, 2) + 7) / 8 + 1);
  mpz_export(out.data(), &count, -1, 1, 0, 0, value);
  out.resize(count ? count : 1);
  if (count == 0) out[0] = 0;
  return out;
}

Bytes TextField(const std::string& text) {
  Bytes out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

// The numbers start at 0 and the null ends GMP's argument list.
KeyPair::KeyPair() { mpz_inits(p, g, y, x, nullptr); }
KeyPair::~KeyPair() { mpz_clears(p, g, y, x, nullptr); }

void GenerateKey(KeyPair* key, const std::string& name) {
  key->name = name;
  mpz_t q;
  mpz_init(q);
  for (;;) {
    mpz_urandomb(q, Rng().state, 893);
    // Setting bit 892 keeps q at 893 bits, so p = 2q + 1 has 894. mpz_nextprime can step past
    // 2^893, which is why the size is tested again below.
    mpz_setbit(q, 892);
    mpz_nextprime(q, q);
    mpz_mul_2exp(key->p, q, 1);
    mpz_add_ui(key->p, key->p, 1);
    if (mpz_sizeinbase(key->p, 2) == 894 && mpz_probab_prime_p(key->p, 30)) break;
  }
  mpz_set_ui(key->g, 2);
  mpz_sub_ui(q, key->p, 3);  // x in 2 to p - 2
  // The draw is 0 to p - 4, and adding 2 moves it to 2 to p - 2.
  mpz_urandomm(key->x, Rng().state, q);
  mpz_add_ui(key->x, key->x, 2);
  mpz_clear(q);
  mpz_powm(key->y, key->g, key->x, key->p);
}

bool WriteKey(const KeyPair& key, const std::string& path) {
  // The private half: readable by its owner only, and never written over a
  // key whose public half may already be compiled in.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  FILE* out = fdopen(fd, "w");
  // A failed fdopen leaves the descriptor open. Once it succeeds, fclose closes both.
  if (!out) {
    close(fd);
    return false;
  }
  bool ok = fprintf(out, "%s\n%s\n%s\n%s\n%s\n", key.name.c_str(), Hex(key.p).c_str(), Hex(key.g).c_str(),
                    Hex(key.y).c_str(), Hex(key.x).c_str()) > 0;
  // fclose comes first in the expression so that it runs even after a failed print. Buffered text
  // may only reach the disk here, so its result counts too.
  return fclose(out) == 0 && ok;
}

bool ReadKey(KeyPair* key, const std::string& path) {
  std::ifstream in(path);
  std::string p, g, y, x;
  // The name is taken as a whole line and may contain spaces. On a false return the key may be
  // partly overwritten.
  if (!std::getline(in, key->name) || !(in >> p >> g >> y >> x)) return false;
  return mpz_set_str(key->p, p.c_str(), 16) == 0 && mpz_set_str(key->g, g.c_str(), 16) == 0 &&
         mpz_set_str(key->y, y.c_str(), 16) == 0 && mpz_set_str(key->x, x.c_str(), 16) == 0;
}

Bytes PublicRecord(const KeyPair& key) {
  return BuildRecord(5, {TextField(key.name), PaddedNumber(key.p, 112), NumberField(key.g), PaddedNumber(key.y, 112)},
                     true);
}

Bytes DigestField(const Bytes& data) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  static const unsigned char kNothing = 0;
  SHA1(data.empty() ? &kNothing : data.data(), data.size(), digest);
  Bytes out;
  for (int word = 0; word < 5; word++) {
    // SHA-1 gives each word most significant byte first, so the bytes are reversed within the word
    // while the words keep their order: 12 34 56 78 becomes 78 56 34 12.
    for (int b = 3; b >= 0; b--) out.push_back(digest[4 * word + b]);
  }
  return out;
}

Bytes SignatureRecord(const std::string& name, const Bytes& digestField, const mpz_t r, const mpz_t s) {
  // These three fields only bring the count to the seven that a type 12 record needs.
  Bytes unread = {0};
  return BuildRecord(12, {TextField(name), digestField, NumberField(r), NumberField(s), unread, unread, unread}, true);
}

Bytes Sign(const KeyPair& key, const std::string& name, const Bytes& data) {
  Bytes digest = DigestField(data);
  mpz_t h, k, kinv, pm1, r, s, t;
  mpz_inits(h, k, kinv, pm1, r, s, t, nullptr);
  mpz_import(h, digest.size(), -1, 1, 0, 0, digest.data());
  mpz_sub_ui(pm1, key.p, 1);
  do {
    do {
      mpz_urandomm(k, Rng().state, pm1);
    } while (mpz_cmp_ui(k, 2) < 0 || !mpz_invert(kinv, k, pm1));
    mpz_powm(r, key.g, k, key.p);
    mpz_mul(t, key.x, r);  // s = (h - x r) / k mod p - 1
    mpz_sub(t, h, t);
    mpz_mul(t, t, kinv);
    // t can be negative, but mpz_mod gives 0 to p - 2. With p = 23, g = 2, x = 6, k = 3 and h =
    // 10: r = 8, the inverse of 3 mod 22 is 15, and (10 - 48) * 15 = -570 gives s = 2.
    mpz_mod(s, t, pm1);
  } while (mpz_sgn(s) == 0);
  Bytes out = SignatureRecord(name, digest, r, s);
  mpz_clears(h, k, kinv, pm1, r, s, t, nullptr);
  return out;
}

std::string PolicyKeyPath() { return std::string(KELU_SECURITY_FIXTURES) + "/policykey.private"; }

}  // namespace secfixture
