// Development signing tool for fixture data (never installed):
//   secsign genkey <private-key-file> <name>   a new key pair; prints the public record as C bytes
//   secsign sign <private-key-file> <data-file> <signature-file>
//   secsign public <private-key-file> <record-file>  the public record as a file
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "security/tests/secfixture.h"

namespace {

int Usage() {
  fputs("usage: secsign genkey <key> <name> | sign <key> <data> <signature> | public <key> <record>\n", stderr);
  return 2;
}

void PrintBytes(const secfixture::Bytes& bytes) {
  for (size_t i = 0; i < bytes.size(); i++) printf("0x%02X,%s", bytes[i], i % 12 == 11 ? "\n" : " ");
  printf("\n/* %zu bytes */\n", bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string verb = argv[1];
  secfixture::KeyPair key;
  if (verb == "genkey" && argc == 4) {
    // Looked at first only to spare the search for a prime; WriteKey refuses it too.
    if (access(argv[2], F_OK) == 0) {
      fprintf(stderr, "secsign: %s exists; a key is never replaced\n", argv[2]);
      return 1;
    }
    secfixture::GenerateKey(&key, argv[3]);
    if (!secfixture::WriteKey(key, argv[2])) {
      fprintf(stderr, "secsign: cannot write key %s\n", argv[2]);
      return 1;
    }
    PrintBytes(secfixture::PublicRecord(key));
    return 0;
  }
  if (verb == "sign" && argc == 5) {
    if (!secfixture::ReadKey(&key, argv[2])) {
      fprintf(stderr, "secsign: cannot read key %s\n", argv[2]);
      return 1;
    }
    std::ifstream in(argv[3], std::ios::binary);
    secfixture::Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    secfixture::Bytes sig = secfixture::Sign(key, key.name, data);
    std::ofstream out(argv[4], std::ios::binary);
    out.write(reinterpret_cast<const char*>(sig.data()), static_cast<std::streamsize>(sig.size()));
    return out ? 0 : 1;
  }
  if (verb == "public" && argc == 4) {
    if (!secfixture::ReadKey(&key, argv[2])) {
      fprintf(stderr, "secsign: cannot read key %s\n", argv[2]);
      return 1;
    }
    secfixture::Bytes record = secfixture::PublicRecord(key);
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    return out ? 0 : 1;
  }
  return Usage();
}
