// Two programs start the font module on one shared pool: the second
// attaches, finds the first one's manager and its rendered glyphs, and only
// the last one out deletes the pool.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "graphics/tests/fontmodule.h"
#include "runtime/spinlock.h"
#include "runtime/tests/logcapture.h"

using namespace fonttest;

namespace {

std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

std::string ReadAll(int fd) {
  std::string all;
  char buf[512];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) all.append(buf, n);
  return all;
}

// One program: starts the module, draws "AB" and prints the address of the
// glyph of 'A' and the attach count; then waits for a byte on hold (when
// not -1) and shuts down.
[[noreturn]] void Program(int out, int hold) {
  Process p;
  p.Start("fontprogram");
  TvFontManagerInit(p.pool);
  TvFontManager* m = TvFontManager::Get();
  {
    TvFontHandle font;
    m->GetFont(&font, "file:///tvlib/font/Verdana.ttf", 22, 1, 0, 0);
    std::u16string text = U("AB");
    ref<RecordingGraphics> sink = new (p.pool) RecordingGraphics();
    int32_t w, h;
    font->DrawText(sink, 0, 30, &w, &h, W(text), -1);
    void* glyph;
    {
      ZelSpinGuard lock(&font->nLockM);
      ZelSpinGuard descriptor(&font->Descriptor()->nLockM);
      glyph = font->GetGlyph('A');
    }
    dprintf(out, "glyph %p attached %d width %d\n", glyph, m->AttachCount(), w);
  }
  char c;
  if (hold >= 0 && read(hold, &c, 1) != 1) _exit(3);
  TvFontManagerShutdown();
  p.Stop();
  _exit(0);
}

int ExitCode(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(TvFontSharedTest, SecondProgramAttachesAndSharesGlyphs) {
  InstallBuiltInFaces();
  logtest::LogCollector log;
  int firstOut[2], secondOut[2], hold[2];
  ASSERT_EQ(pipe(firstOut), 0);
  ASSERT_EQ(pipe(hold), 0);
  pid_t first = fork();
  if (first == 0) {
    close(firstOut[0]);
    close(hold[1]);
    Program(firstOut[1], hold[0]);
  }
  close(firstOut[1]);
  close(hold[0]);
  std::string firstLine = ReadLine(firstOut[0]);

  // Made after the first program started, which must not hold its ends.
  ASSERT_EQ(pipe(secondOut), 0);
  pid_t second = fork();
  if (second == 0) {
    close(secondOut[0]);
    close(hold[1]);
    Program(secondOut[1], -1);
  }
  close(secondOut[1]);
  EXPECT_EQ(ExitCode(second), 0);
  std::string secondAll = ReadAll(secondOut[0]);
  EXPECT_TRUE(log.Saw("Creating new TvFont shared mempool (size: 0x80000)."));
  EXPECT_TRUE(log.Saw("Attached to TvFont shared mempool successfully."));
  // The second one out leaves the pool to the first.
  EXPECT_EQ(log.Count("Deleting TvFont shared mempool.", 0, 0), 0);
  ASSERT_EQ(write(hold[1], "g", 1), 1);
  EXPECT_EQ(ExitCode(first), 0);
  EXPECT_EQ(log.Count("Deleting TvFont shared mempool.", 1), 1);
  log.Stop();
  // The same glyph object: the second program found it rendered.
  std::string glyph = firstLine.substr(0, firstLine.find(" attached"));
  EXPECT_NE(secondAll.find(glyph + " attached 2"), std::string::npos) << firstLine << " / " << secondAll;
  EXPECT_NE(firstLine.find("attached 1"), std::string::npos) << firstLine;
  close(firstOut[0]);
  close(secondOut[0]);
  close(hold[1]);
}

}  // namespace
