// The test programs' main, in an object of its own so that a probe with its
// own main can link the fixtures.
#include "testing/kelutest.h"

int main(int argc, char** argv) { return kelutest::RunAllTests(argc, argv); }
