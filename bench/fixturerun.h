#pragma once
// Benchmarks that run inside a test fixture: the fixture is set up once,
// the benchmarks reach it through a global while they run, and the program
// takes its faces and pictures from the build tree (the pictures the box's
// run stores, build/ui/art).
#include <cstdlib>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "testing/kelutest.h"

namespace benchrun {

// Sets up fixture, runs the benchmarks with *global pointing at it, tears
// it down. A failed set-up runs none.
template <class Fixture>
void RunBenchmarksIn(Fixture* fixture, Fixture** global) {
  fixture->SetUp();
  if (!::testing::Test::HasFatalFailure()) {
    *global = fixture;
    benchmark::RunSpecifiedBenchmarks();
    *global = nullptr;
  }
  fixture->TearDown();
}

inline int MainInBuildTree(int argc, char** argv, const char* buildDir) {
  setenv("KELU_BUILD_DIR", buildDir, 0);
  // The screens draw the box's stand-in artwork, not the tests' one-colour
  // pictures.
  setenv("KELU_FIXTURE_ARTWORK", "1", 0);
  benchmark::Initialize(&argc, argv);
  return kelutest::RunAllTests(argc, argv);
}

}  // namespace benchrun
