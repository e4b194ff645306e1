// The shell against a running box: switcherstart -m mounts the volume
// through the real mfsd over sparse disk images, and real shells open
// transactions, use "mfs" and exchange events through the switcher.
#include "shell/tests/boxshell.h"

namespace {

using boxshell::BoxShell;
using boxtest::Has;
using kelutest::ReadFile;
using kelutest::WriteFile;

// The commands run in one shell, each in its own transaction, so the ids kept in ::f and ::big
// carry over while the file system handle does not. Later expectations depend on what earlier
// commands wrote, so the order matters.
TEST_F(BoxShell, FilesAreWrittenReadAndFoundInsideTransactions) {
  StartBox();
  std::vector<std::string> r = Results({
      "transaction {set ::f [mfs put hello]; mfs ref $::f; mfs link /greeting $::f; mfs size $::f}",
      "transaction {mfs get [lindex [mfs find /greeting] 0]}",
      "transaction {mfs find /}",
      "transaction {mfs set $::f {a longer text}; mfs get $::f}",
      "transaction {mfs getpart $::f 2 6}",
      "transaction {mfs getpart $::f 2 60}",
      "transaction {set ::big [mfs allocate 2048]; mfs ref $::big; mfs putpart $::big 512 [string repeat z 600]; "
      "list [mfs size $::big] [mfs getpart $::big 1000 5]}",
      "transaction {mfs mkdir /d; mfs linkpath /d/e/big $::big; mfs scan /d/e}",
      "transaction {mfs copy /greeting /d/copy; list [mfs scancount /d] [mfs get [lindex [mfs find /d/copy] 0]]}",
      "transaction {list [mfs scan /d -count 0] [mfs scan /d -start zzz -backward] [mfs scan /d -count 1]}",
      "transaction {mfs unlink /d}",
      "transaction {mfs unlink /d/copy; mfs scancount /d}",
      "transaction {string is integer [mfs moddate $::f]}",
      "mfs size 1",
  });
  // The indexing below would run past the end if the shell had stopped early.
  ASSERT_EQ(r.size(), 14u);
  EXPECT_EQ(r[0].substr(0, 4), "0 5");
  EXPECT_EQ(r[1], "0 hello");
  // The root directory has id 1; find answers an id and a type, which is why the other commands
  // take element 0.
  EXPECT_EQ(r[2], "0 {1 tyDir}");
  EXPECT_EQ(r[3], "0 {a longer text}");
  // Offset 2 skips "a " and the next 6 bytes are "longer".
  EXPECT_EQ(r[4], "0 longer");
  // The text is 13 bytes long, so 11 remain from offset 2. A short read is an error, not a
  // shortened answer.
  EXPECT_EQ(r[5], "1 {only read 11 bytes of 60}");
  // The size follows the last byte written, 512 + 600 = 1112, not the 2048 allocated. Offset 1000
  // lies inside the run of z.
  EXPECT_EQ(r[6], "0 {1112 zzzzz}");
  // Just /d was made by mkdir; linkpath makes the missing /d/e on the way to the name.
  EXPECT_TRUE(Has(r[7], " big tyFile}")) << r[7];
  // /d now holds e and copy. The copy has the longer text, since /greeting was rewritten before it
  // was taken.
  EXPECT_EQ(r[8], "0 {2 {a longer text}}");
  // Three scans in one list: a count of 0 gives an empty list, then comes the backward scan, then
  // a single entry.
  EXPECT_TRUE(Has(r[9], "0 {{} {{")) << r[9];
  // Backwards from past the end: e, then copy.
  EXPECT_TRUE(Has(r[9], " e tyDir} {") && Has(r[9], " copy tyFile}} {{")) << r[9];
  // The bar stands for a newline, which Results maps so that each answer stays on one line.
  EXPECT_EQ(r[10], "1 {can't unlink directory (use rmdir) (0x0)|}");
  // With copy gone, e is left; the refused unlink of /d changed nothing.
  EXPECT_EQ(r[11], "0 1");
  EXPECT_EQ(r[12], "0 1");
  // The mfs command exists inside a transaction and is gone outside it.
  EXPECT_EQ(r[13], "1 {invalid command name \"mfs\"}");
}

// A shell started without "MFS_DEVICE" cannot open the file system: it
// says so and exits with a failure, and the box goes on serving.
TEST_F(BoxShell, WithoutTheDeviceVariableTheShellExitsAndTheBoxStaysUp) {
  StartBox();
  // Keeps the test's own environment from handing the variable to the shell; the Spawn call below
  // leaves it out of its list too. Results later passes it explicitly through BoxEnv.
  unsetenv("MFS_DEVICE");
  const std::string tag = "nodevice";
  WriteFile(Root() + "/" + tag + ".tcl", "puts before\ntransaction {mfs size 1}\nputs after\n");
  pid_t pid = shelltest::Spawn({shell_, Root() + "/" + tag + ".tcl"}, {{"KELU_DISKS", disks_}}, tag);
  shelltest::Outcome o = End(pid, tag);
  EXPECT_EQ(o.status, 1);
  // "after" is missing because the failed open ends the whole process, rather than raising an
  // error in the script.
  EXPECT_EQ(o.out, "before\n");
  EXPECT_TRUE(Has(o.err, "MFS_DEVICE")) << o.err;
  EXPECT_NE(access((Root() + "/var/log/reboots").c_str(), F_OK), 0) << ReadFile(Root() + "/var/log/reboots");
  // A second shell, this time with the variable, shows that the box still serves.
  std::vector<std::string> r = Results({"transaction {mfs size 1}"});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].substr(0, 2), "0 ") << r[0];
}

// The first command makes the file ::f and the stream ::s that the others misuse. Each misuse has
// its own transaction, so its error aborts nothing but itself.
TEST_F(BoxShell, ScriptNumbersAndFileSystemMisusesAreRefusedBeforeTheFileSystem) {
  StartBox();
  std::vector<std::string> r = Results({
      "transaction {set ::f [mfs put [string repeat x 2000]]; mfs ref $::f; set ::s [mfs streamcreate 4096 4]; mfs ref $::s; list}",
      "transaction {mfs getpart $::f 0 -1}",
      "transaction {mfs getpart $::f -512 10}",
      "transaction {mfs getpart $::f 0 0x7fffffff}",
      "transaction {mfs putpart $::f 100 abc}",
      "transaction {mfs allocate -5}",
      "transaction {mfs streamcreate -1 4}",
      "transaction {mfs get $::s}",
      "transaction {mfs get $::s tyAny}",
      "transaction {mfs getpart $::s 0 10}",
      "transaction {mfs get $::f tyFoo}",
      "transaction {mfs size 999999}",
      "transaction {mfs size $::f}",
      "transaction {mfs size 4294967297}",  // not fsid 1
  });
  ASSERT_EQ(r.size(), 14u);
  EXPECT_EQ(r[1], "1 {bad length: -1}");
  EXPECT_EQ(r[2], "1 {bad offset: -512}");
  // The message repeats the number as the script wrote it, in hex here.
  EXPECT_EQ(r[3], "1 {bad length: 0x7fffffff}");
  // putpart writes from 512-byte boundaries, so 0 or 512 would do and 100 does not.
  EXPECT_EQ(r[4], "1 {offset 100 is not a multiple of 512}");
  EXPECT_EQ(r[5], "1 {bad size: -5}");
  EXPECT_EQ(r[6], "1 {bad record size: -1}");
  // A stream is refused by get with and without a type, and by getpart.
  EXPECT_TRUE(Has(r[7], "1 {can't read stream ")) << r[7];
  EXPECT_TRUE(Has(r[8], "1 {can't read stream ")) << r[8];
  EXPECT_TRUE(Has(r[9], "1 {can't read stream ")) << r[9];
  EXPECT_EQ(r[10], "1 {bad file type: tyFoo}");
  EXPECT_TRUE(Has(r[11], "1 {no such object (")) << r[11];
  // The size is still 2000, so the refused putpart at offset 100 left no trace.
  EXPECT_EQ(r[12], "0 2000");  // the box is still well
  // 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1, the root directory, and the call would
  // wrongly succeed.
  EXPECT_TRUE(Has(r[13], "1 {no such object (")) << r[13];
}

// The transfer buffer is one chunk of the Tcl pool that only grows: 10000
// bytes take 16384, 9000 more reuse them, 20000 need 24576.
TEST_F(BoxShell, TheTransferBufferGrowsOnlyWhenItMust) {
  StartBox();
  // The files are made in a shell of their own, so the shell measured below starts without a
  // transfer buffer left by these writes.
  std::vector<std::string> made = Results({
      "transaction {set a [mfs put [string repeat a 10000]]; mfs ref $a; set b [mfs put [string repeat b 9000]]; "
      "mfs ref $b; set c [mfs put [string repeat c 20000]]; mfs ref $c; list $a $b $c}"});
  ASSERT_EQ(made.size(), 1u);
  // Strips "0 {" in front and "}" behind: from "0 {10 11 12}", 12 characters long, substr(3, 8)
  // leaves "10 11 12".
  std::string ids = made[0].substr(3, made[0].size() - 4);
  // The base is taken before the first get. Each later measure follows its transaction, so it
  // counts what the pool keeps after the commit.
  std::vector<std::string> r = Results({
      "proc chunkbytes {} {dict get [pool pool0 info] nchunkbytes}; set ::before [chunkbytes]; lassign {" + ids +
          "} ::a ::b ::c",
      "transaction {string length [mfs get $::a]}; expr {[chunkbytes] - $::before}",
      "transaction {string length [mfs get $::b]}; expr {[chunkbytes] - $::before}",
      "transaction {string length [mfs get $::c]}; expr {[chunkbytes] - $::before}",
  });
  // The differences are against the same base. 24576 in the last line means the larger buffer took
  // the place of the smaller; keeping both would give 40960.
  std::vector<std::string> expected = {"0 {}", "0 16384", "0 16384", "0 24576"};
  EXPECT_EQ(r, expected);
}

TEST_F(BoxShell, StreamsAreCreatedFilledAndMeasured) {
  StartBox();
  std::vector<std::string> r = Results({
      "transaction {mfs streamsize [mfs streamcreate 4096 0]}",
      "transaction {set ::s [mfs streamfill 4096 3]; mfs ref $::s; list}",
      "transaction {mfs streamsize $::s}",
      "transaction {mfs track $::s 7; mfs tracksum 7}",
      "transaction {mfs untrack $::s; mfs tracksum 7}",
  });
  ASSERT_EQ(r.size(), 5u);
  // A stream that was created but not filled starts its size list with 0, while the filled one
  // below starts with 4096.
  EXPECT_EQ(r[0].substr(0, 4), "0 {0") << r[0];
  EXPECT_EQ(r[1], "0 {}");
  EXPECT_TRUE(Has(r[2], "0 {4096 ")) << r[2];
  // Stream ::s was the one tracked under 7, so once it is untracked the sum is back to 0.
  EXPECT_EQ(r[4], "0 0");
}

// Ids are kept in global variables, which an abort does not roll back. A later transaction can
// thus ask for a file whose creation was undone and must be told that it does not exist.
TEST_F(BoxShell, TransactionsCommitOrAbortAndTheirCommandsGoWithThem) {
  StartBox();
  std::vector<std::string> r = Results({
      "catch {transaction {set ::kept [mfs put kept]; mfs ref $::kept}}; "
      "catch {transaction {set ::lost [mfs put lost]; mfs ref $::lost; error boom}} m; set m",
      "catch {transaction {set ::gone [mfs put gone]; return}}; transaction {mfs size $::gone}",
      "transaction {mfs get $::kept}",
      "transaction {mfs size $::lost}",
      "transaction {transaction {}}",
      "transaction {list [info commands db] [info commands dbobj]}",
      "itrans start; itrans start",
      "set ::i [mfs put open]; mfs ref $::i; itrans commit; transaction {mfs get $::i}",
      "itrans start; catch {itrans abort} m; list $m [info commands mfs]",
  });
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[0], "0 boom");
  // Leaving the body with return aborts as an error does: the file put there is not found.
  EXPECT_TRUE(Has(r[1], "1 {no such object (")) << r[1];
  EXPECT_EQ(r[2], "0 kept");
  EXPECT_TRUE(Has(r[3], "1 {no such object (")) << r[3];
  EXPECT_EQ(r[4], "1 {transaction already active}");
  EXPECT_EQ(r[5], "0 {db dbobj}");
  // The first itrans start succeeded and its transaction stays open, which the next command relies
  // on: it puts a file without starting one, then commits.
  EXPECT_EQ(r[6], "1 {transaction already active}");
  EXPECT_EQ(r[7], "0 open");
  // Aborting raises an error with this text even when asked for, hence the catch, and takes the
  // mfs command away.
  EXPECT_EQ(r[8], "0 {{transaction aborted} {}}");

  // Exiting with a transaction open aborts it and says so, and the script's exit code is kept.
  shelltest::Outcome o = Shell("itrans start\nset f [mfs put x]\nexit 3\n");
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.out, "aborting open transaction ...\n");
}

TEST_F(BoxShell, TwoShellsExchangeEventsWithTheirData) {
  StartBox();
  std::string ready = Root() + "/ready";
  // The ready file appears after the handler is registered, so an event sent once it exists cannot
  // come too early. EventData may end in zero bytes, which the handler trims.
  pid_t a = Begin("a",
                  "proc on {type sub} {global EventData got; set got [list $type $sub [string trimright $EventData \\0]]}\n"
                  "event register 28 on\n"
                  "puts [event register 28 on]\n"
                  "close [open " + ready + " w]\n"
                  "vwait got\n"
                  "puts $got\n"
                  "puts [info exists EventData]\n"
                  "puts [event register 28 {}]\n"
                  "puts [event poll]\n");
  ASSERT_TRUE(boxtest::Eventually([&] { return access(ready.c_str(), F_OK) == 0; }));
  // The first shell ends before the rest is sent: its poll answers 0 only
  // when no later event can have reached it.
  EXPECT_EQ(Results({"event send 28 3 hello"}), std::vector<std::string>{"0 {}"});
  shelltest::Outcome o = End(a, "a");
  EXPECT_EQ(o.status, 0) << o.err;
  // Registering answers the script it replaces, hence both "on" lines. The first 0 shows that
  // EventData is gone once the handler has returned, the last that no event was waiting.
  EXPECT_EQ(o.out, "on\n28 3 hello\n0\non\n0\n");
  std::vector<std::string> r = Results({
      "event send 28 [string repeat x 25]",
      "event send 28 [string repeat x 24]",
      "event send 28 1 2 3",
      "event qsize 0",
      "event qsize 20",
      "event frob",
      "event fail {set ::x 1}",
      "event fail {}",
      "event fail",
      "event disconnect",
      "event disconnect",
  });
  // Data of 24 bytes fits and 25 does not. Setting a failure script answers the one before it:
  // nothing at first, then {set ::x 1}. A second disconnect answers its text without raising an
  // error.
  std::vector<std::string> expected = {"1 {event data object is too big}",
                                       "0 {}",
                                       "1 {usage: event send <TYPE> [<SUBTYPE>] <DATA>}",
                                       "1 {requested queue size is invalid}",
                                       "0 {}",
                                       "1 {unknown event command: frob}",
                                       "0 {}",
                                       "0 {set ::x 1}",
                                       "1 {usage: event fail <SCRIPT>}",
                                       "0 {}",
                                       "0 {Not connected}"};
  EXPECT_EQ(r, expected);
}

// Two shells lose the switcher. The first has a failure script and goes on; the second holds a
// transaction open without one and must end.
TEST_F(BoxShell, ALostSwitcherRunsTheFailureScript) {
  StartBox();
  std::string ready = Root() + "/ready";
  pid_t a = Begin("a",
                  "event fail {set ::lost yes}\n"
                  "event register 28 {}\n"
                  "close [open " + ready + " w]\n"
                  "vwait ::lost\n"
                  "puts \"lost $::lost [event disconnect]\"\n");
  // Without a failure script, a shell whose file system runs cannot go on.
  std::string readyB = Root() + "/readyB";
  pid_t b = Begin("b",
                  "itrans start\n"
                  "event register 28 {}\n"
                  "close [open " + readyB + " w]\n"
                  "vwait ::never\n");
  // Both have to be connected before the kill, or one would fail while registering instead of
  // losing its connection.
  ASSERT_TRUE(boxtest::Eventually([&] { return access(ready.c_str(), F_OK) == 0 && access(readyB.c_str(), F_OK) == 0; }));
  pid_t switcher = SwitcherPid();
  // kill reads 0 and negative ids as process groups, so a failed lookup must stop the test here.
  ASSERT_GT(switcher, 1);
  ASSERT_EQ(KeluSignalBoxProcess(switcher, SIGKILL), 0);
  shelltest::Outcome o = End(a, "a");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "lost yes Not connected\n");
  // Wait is used rather than End, because the message is sought in the raw output, including log
  // lines that End filters out.
  EXPECT_EQ(Wait(b), 1);
  EXPECT_TRUE(Has(ReadFile(Root() + "/b.out"), "Switcher was lost with MFS active, terminating self"))
      << ReadFile(Root() + "/b.out");
}

}  // namespace

namespace {

// A shell busy elsewhere while records arrive keeps the newest that its
// ring holds (one fewer than its size), and says once that it lost some.
TEST_F(BoxShell, AFullQueueDropsTheOldestRecordsAndSaysSoOnce) {
  StartBox();
  std::string fifo = Root() + "/hold", readyA = Root() + "/readyA", readyC = Root() + "/readyC";
  // Opening a fifo for reading blocks until a writer opens it. That holds the first shell outside
  // its event loop while records pile up.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  pid_t a = Begin("a",
                  "proc on {type sub} {global EventData seen; lappend seen [string trimright $EventData \\0]}\n"
                  "event register 29 on\n"
                  "event qsize 5\n"
                  "puts [catch {event qsize 100000} m]$m\n"
                  "close [open " + readyA + " w]\n"
                  "gets [open " + fifo + " r]\n"
                  "while {[event poll]} {}\n"
                  "puts $seen\n");
  // A second receiver of the last record: once it has it, the switcher has
  // written every earlier record to the first shell too.
  pid_t c = Begin("c",
                  "proc done {type sub} {set ::got $type}\n"
                  "event register 30 done\n"
                  "close [open " + readyC + " w]\n"
                  "vwait ::got\n");
  ASSERT_TRUE(boxtest::Eventually([&] { return access(readyA.c_str(), F_OK) == 0 && access(readyC.c_str(), F_OK) == 0; }));
  // Ten records of type 29, then one of type 30 to mark the end for the second receiver.
  shelltest::Outcome b = Shell("for {set i 0} {$i < 10} {incr i} {event send 29 r$i}\nevent send 30 done\n");
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(End(c, "c").status, 0);
  // Opening for writing releases the first shell; closing at once gives its gets an end of file.
  close(open(fifo.c_str(), O_WRONLY));
  shelltest::Outcome o = End(a, "a");
  EXPECT_EQ(o.status, 0) << o.err;
  // A queue of 5 keeps 4 records, so of r0 to r9 the last four remain. The leading 1 is the catch
  // status of the refused size, which left the earlier 5 in force.
  EXPECT_EQ(o.out, "1requested queue size is invalid\nr6 r7 r8 r9\n");
  std::string raw = ReadFile(Root() + "/a.out");
  size_t first = raw.find("Event Q reached max size, events have been lost");
  ASSERT_NE(first, std::string::npos) << raw;
  // Searching from first + 1 skips the match already found; six dropped records must give one
  // message.
  EXPECT_EQ(raw.find("Event Q reached max size", first + 1), std::string::npos);
}

}  // namespace
