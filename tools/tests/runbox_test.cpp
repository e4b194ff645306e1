// The run command as the README gives it: the box starts on a fresh root
// with the decoder's OSD, the snapshot tool takes a picture of the running
// box's screen, vrphonehome calls the test service, and the clip tool runs the fixture through the media
// pipeline on a volume of its own; in the video side kelush writes a
// recording the recorder makes and kelutv plays, and sends the recorder's
// and the usage log's events.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "drawncheck.h"
#include "missingresources.h"
#include "testing/kelurun.h"

namespace {

using kelutest::LineAfter;

TEST(RunBox, TheRunningBoxHasAScreenToSnap) {
  const time_t started = time(nullptr);
  kelutest::Outcome r = kelutest::RunProgram(KELU_SOURCE_DIR "/tools/run-box", {"run-box"}, "", {}, 300);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The box's whole log is kept beside the snapshots, where the run names it.
  const std::string log = drawncheck::RunFolder() + "/run-box.log";
  EXPECT_NE(r.out.find("\n--- the whole log: " + log + " ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n--- the tour: "), std::string::npos) << r.out;
  // The disk images are copied and put back only once the stopped file
  // system has let them go.
  EXPECT_EQ(r.out.find("the disk images are still open"), std::string::npos) << r.out;
  const std::string messages = drawncheck::Slurp(log);
  r.out += "\n--- " + log + "\n" + messages;
  // The run's set-up stores the sounds and the video manager's time-outs
  // the box reads: from vismora's first line on (mediabox's own volume
  // holds one sound), none is logged missing.
  const size_t named = messages.find(" PvrStart[");
  ASSERT_NE(named, std::string::npos) << messages;
  const std::string pid = messages.substr(named + 10, messages.find(']', named) - named - 10);
  const size_t vismora = messages.find("[" + pid + "]: ");
  ASSERT_NE(vismora, std::string::npos) << messages;
  // Nor any text, picture or setting of the screens: the media check's own
  // sounds, which its volume lacks by design, come before.
  EXPECT_TRUE(missingresources::Missing(messages, vismora).empty())
      << missingresources::Describe(missingresources::Missing(messages, vismora));
  std::string root = LineAfter("\n" + r.out, "box root: ");
  ASSERT_FALSE(root.empty()) << r.out;
  // osdsnap prints its line only once the PNG is written; nothing draws yet.
  size_t step = r.out.find("--- osdsnap: what the running box's screen shows\n");
  ASSERT_NE(step, std::string::npos) << r.out;
  EXPECT_EQ(LineAfter(r.out.substr(step), "0 blocks, 720x480, display off: "), root + "/osd.png") << r.out;
  EXPECT_NE(r.out.find("switcher is alive"), std::string::npos) << "the snapshot was of a running box\n" << r.out;
  // vismora's start skipped no step and left no seam empty.
  EXPECT_NE(r.out.find("\n--- vismora's start\nthe start skipped no step and left no seam empty\n"), std::string::npos)
      << r.out;
  // vrphonehome calls the test service twice: the ident arrives whole (52
  // lines), both calls succeed, and the download lies in "/var/packages".
  size_t call = r.out.find("--- vrphonehome: a ping call, then a setup call, to the service peer\n");
  ASSERT_NE(call, std::string::npos) << r.out;
  std::string calls = r.out.substr(call, r.out.find("--- osdsnap") - call);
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
  // The guide of the lineup's two channels: every clump of the generated
  // stream stored, none of its satellite channels in the lineup (this unit
  // cannot tune them), and the shell reads a day back.
  size_t guide = r.out.find("--- guidebox: a 3-day guide stream of the lineup's 2 channels stored on the box's volume\n");
  ASSERT_NE(guide, std::string::npos) << r.out;
  std::string stored = r.out.substr(guide, r.out.find("--- osdsnap") - guide);
  EXPECT_EQ(LineAfter(stored, "guidebox: ").rfind("50 objects read, 50 clumps stored, ", 0), 0u) << stored;
  EXPECT_NE(stored.find(" 0 clumps failed"), std::string::npos) << stored;
  EXPECT_EQ(LineAfter(stored, "satellite channels in the lineup: "), "0") << stored;
  EXPECT_EQ(LineAfter(stored, "StationDay A04000000: "), "24 Showings") << stored;
  EXPECT_EQ(LineAfter(stored, "its Series: "), "{Program 1 of channel 1}") << stored;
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
  EXPECT_NE(LineAfter(pressed, "\nfirst: "), "context 6") << pressed;
  EXPECT_NE(pressed.find("\nlivetv: context 6\n", live), std::string::npos) << pressed;
  EXPECT_EQ(pressed.find(" failed: "), std::string::npos) << pressed;
  // Each screen is one line on the terminal; the heads of the dumps are in
  // the run's log.
  EXPECT_EQ(pressed.find("\ncontext {\n"), std::string::npos) << pressed;
  EXPECT_EQ(pressed.find("\ndialog {\n"), std::string::npos) << pressed;
  EXPECT_NE(r.out.find("\n--- livetv.vxstate\ncontext {\n    id {6}\n"), std::string::npos) << r.out;
  // The message rules run: the short guide's notice waits before the menu.
  EXPECT_NE(pressed.find("\nthe notice before the menu: Program guide running low\n"), std::string::npos) << pressed;
  // Its message unread, the main menu draws the new-mail mark on its row.
  std::string menu = drawncheck::Slurp(drawncheck::RunFolder() + "/main-pickprograms.draws");
  EXPECT_NE(menu.find(" Messages & Setup (new mail)\n"), std::string::npos) << menu;
  // The tour: the remote's keys lead from the main menu to a manual
  // recording, which its dialogs schedule in state 6.
  for (const char* line : {"\nmain-pickprograms: context 2, ", "\nmanualrecording: context 11, ",
                           "\nconfirm: dialog, Confirm Recording", "\nscheduled: dialog, Recording Scheduled",
                           "\nProposeExplicitSelection[", ": State 6 "})
    EXPECT_NE(pressed.find(line), std::string::npos) << line << "\n" << pressed;
  // The To Do list finishes its fill (the history's row and the recording's),
  // and the guide's days let the menu open the recording screens.
  std::string todo = LineAfter(pressed, "todo: refresh count ");
  EXPECT_FALSE(todo.empty() || todo.rfind("-1,", 0) == 0) << pressed;
  EXPECT_EQ(todo.substr(todo.find(',')), ", 2 rows") << pressed;
  for (const char* line : {"\nhistory: context 92, ", "\nsuggestions: context 13, ", "\nprioritizer: context 71, ",
                           "\nsearches: context 63, "})
    EXPECT_NE(pressed.find(line), std::string::npos) << line << "\n" << pressed;
  // Watching: the surf goes to channel 4 and channel 5 is typed, each
  // banner with the guide's program on the air; the trick-play bar is up when its snapshot is taken (its labels
  // drawn, as the drawn-list check sees); the run's recording plays from the
  // recordings list (its delete offer is not checked: the recording holds a
  // few pictures, so whether the offer comes depends on when its end is
  // read); the guide's record dialog opens on a showing to come once each
  // key's banner names it; a recording's actions and details; standby powers
  // down, the decoder with it (no picture behind the black screen), and
  // POWER wakes the box to live television.
  EXPECT_EQ(r.out.find("No satellite tuner on this unit"), std::string::npos) << r.out;
  const std::string onFive = LineAfter(pressed, "banner: Program ");
  EXPECT_NE(onFive.find(" of channel 2"), std::string::npos) << "channel 5's program, the guide's second\n" << pressed;
  // A recording from live TV: its record dialog, the recorder starts it, Now
  // Playing lists it seconds later, it plays, pauses under the trick-play
  // bar, and RECORD on live TV stops it through the stop dialog.
  for (const char* line : {"\nliverecord: dialog, Record the rest of this program?", "\nliverecording: recorder: Start rec ",
                           "\nliverecordings: the live recording listed\n", "\nliveplay: context 121, ",
                           "\nlivepause: the trick-play bar shown\n", "\nlivestop: dialog, Stop Recording?"})
    EXPECT_NE(pressed.find(line), std::string::npos) << line << "\n" << pressed;
  for (const char* line : {"\nwatchlive: on channel 4\n", "\nbanner: on channel 5\n", "\nbar: the trick-play bar shown\n", "\nnowshowing: context 7, ",
                           "\nplayback: context 121 entered\n", "\nguide: context 116, ",
                           "\nguidedown: list 1, showing ", "\nguidenext: list 2, showing ",
                           "\nrecorddialog: dialog, Record this program?", "\nrecordingactions: context 8, ",
                           "\nrecordingdetails: dialog, Program Details", "\nstandby: context 109, ",
                           "\nstandby: powered down\n", "\nstandby: the decoder in standby\n",
                           "\nawake: context 6, "})
    EXPECT_NE(pressed.find(line), std::string::npos) << line << "\n" << pressed;
  // The usage log has the screens beside the keys.
  EXPECT_NE(pressed.find("|ContextChange|"), std::string::npos) << pressed;
  // A recording kelush writes for channel 5: the recorder runs it through
  // its phases, kelush lists it done with its one part, kelutv plays it.
  size_t made = r.out.find("--- kelush: a State-6 recording of channel 5, 20 s ahead, 10 s long\n");
  ASSERT_NE(made, std::string::npos) << r.out;
  size_t events = r.out.find("--- kelush: events 20 (state reply to 4660) and 26 (divert, revert)\n", made);
  ASSERT_NE(events, std::string::npos) << r.out;
  std::string recorded = r.out.substr(made, events - made);
  std::string rec = LineAfter(recorded, "rec ");
  ASSERT_FALSE(rec.empty()) << recorded;
  for (const std::string& line : {"CheckSchedule: creating action for: rec " + rec,
                                  std::string("AquiredTunerLock event received"), "Start rec " + rec,
                                  "Cleanup rec " + rec})
    EXPECT_NE(recorded.find("\nrecorder: " + line + "\n"), std::string::npos) << line << "\n" << recorded;
  EXPECT_NE(recorded.find(":" + rec + ": State 4, 1 part\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("\nPlayRecording 0\n"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("kelutv play failed"), std::string::npos) << recorded;
  // The recording holds what was captured: well over the few pictures a
  // recording whose writes failed still gave the decoder.
  std::string pictures = LineAfter(recorded, "ffprobe: the playback gave the decoder ");
  EXPECT_GT(atoi(pictures.c_str()), 30) << recorded;
  // kelush's events: the state-dump request's reply names it, and the usage
  // log is diverted and reverted.
  std::string sent = r.out.substr(events, r.out.find("\n---", events + 1) + 1 - events);
  std::string reply = LineAfter(sent, "event 27/");
  EXPECT_EQ(reply.substr(reply.find(' ') + 1), "for 4660") << sent;
  for (const char* line : {"\nEventLogger: received DIVERT message\n", "\nEventLogger: received REVERT message\n"})
    EXPECT_NE(sent.find(line), std::string::npos) << line << "\n" << sent;
  struct stat st;
  // The gallery's snapshot: both regions of its screen, shown.
  size_t gallery = r.out.find("--- uigallery: one of each control on the box's OSD, saved as build/run/toolkit.png\n");
  ASSERT_NE(gallery, std::string::npos) << r.out;
  std::string drawn = r.out.substr(gallery);
  EXPECT_EQ(drawn.find("uigallery failed"), std::string::npos) << drawn;
  EXPECT_NE(LineAfter(drawn, "2 blocks, 720x480, display on: "), "") << drawn;
  // With the stand-in artwork in a store of its own: the list's marks, the
  // code boxes and arrows, the meter's segments and the step bar are drawn.
  int galleryStored = 0, galleryPictures = 0;
  EXPECT_EQ(sscanf(LineAfter(drawn, "uigallery: pictures: ").c_str(), "%d stored, %d drawn", &galleryStored,
                   &galleryPictures),
            2)
      << drawn;
  EXPECT_GT(galleryStored, 0) << drawn;
  EXPECT_GE(galleryPictures, 30) << drawn;
  EXPECT_NE(stat(root.c_str(), &st), 0) << "the run removes its root";
  drawncheck::ExpectScreensDrawn(started);
}

}  // namespace
