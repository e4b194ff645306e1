// The service peer as a program of its own, for the run command and the
// benchmarks: servicepeer <folder> [<port>].
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/servicepeer.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: servicepeer <folder> [<port>]\n");
    return 2;
  }
  kelutest::ServicePeerServe(argv[1], argc > 2 ? atoi(argv[2]) : 0);
}
