// The log manager over real files and stand-in tools: the framed archive
// and its search, the encryption whose one-time key never reaches a command
// line or the log, and the merge of the diverted private log.
#include "comm/logmgr.h"

#include <sys/stat.h>
#include <unistd.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "comm/tests/commdbtest.h"
#include "comm/tests/recordingfixture.h"
#include "comm/callstatusreporter.h"
#include "db/config/dbarmconfigutil.h"
#include "db/config/dbsetuputil.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbuser.h"
#include "db/schema/dbvismorastate.h"
#include "events/evtpipe.h"

namespace {

using kelutest::ReadFile;
using kelutest::Root;
using kelutest::WriteFile;

std::string Gunzip(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return "<none>";
  std::string text;
  char buffer[4096];
  for (int n; (n = gzread(f, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  gzclose(f);
  return text;
}

// The frame the archive puts around each log. It adds its own newline after the body, so a body
// that already ends in one is followed by an empty line before the end marker.
std::string Framed(const std::string& path, const std::string& body) {
  return "\n<---------------- Beginning of " + path + " ---------------->\n" + body + "\n<---------------- End of " +
         path + " ---------------->\n";
}

// Gives each test a log manager over a scratch root with a /var/log directory. The manager is
// released before the base fixture takes down what it was built on.
struct LogMgrTest : commtest::CommDb<false> {
  void SetUp() override {
    CommDb::SetUp();
    mkdir((Root() + "/var/log").c_str(), 0755);
    mgr = new (pool) LogMgr(CommGlobals::GetLogger());
  }
  void TearDown() override {
    mgr = nullptr;
    CommDb::TearDown();
  }
  // Installs a shell script as a tool under /tvbin, replacing an earlier one of the same name.
  // Before its body runs, the script appends its own path and arguments to /var/tmp/argv, so a
  // test can later see what each tool was called with. The directory must already exist.
  void Tool(const char* name, const std::string& body) {
    std::string path = Root() + "/tvbin/" + name;
    WriteFile(path, "#!/bin/sh\necho \"$0 $*\" >> '" + Root() + "/var/tmp/argv'\n" + body);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  ref<LogMgr> mgr;
};

TEST_F(LogMgrTest, ArchiveStopsAtTheFirstLogWithTrouble) {
  // With no log present the run still succeeds and leaves an archive that opens and holds nothing.
  EXPECT_EQ(mgr->WriteLogs(), 0);
  EXPECT_EQ(Gunzip(Root() + LogMgr::kArchive), "");

  // The logs in the order they are searched. The second line of Omessages contains words the
  // filter looks for but is recognised as the filter being logged, so it doesn't count as trouble.
  // Okernel is quiet, Otverr matches twice, and Otvlog comes after the match.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"/var/log/Omessages", "boot\nfilter is (F|f)atal|(D|d)ied|aborted|(E|e)xception|(A|a)ssert|panic|Backtrace|"
                             "(S|s)egmentation|DriveStatusError|errDbNoMemory\n"},
      {"/var/log/Okernel", "quiet\n"},
      {"/var/log/Otverr", "ok\nFatal error one\nit died again\n"},
      {"/var/log/Otvlog", "never written\n"}};
  for (const auto& [path, body] : files) WriteFile(Root() + path, body);
  EXPECT_EQ(mgr->WriteLogs(), 0);
  // The log with the match is still archived in full, and only the logs after it are left out:
  // three frames for four files.
  EXPECT_EQ(Gunzip(Root() + LogMgr::kArchive),
            Framed(files[0].first, files[0].second) + Framed(files[1].first, files[1].second) +
                Framed(files[2].first, files[2].second));
  EXPECT_TRUE(logs->Has("skipping filter line itself!"));
  EXPECT_TRUE(logs->Has("Forcing backhaul due to match in /var/log/Otverr, stopping search."));
  std::string svclog = ReadFile(Root() + "/var/log/svclog");
  EXPECT_NE(svclog.find("LINE=Fatal error one"), std::string::npos);
  // One match is enough to decide, so the second matching line of the same log gets no record.
  EXPECT_EQ(svclog.find("LINE=it died again"), std::string::npos);

  // Forced: nothing is searched and every log goes.
  ASSERT_EQ(SetForceBackhaul(pool, 1), 0);
  // The same four files are still in place, so the only change from the run above is the force
  // flag, and with it Otvlog reaches the archive.
  EXPECT_EQ(mgr->WriteLogs(), 0);
  EXPECT_NE(Gunzip(Root() + LogMgr::kArchive).find("never written"), std::string::npos);
}

// The logs are searched a block of lines at a time; what a line alone
// would match must still be found: far in, across a block's end, in the
// pieces of an over-long line, at a line's very end, and past a NUL.
TEST_F(LogMgrTest, TheSearchFindsWhatEachLineAloneMatches) {
  // A length built from the manager's own buffer constants, used below to put a line near the end
  // of a block. It follows those constants when they change.
  const size_t block = LogMgr::kReadBlock + LogMgr::kBufferSize - 1;
  // Adds whole lines until the text has at least the wanted size, so it can run over by part of a
  // line and always ends in a newline. None of its words match the built-in pattern.
  auto filler = [](size_t bytes) {
    std::string text;
    for (int n = 0; text.size() < bytes; ++n) text += "stream " + std::to_string(n) + ": frame queued (ok)\n";
    return text;
  };
  // Each case is one log and the line it must report. With "^tail", 8095 x's fill the first piece
  // exactly, so the next piece starts with "tail" and the anchor matches there. "done\n$" works
  // because a line is searched together with its newline. The pattern that spans two lines must
  // find nothing, as no single line holds it.
  struct Case {
    const char* what;
    const char* filter;  // null: the built-in pattern
    std::string body;
    const char* record;  // the matched line, null for none
    // Differs from the body only in the NUL case. There the rest of the line after the NUL is
    // dropped, its newline included, so "abc" runs straight into "late Fatal". That body is built
    // with an explicit length of 10, since a plain C string would stop at the NUL.
    std::string archived;  // what the archive holds, when not the body
  } cases[] = {
      {"far in", nullptr, filler(3u << 20) + "a Fatal one\n" + filler(1000) + "it died too\n", "a Fatal one", ""},
      {"across a block's end", nullptr, filler(block - 6) + "xx panic now\n", "xx panic now", ""},
      {"no line matches", nullptr, filler(2u << 20), nullptr, ""},
      {"a line's later piece", "^tail", std::string(8095, 'x') + "tail end\n", "tail end", ""},
      {"the end after the newline", "done\n$", filler(5000) + "job done\nnext\n", "job done", ""},
      {"hidden behind a NUL", "F.tal", std::string("abc\0Fatal\n", 10) + "late Fatal\n", "late Fatal",
       "abclate Fatal\n"},
      {"a match only across two lines", "queued \\(ok\\)\nstream 9:", filler(1u << 16), nullptr, ""},
  };
  for (const Case& c : cases) {
    // Set anew for each case, so that a filter from the case before doesn't carry over.
    ASSERT_EQ(SetPublicLogFilter(pool, ref<ZelString>(new (pool) ZelString(c.filter ? c.filter : "")).get()), 0);
    WriteFile(Root() + "/var/log/Omessages", c.body);
    // Removed so that a record from an earlier case can neither satisfy nor spoil the checks
    // below.
    unlink((Root() + "/var/log/svclog").c_str());
    EXPECT_EQ(mgr->WriteLogs(), 0) << c.what;
    std::string archive = Gunzip(Root() + LogMgr::kArchive);
    // Compared inside EXPECT_TRUE so that a failure prints the case's name and not megabytes of
    // log text.
    EXPECT_TRUE(archive == Framed("/var/log/Omessages", c.archived.empty() ? c.body : c.archived)) << c.what;
    std::string svclog = ReadFile(Root() + "/var/log/svclog");
    size_t first = svclog.find("backhaul_match");
    if (!c.record) {
      EXPECT_EQ(first, std::string::npos) << c.what;
      continue;
    }
    EXPECT_NE(svclog.find(std::string("LINE=") + c.record), std::string::npos) << c.what;
    // Looks for a second record after the first. The "far in" case would show one if the search
    // went on, since "it died too" follows its Fatal line.
    EXPECT_EQ(svclog.find("backhaul_match", first + 1), std::string::npos) << c.what << ": one record";
  }
}

TEST_F(LogMgrTest, TheOneTimeKeyStaysOffCommandLinesAndTheLog) {
  const std::string key = "ONETIMEKEY0123456789";
  mkdir((Root() + "/tvbin").c_str(), 0755);
  Tool("genkey", "echo " + key + "\n");
  // Each tool reads the key from the file after "@"; it must be ours alone.
  std::string keyCheck = "f=${2#@}; [ \"$(stat -c %a \"$f\")\" = 600 ] || exit 9; [ \"$(cat \"$f\")\" = " + key +
                         " ] || exit 8\n";
  // The key file is the third argument here and the second for bf. The script echoes its fourth
  // argument, the wrapping key, so the output file shows which key was handed over.
  Tool("crypto", "f=${3#@}; [ \"$(stat -c %a \"$f\")\" = 600 ] || exit 9\necho WRAPPED-$4\n");
  // Checks the key file's mode and content, then copies its standard input behind a marker. The
  // plain text in the result below therefore shows that the input arrived whole.
  Tool("bf", keyCheck + "printf 'CIPHER:'; cat\n");
  WriteFile(Root() + "/var/tmp/in.gz", "packed");
  WriteFile(Root() + "/var/tmp/empty.gz", "");

  // Nothing is set in the environment yet, so the call gives up with 0 before it produces a file.
  EXPECT_EQ(mgr->EncryptFile("/var/tmp/in.gz", "/var/tmp/out.bfg", "BACKHAUL_PRIVATE"), 0);
  EXPECT_TRUE(logs->Has("EncryptLog: key was empty for BACKHAUL_PRIVATE"));
  // The third argument of EncryptFile is a prefix: the wrapping key is read from the variable with
  // _KEY appended and the label from the one with _LABEL.
  setenv("BACKHAUL_PRIVATE_KEY", "WRAPKEY", 1);
  setenv("BACKHAUL_PRIVATE_LABEL", "label-7", 1);
  EXPECT_EQ(mgr->EncryptFile("/var/tmp/empty.gz", "/var/tmp/out.bfg", "BACKHAUL_PRIVATE"), 0);
  EXPECT_TRUE(logs->Has("encryptFile: file non-existent or zero size: /var/tmp/empty.gz"));

  EXPECT_EQ(mgr->EncryptFile("/var/tmp/in.gz", "/var/tmp/out.bfg", "BACKHAUL_PRIVATE"), 1);
  // The layout a reader depends on: the label on the first line, the wrapped one-time key on the
  // second, and everything after that is ciphertext.
  EXPECT_EQ(ReadFile(Root() + "/var/tmp/out.bfg"), "label-7\nWRAPPED-WRAPKEY\nCIPHER:packed");
  std::string argv = ReadFile(Root() + "/var/tmp/argv");
  // Shows that crypto really ran and was given a file reference; without this, the next check
  // would also pass on an empty argv file.
  EXPECT_NE(argv.find("-x -edm @"), std::string::npos);
  EXPECT_EQ(argv.find(key), std::string::npos) << argv;
  for (const std::string& text : logs->Texts()) EXPECT_EQ(text.find(key), std::string::npos) << text;
  // The key file is gone.
  std::string left = ReadFile(Root() + "/var/tmp/argv");
  // The last "-e @" belongs to the bf call. Skipping its 4 characters gives the start of the path,
  // which runs to the next space. It is the path the script itself opened, so it needs no Root()
  // in front.
  size_t at = left.rfind("-e @") + 4;
  std::string keyFile = left.substr(at, left.find(' ', at) - at);
  EXPECT_NE(access(keyFile.c_str(), F_OK), 0) << keyFile;

  // A failed encryption leaves no partial file.
  Tool("bf", "exit 3\n");
  // The output of the successful run above is still there at this point, so the check below also
  // shows that a failure doesn't leave the older file behind.
  EXPECT_EQ(mgr->EncryptFile("/var/tmp/in.gz", "/var/tmp/out.bfg", "BACKHAUL_PRIVATE"), 0);
  EXPECT_NE(access((Root() + "/var/tmp/out.bfg").c_str(), F_OK), 0);
  EXPECT_TRUE(logs->Has("EncryptLog: encrypting of /var/tmp/in.gz to /var/tmp/out.bfg failed!"));
  // The environment belongs to the whole process, so the variables are removed for the tests that
  // follow.
  unsetenv("BACKHAUL_PRIVATE_KEY");
  unsetenv("BACKHAUL_PRIVATE_LABEL");
}

TEST_F(LogMgrTest, RestoredLogHoldsOldThenDivertedRecords) {
  WriteFile(Root() + LogMgr::kPrivateLog, "old 1\nold 2\n");
  WriteFile(Root() + LogMgr::kDivertedLog, "new 1\n");
  // Nothing plays the event logger in this test, so the merged text stays under the diverted name
  // and the private name is free. RecordsWrittenUpToTheRevertAreKept covers the last step, the
  // move back.
  mgr->RestorePrivateLogs();
  EXPECT_EQ(ReadFile(Root() + LogMgr::kDivertedLog), "old 1\nold 2\nnew 1\n");
  EXPECT_NE(access((Root() + LogMgr::kPrivateLog).c_str(), F_OK), 0);
  EXPECT_TRUE(logs->Has("Reverting private logs"));
}

// Turns each pair of hex digits into a byte, so "0a1f" gives 10 and 31. An odd digit at the end is
// ignored, and std::stoi throws if a pair doesn't start with a hex digit.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The box's own genkey, crypto and bf: the service, holding the wrapping
// key, unwraps the one-time key and reads the log back.
TEST_F(LogMgrTest, EncryptedLogReadsBackUnderTheWrappingKey) {
  // The real tools are taken from the build tree, so the test fails at once when the variable
  // naming it is not set.
  const char* build = getenv("KELU_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  mkdir((Root() + "/tvbin").c_str(), 0755);
  for (const char* tool : {"genkey", "crypto", "bf"})
    ASSERT_EQ(symlink((std::string(build) + "/boxbin/" + tool).c_str(), (Root() + "/tvbin/" + tool).c_str()), 0);
  // 32 hex digits, which is the 16 bytes an AES-128 wrapping key needs.
  const std::string wrapping = "000102030405060708090a0b0c0d0e0f";
  setenv("BACKHAUL_THUMB_KEY", wrapping.c_str(), 1);
  setenv("BACKHAUL_THUMB_LABEL", "thumbs-1", 1);
  std::string plain(100000, 'x');
  // Since 7 is odd, the low byte of i * 7 passes through all 256 values before it repeats. The
  // data thus contains NULs and newlines, which would expose any step that treats it as text.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7);
  WriteFile(Root() + "/var/tmp/t.gz", plain);
  ASSERT_EQ(mgr->EncryptFile("/var/tmp/t.gz", "/var/tmp/t.gz.bfg", "BACKHAUL_THUMB"), 1);
  std::string file = ReadFile(Root() + "/var/tmp/t.gz.bfg");
  // Only the first two newlines are separators. The ciphertext is binary and may contain more of
  // them, so the file must not be split any further.
  size_t first = file.find('\n'), second = file.find('\n', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(file.substr(0, first), "thumbs-1");
  std::vector<uint8_t> wrapped = FromHex(file.substr(first + 1, second - first - 1)), wrapKey = FromHex(wrapping);
  // AES key wrap adds 8 bytes to what it wraps: 16 + 8 = 24.
  ASSERT_EQ(wrapped.size(), 24u);
  uint8_t key[32];
  int n = 0, m = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // OpenSSL refuses wrap ciphers through the EVP interface unless this flag is set, so it has to
  // come before the init call.
  EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_128_wrap(), nullptr, wrapKey.data(), nullptr), 1);
  ASSERT_EQ(EVP_DecryptUpdate(ctx, key, &n, wrapped.data(), static_cast<int>(wrapped.size())), 1);
  ASSERT_EQ(EVP_DecryptFinal_ex(ctx, key + n, &m), 1);
  EVP_CIPHER_CTX_free(ctx);
  ASSERT_EQ(n + m, 16);
  std::string cipher = file.substr(second + 1);
  // The first 16 bytes are the initialisation vector, so a real message must be longer than that.
  ASSERT_GT(cipher.size(), 16u);
  // One block more than the input, the room EVP_DecryptUpdate may need for its output.
  std::vector<uint8_t> out(cipher.size() + 16);
  ctx = EVP_CIPHER_CTX_new();
  ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, reinterpret_cast<const uint8_t*>(cipher.data())), 1);
  ASSERT_EQ(EVP_DecryptUpdate(ctx, out.data(), &n, reinterpret_cast<const uint8_t*>(cipher.data()) + 16,
                              static_cast<int>(cipher.size() - 16)),
            1);
  // Checks and strips the padding. 100000 is exactly 6250 blocks of 16, so the padding is a full
  // block of its own and the ciphertext after the vector is 100016 bytes long.
  ASSERT_EQ(EVP_DecryptFinal_ex(ctx, out.data() + n, &m), 1);
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_EQ(std::string(out.begin(), out.begin() + n + m), plain);
  // Neither the key nor its file reaches the log, and the file is gone.
  std::string keyHex;
  char two[3];
  // Spells the key as lower-case hex, the form in which it would show up in a log line. Each step
  // writes two digits and the closing NUL, hence the buffer of 3.
  for (int i = 0; i < 16; ++i) snprintf(two, sizeof two, "%02x", key[i]), keyHex += two;
  for (const std::string& text : logs->Texts()) {
    EXPECT_EQ(text.find(keyHex), std::string::npos) << text;
    EXPECT_EQ(text.find("onetimekey"), std::string::npos) << text;
  }
  // The status of the pipeline is that of grep, which is 0 only when a name matched, so anything
  // else means that no key file is left.
  EXPECT_EQ(system(("ls " + Root() + "/var/tmp | grep -q onetimekey").c_str()) == 0, false);
  unsetenv("BACKHAUL_THUMB_KEY");
  unsetenv("BACKHAUL_THUMB_LABEL");
}

TEST_F(LogMgrTest, DailyRecordsNameTheFinishedRecordings) {
  // Of the five recordings only those with state 6 and selection 2 or 3 may give a TD record. The
  // two with selection 6 and 7 fail on the selection alone, and "running" fails on the state
  // alone.
  struct Case {
    const char* name;
    int32_t state, selection;
    const char* tmsId;
    bool recorded;
  } cases[] = {{"done", 6, 2, "EP0001", true},     {"no-id", 6, 3, nullptr, true}, {"suggested", 6, 6, "EP3", false},
               {"other", 6, 7, "EP4", false},      {"running", 3, 2, "EP5", false}};
  // Day 20000 and 3600 seconds into it, the two numbers that appear separately in the expected
  // records.
  int64_t start = 20000LL * 86400 + 3600;
  for (const Case& c : cases) {
    commtest::RecordingShape shape;
    shape.start = start;
    shape.duration = 1800;
    shape.state = c.state;
    shape.selection = c.selection;
    shape.tmsId = c.tmsId;
    commtest::MakeActiveRecording(c.name, shape);
  }
  ASSERT_EQ(mgr->WriteDailyRecords(LogMgr::kPrivateLog), 1);
  std::string log = ReadFile(Root() + LogMgr::kPrivateLog);
  std::vector<std::string> tds;
  for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = log.substr(at, end - at);
    // Cuts off the time at the start of the line, which changes from run to run. Each line must
    // contain a bar, as substr throws when find comes back empty-handed.
    std::string rest = line.substr(line.find('|'));
    if (rest.rfind("|TD|", 0) == 0) tds.push_back(rest);
    else EXPECT_EQ(rest.rfind("|SORTS|", 0), 0u) << line;
  }
  // Sorted so that the test doesn't depend on the order in which the recordings are read; "-1"
  // sorts before "EP0001".
  std::sort(tds.begin(), tds.end());
  // The recording without a guide id is still reported, with -1 in its place.
  EXPECT_EQ(tds, (std::vector<std::string>{"|TD|-1|3|20000|3600|KXYZ", "|TD|EP0001|2|20000|3600|KXYZ"}));
  // A file that cannot be opened ends the writer.
  EXPECT_EQ(mgr->WriteDailyRecords("/var/nofolder/x"), 0);
}

TEST_F(LogMgrTest, ParentalRecordsFollowTheLockUser) {
  ASSERT_EQ(SetNowShowingSortOrder(pool, 3), 0);
  // Makes two users with the same settings and blocked stations. Only LOCK may show up in the
  // records, so a second set of lines would mean that the viewer was reported too.
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbVismoraState> state;
              if (ZelStatus e = GetVxStateNoRetry(&state)) return e;
              state->SetLockState(2);
              auto text = [&](const char* t) { return ref<ZelString>(new (pool) ZelString(t)); };
              for (const char* login : {"LOCK", "viewer"}) {
                ref<DbUser> user;
                if (ZelStatus e = DbUserBase::New(text(login), 4, text("pw"), 0, 5, &user)) return e;
                user->SetSpendingLimit(50);
                user->SetBlockSwikch(1);
                for (const char* call : {"KAAA", "KBBB"}) {
                  ref<DbStation> station;
                  if (ZelStatus e = DbStationBase::New(text(call), text("name"), &station)) return e;
                  // Only KAAA gets a guide id; KBBB is there for the -1 that stands in for a
                  // missing one.
                  if (strcmp(call, "KAAA") == 0) station->SetTmsId(text("ST1"));
                  user->AddBlockedStation(station.get());
                }
              }
              return kZelOk;
            }),
            0);
  ASSERT_EQ(mgr->WriteDailyRecords(LogMgr::kPrivateLog), 1);
  std::vector<std::string> records;
  std::string log = ReadFile(Root() + LogMgr::kPrivateLog);
  for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
    records.push_back(log.substr(log.find('|', at), end - log.find('|', at)));
  EXPECT_EQ(records, (std::vector<std::string>{"|SORTS|3", "|PC|2|1|5|4|0|50", "|PCLOCKED|ST1|KAAA",
                                               "|PCLOCKED|-1|KBBB"}));
}

// The fields of the record's line after its time, split at "|".
std::vector<std::string> Fields(const std::string& log, const std::string& tag) {
  // An absent tag gives an empty vector. Otherwise the tag itself is element 0 and the first value
  // is element 1. Only the first record with the tag is read.
  std::vector<std::string> fields;
  size_t at = log.find("|" + tag + "|");
  if (at == std::string::npos) return fields;
  std::string line = log.substr(at + 1, log.find('\n', at) - at - 1);
  for (size_t start = 0;;) {
    size_t bar = line.find('|', start);
    // At the last field bar is npos, and npos - start is still larger than what remains, so substr
    // takes the rest of the line. Two bars in a row give an empty field, which keeps the later
    // positions fixed.
    fields.push_back(line.substr(start, bar - start));
    if (bar == std::string::npos) return fields;
    start = bar + 1;
  }
}

TEST_F(LogMgrTest, SeriesPassRecordsByType) {
  // The first two cases are complete and must be reported. The others lack one thing each: type 1
  // has no series, type 2 has no station, and type 3 is not a type that gets a record.
  struct Case {
    int32_t type;
    bool series, station;
    std::vector<int32_t> days;
  } cases[] = {{1, true, true, {}}, {2, false, true, {1, 3, 5}}, {1, false, true, {}}, {2, false, false, {}},
               {3, true, true, {}}};
  for (const Case& c : cases) {
    ref<DbEpisodia> pass;
    // Each pass gets its own commit, and the padding, keep and priority values are all different
    // so that two swapped fields would show in the record.
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                auto text = [&](const char* t) { return ref<ZelString>(new (pool) ZelString(t)); };
                if (ZelStatus e = DbEpisodiaBase::New(&pass)) return e;
                pass->SetType(c.type);
                pass->SetPriority(7);
                pass->SetKeepTime(48);
                pass->SetMaxRecordings(5);
                pass->SetStartTimePadding(60);
                pass->SetEndTimePadding(120);
                pass->SetShowStatus(1);
                pass->SetStartTimeLocal(72000);
                pass->SetDuration(1800);
                for (int32_t d : c.days) pass->AddDayOfWeekLocal(d);
                if (c.series) {
                  ref<DbSeries> series;
                  if (ZelStatus e = DbSeriesBase::New(text("Show"), &series)) return e;
                  series->SetTmsId(text("SH123"));
                  pass->SetSeries(series.get());
                }
                if (c.station) {
                  ref<DbStation> station;
                  if (ZelStatus e = DbStationBase::New(text("KPAS"), text("name"), &station)) return e;
                  pass->SetStation(station.get());
                }
                return kZelOk;
              }),
              0);
  }
  // The database names each pass under the series-pass directory itself.
  ASSERT_EQ(mgr->WriteDailyRecords(LogMgr::kPrivateLog), 1);
  std::string log = ReadFile(Root() + LogMgr::kPrivateLog);
  std::vector<std::string> sps;
  for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string rest = log.substr(log.find('|', at), end - log.find('|', at));
    if (rest.rfind("|SP|", 0) == 0) sps.push_back(rest);
  }
  // Type 1 is identified by series and station, type 2 by start time, duration, station and days,
  // with days 1, 3 and 5 run together as "135". Both end in the same fields: keep time 48, at most
  // 5 recordings, paddings 60 and 120, and show status 1.
  EXPECT_EQ(sps, (std::vector<std::string>{"|SP|1|7|SH123|KPAS|48|5|60|120|1", "|SP|2|7|72000|1800|KPAS|135|48|5|60|120|1"}));
}

TEST_F(LogMgrTest, DemographicsNeedTheSetup) {
  // Without a setup the call returns 0 and writes no record, but it still logs both missing values
  // and doesn't stop at the first.
  EXPECT_EQ(mgr->WriteDemographics(LogMgr::kPrivateLog), 0);
  EXPECT_TRUE(logs->Has("Error getting demographic info: No Postal Code"));
  EXPECT_TRUE(logs->Has("Error getting demographic info: No Setup Date"));
  EXPECT_EQ(ReadFile(Root() + LogMgr::kPrivateLog).find("DEMOG3"), std::string::npos);

  ASSERT_EQ(Commit([&]() -> ZelStatus {
              DbObjId id;
              ref<DbSetup> setup;
              if (ZelStatus e = CreateSetupNoRetry(pool, &id, &setup)) return e;
              setup->SetCableType(2);
              for (int32_t type : {1, 5, 4}) {
                ref<DbSignalSource> source;
                if (ZelStatus e = DbSignalSourceBase::NewIn(setup, &source)) return e;
                source->SetSignalType(type);
                setup->AddSource(source.get());
              }
              return kZelOk;
            }),
            0);
  // A set-up date 100 days back counts as one period and 89 days back as none. The last case
  // stores 0 as the date itself, not today's day number, and still gets a record with "0".
  struct Case {
    int32_t daysAgo;
    const char* periods;
  } cases[] = {{100, "1"}, {89, "0"}, {0, "0"}};
  for (const Case& c : cases) {
    ZelTime now;
    now.SetNow();
    int32_t today = 0, second = 0;
    now.ToDaySeconds(&today, &second);
    ASSERT_EQ(SetSetupDate(pool, c.daysAgo ? today - c.daysAgo : 0), 0);
    // Fields() reads the first DEMOG3 record in the file, so the one from the previous case has to
    // go.
    unlink((Root() + LogMgr::kPrivateLog).c_str());
    EXPECT_EQ(mgr->WriteDemographics(LogMgr::kPrivateLog), 1) << c.daysAgo;
    std::vector<std::string> f = Fields(ReadFile(Root() + LogMgr::kPrivateLog), "DEMOG3");
    // The tag and 11 values. The missing postal code leaves an empty field here and doesn't hold
    // back the record, now that there is a setup.
    ASSERT_EQ(f.size(), 12u) << c.daysAgo;
    EXPECT_EQ(f[1], "") << "postal code";
    EXPECT_EQ(f[2], "2") << "cable type";
    // The set-up is made with its first source (type 1); three more follow.
    EXPECT_EQ(f[7], "1,1,5,4") << "signal types";
    EXPECT_EQ(f[8], "") << "headends";
    EXPECT_EQ(f[10], c.periods) << c.daysAgo;
    EXPECT_EQ(f[11], "1") << "tuner count";
  }
}

// Plays the event logger on the process's master element: it writes to the
// diverted log it holds open until the revert, then moves it back.
class EventLoggerStandIn : public EvtPipeElem {
 public:
  explicit EventLoggerStandIn(EvtPipeControl* control) : EvtPipeElem(control, "eventlogger") {}
  // Acts on the revert once: clearing diverted makes any later event of the same kind do nothing.
  // Each event is consumed, matched or not.
  int32_t Classify(EvtEvent event) override {
    if (event.Type() == 26 && (event.Word(0) >> 16) == 1 && diverted) {
      // Written at the last possible moment, through the handle that is still open. fclose flushes
      // it before the rename. Since rename replaces a file already at the private name, older
      // records still there at that moment would be lost.
      fputs("late\n", diverted);
      fclose(diverted);
      diverted = nullptr;
      rename((Root() + LogMgr::kDivertedLog).c_str(), (Root() + LogMgr::kPrivateLog).c_str());
    }
    return CONSUMED;
  }
  // Opened by the test and closed in Classify; null means that no diversion is in progress.
  FILE* diverted = nullptr;
};

TEST_F(LogMgrTest, RecordsWrittenUpToTheRevertAreKept) {
  ref<EvtPipeControl> control = new (pool) EvtPipeControl();
  ref<EventLoggerStandIn> master = new (pool) EventLoggerStandIn(control);
  control->SetMaster(master);
  ref<CallStatusReporter> graphReporter = new (pool) CallStatusReporter(control);
  CommGlobals::SetReporter(graphReporter);
  WriteFile(Root() + LogMgr::kPrivateLog, "old 1\n");
  master->diverted = fopen((Root() + LogMgr::kDivertedLog).c_str(), "w");
  ASSERT_NE(master->diverted, nullptr);
  fputs("new 1\n", master->diverted);
  // Puts "new 1" into the file before the restore starts, so that only "late" depends on the
  // moment of the revert.
  fflush(master->diverted);
  ref<LogMgr> restorer = new (pool) LogMgr(CommGlobals::GetLogger());
  restorer->RestorePrivateLogs();
  // All three sources in order of time: the old private log, what was diverted, and the line
  // written during the revert itself.
  EXPECT_EQ(ReadFile(Root() + LogMgr::kPrivateLog), "old 1\nnew 1\nlate\n");
  EXPECT_NE(access((Root() + LogMgr::kDivertedLog).c_str(), F_OK), 0);
  // The restorer and both references to the reporter are let go before the control they work with
  // is shut down.
  restorer = nullptr;
  CommGlobals::SetReporter(nullptr);
  graphReporter = nullptr;
  control->Shutdown();
}

}  // namespace
