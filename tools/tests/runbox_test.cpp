// The run command as the README gives it: the box starts on a fresh root
// with the decoder's OSD, the snapshot tool takes a picture of the running
// box's screen, vrphonehome calls the test service (over the debug Ethernet,
// then a daily call over the fake modem), and the clip tool runs the fixture through the media
// pipeline on a volume of its own.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testing/kelurun.h"

namespace {

// The text after the first line that starts with `prefix`, up to its end.
std::string LineAfter(const std::string& text, const std::string& prefix) {
  size_t at = text.find("\n" + prefix);
  if (at == std::string::npos) return "";
  at += 1 + prefix.size();
  return text.substr(at, text.find('\n', at) - at);
}

TEST(RunBox, TheRunningBoxHasAScreenToSnap) {
  kelutest::Outcome r = kelutest::RunProgram(KELU_SOURCE_DIR "/tools/run-box", {"run-box"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string root = LineAfter("\n" + r.out, "box root: ");
  ASSERT_FALSE(root.empty()) << r.out;
  // osdsnap prints its line only once the PNG is written; nothing draws yet.
  size_t step = r.out.find("--- osdsnap: what the running box's screen shows\n");
  ASSERT_NE(step, std::string::npos) << r.out;
  EXPECT_EQ(LineAfter(r.out.substr(step), "0 blocks, 720x480, display off: "), root + "/osd.png") << r.out;
  EXPECT_NE(r.out.find("switcher is alive"), std::string::npos) << "the snapshot was of a running box\n" << r.out;
  // vrphonehome calls the test service twice: the ident arrives whole (52
  // lines), both calls succeed, and the download lies in "/var/packages".
  size_t call = r.out.find("--- vrphonehome: a ping call, then a setup call, to the service peer\n");
  ASSERT_NE(call, std::string::npos) << r.out;
  std::string calls = r.out.substr(call, r.out.find("--- vrphonehome: a daily call") - call);
  EXPECT_NE(calls.find("VRphonehome active"), std::string::npos) << calls;
  EXPECT_NE(calls.find("sending message \"EX|49\""), std::string::npos) << calls;
  size_t ident = calls.find("POST /kelu-service/HServer.cgi HTTP/1.0\n");
  ASSERT_NE(ident, std::string::npos) << calls;
  size_t identEnd = calls.find("\n\n", ident);
  ASSERT_NE(identEnd, std::string::npos) << calls;
  size_t lines = 0;
  for (size_t i = ident; i <= identEnd + 1; ++i) lines += calls[i] == '\n';
  EXPECT_EQ(lines, 52u) << calls;
  size_t results = 0;
  for (size_t at = 0; (at = calls.find("STATUS=Succeeded CODE=1", at)) != std::string::npos; ++at) ++results;
  EXPECT_EQ(results, 2u) << calls;
  EXPECT_NE(calls.find("welcome.bin"), std::string::npos) << calls;

  // The daily call over the fake modem: the dialogue and pppd, the signed
  // downloads loaded and the runme run; after the reboot the restarted box
  // records the call as a success.
  size_t daily = r.out.find("--- vrphonehome: a daily call over the fake modem, new software installed at 02:00\n");
  ASSERT_NE(daily, std::string::npos) << r.out;
  std::string dialled = r.out.substr(daily, r.out.find("--- guidebox") - daily);
  for (const char* line : {"DialPrefix: ,#034\n", "]: CONNECT 31200\n", "]: Login is complete.\n",
                           "]: Pppd::Start: exit (succeeded)\n", "]: Pppd::Stop: exit\n", " PHONE=5551212 PREFIX= ",
                           "SCRIPT=/var/packages/hello.runme SIG=OK STATUS=1", "\nthe runme ran\n"})
    EXPECT_NE(dialled.find(line), std::string::npos) << line << "\n" << dialled;
  size_t before = dialled.find("--- the service log before the reboot\n");
  ASSERT_NE(before, std::string::npos) << dialled;
  EXPECT_NE(dialled.find("STATUS=SUCCESS SRC=phone", before), std::string::npos) << dialled;
  size_t restarted = dialled.find("--- switcherstart -m, -l: the box restarted\n");
  ASSERT_NE(restarted, std::string::npos) << dialled;
  EXPECT_NE(dialled.find("STATUS=Succeeded CODE=1", restarted), std::string::npos) << dialled;

  // Ten seconds of the fixture go through a live cache into a clip and back:
  // every record written is read, the anchors span the pictures' stamps (the
  // first at 1 s), and ffprobe sees all 300 pictures again.
  size_t clip = r.out.find("--- mediaclip: ten seconds of the fixture through a live cache into a clip and back\n");
  ASSERT_NE(clip, std::string::npos) << r.out;
  std::string media = r.out.substr(clip);
  std::string cut = LineAfter(media, "mediaclip: 300 pictures, ");
  ASSERT_FALSE(cut.empty()) << media;
  int records = 0, anchored = 0;
  ASSERT_EQ(2, sscanf(cut.substr(cut.find(" into ")).c_str(), " into %d records, %d with an I picture", &records, &anchored))
      << cut;
  EXPECT_GT(records, 40) << "about 7 MB in 128 KiB records";
  EXPECT_NE(LineAfter(media, "mediaclip: clip "), "") << media;
  EXPECT_NE(media.find(": " + std::to_string(records) + " records\n"), std::string::npos) << media;
  EXPECT_EQ(0u, LineAfter(media, "mediaclip: anchors ").rfind(std::to_string(anchored) + ", from 1.000 s to 1", 0))
      << media;
  EXPECT_EQ(LineAfter(media, "mediaclip: read back ").substr(0, 12), std::to_string(records) + " records, ") << media;
  EXPECT_EQ(LineAfter(media, "mediaclip: ffprobe: "), "300 frames") << media;
  EXPECT_EQ(media.find("mediaclip failed"), std::string::npos) << media;

  // From the board: the driver loads, the source finds the analog board and
  // tunes at a variable rate, and ffprobe shows every picture the cache holds
  // of the ten seconds (about 300; a recording that starts on an open GOP
  // cannot show the B pictures before its first P).
  size_t box = r.out.find("--- mediabox: ten seconds from fpgahost's board into a live cache, read back for ffprobe\n");
  ASSERT_NE(box, std::string::npos) << r.out;
  std::string boxed = r.out.substr(box);
  EXPECT_EQ(boxed.find("mediabox failed"), std::string::npos) << boxed;
  std::string held = LineAfter(boxed, "mediabox: clip ");
  size_t show = held.find(" to show)");
  ASSERT_NE(show, std::string::npos) << boxed;
  std::string shown = held.substr(held.rfind('(', show) + 1, show - held.rfind('(', show) - 1);
  EXPECT_EQ(LineAfter(boxed, "mediabox: ffprobe: "), shown + " frames") << boxed;
  EXPECT_GE(std::stoi(shown), 290) << boxed;
  // The error sound (effect 1) reaches the mixer's node whole.
  EXPECT_EQ(LineAfter(boxed, "mediabox: effect 1: ").rfind("8000 samples", 0), 0u) << boxed;
  for (const char* line : {"fpga driver configured in NTSC mode.", "Auto Board Type Detection:1",
                           "using VBR, bitRate=6000000, maxBitRate=8000000"})
    EXPECT_NE(boxed.find(line), std::string::npos) << line << "\n" << boxed;
  // The guide: every clump of the generated stream stored, the channels added
  // to the satellite source, and the shell reads a day back.
  size_t guide = r.out.find("--- guidebox: a 2-day, 20-channel guide stream stored on the box's volume\n");
  ASSERT_NE(guide, std::string::npos) << r.out;
  std::string stored = r.out.substr(guide, r.out.find("--- osdsnap") - guide);
  EXPECT_EQ(LineAfter(stored, "guidebox: ").rfind("462 objects read, 462 clumps stored, ", 0), 0u) << stored;
  EXPECT_NE(stored.find(" 0 clumps failed"), std::string::npos) << stored;
  EXPECT_EQ(LineAfter(stored, "StationDay A04000000: "), "24 Showings") << stored;
  EXPECT_EQ(LineAfter(stored, "its Series: "), "{Program 1 of channel 1}") << stored;
  EXPECT_NE(r.out.find("Steady-State Add of Channel 100"), std::string::npos) << r.out;
  // The guide manager from the receiver: every state in turn, the channels
  // set up new, and the steady state's guide read back.
  size_t acquired = r.out.find("--- ApgManager: marker on transponder 9 to steady state from the simulated receiver\n");
  ASSERT_NE(acquired, std::string::npos) << r.out;
  std::string run = r.out.substr(acquired, r.out.find("--- osdsnap") - acquired);
  size_t at = 0;
  for (const char* transition : {"INIT to ACQUIRE_MARKER", "ACQUIRE_MARKER to BOOT", "BOOT to FAST_LOAD",
                                 "FAST_LOAD to PREP_SETUP", "PREP_SETUP to EXPRESSION_EVALUATION",
                                 "EXPRESSION_EVALUATION to STEADY_STATE"}) {
    size_t next = run.find(std::string("ApgManager Transition from state ") + transition + "\n", at);
    EXPECT_NE(next, std::string::npos) << transition << "\n" << run;
    if (next != std::string::npos) at = next;
  }
  EXPECT_NE(run.find("End New Channels (Total New=20)\n"), std::string::npos) << run;
  EXPECT_EQ(LineAfter(run, "acquired satellite channels: "), "20") << run;
  EXPECT_EQ(LineAfter(run, "acquired StationDay A04000000: "), "24 Showings") << run;
  // The front panel's LIVETV reaches vismora's first screen: live
  // television's comes after it.
  size_t keys = r.out.find("--- kelukey -f 0x400: the front panel's LIVETV, each screen saved by uisnap\n");
  ASSERT_NE(keys, std::string::npos) << r.out;
  std::string pressed = r.out.substr(keys, r.out.find("--- uigallery") - keys);
  size_t first = pressed.find("/run/first.vxstate ");
  size_t live = pressed.find("/run/livetv.vxstate ");
  ASSERT_NE(first, std::string::npos) << pressed;
  ASSERT_NE(live, std::string::npos) << pressed;
  EXPECT_EQ(pressed.substr(first, live - first).find("    id {6}\n"), std::string::npos) << pressed;
  EXPECT_NE(pressed.find("\ncontext {\n    id {6}\n", live), std::string::npos) << pressed;
  EXPECT_EQ(pressed.find(" failed: "), std::string::npos) << pressed;
  // The tour: the remote's keys lead from the main menu to a manual
  // recording, which its dialogs schedule in state 6.
  for (const char* line : {"\nmain-pickprograms: context 2, ", "\nmanualrecording: context 11, ",
                           "\nconfirm: dialog, Confirm Recording", "\nscheduled: dialog, Recording Scheduled",
                           "\nProposeExplicitSelection[", ": State 6 "})
    EXPECT_NE(pressed.find(line), std::string::npos) << line << "\n" << pressed;
  struct stat st;
  // The gallery's snapshot: both regions of its screen, shown.
  size_t gallery = r.out.find("--- uigallery: one of each control on the box's OSD, saved as build/run/toolkit.png\n");
  ASSERT_NE(gallery, std::string::npos) << r.out;
  std::string drawn = r.out.substr(gallery);
  EXPECT_EQ(drawn.find("uigallery failed"), std::string::npos) << drawn;
  EXPECT_NE(LineAfter(drawn, "2 blocks, 720x480, display on: "), "") << drawn;
  EXPECT_NE(stat(root.c_str(), &st), 0) << "the run removes its root";
}

}  // namespace
