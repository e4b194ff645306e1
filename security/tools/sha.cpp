// The box's checksum tool: the SHA-1 of its standard input, as 40
// lower-case hexadecimal digits and a newline.
#include <unistd.h>

#include <cstdio>

#include "security/sha1.h"

int main() {
  Sha1Stream stream;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      perror("sha: read");
      return 1;
    }
    stream.Update(buffer, static_cast<uint32_t>(n));
  }
  Sha1State state;
  if (!stream.Finish(&state)) {
    fputs("sha: no memory\n", stderr);
    return 1;
  }
  for (uint32_t word : state.h) printf("%08x", word);
  printf("\n");
  return 0;
}
