// What a call brings home, put to work by the real "/tvbin/sha" and
// "/tvbin/crypto" under a fixture key: downloads kept by checksum, scripts
// run only when signed, and the phone directory loaded only when every
// download's signature checks.
#include "comm/softwareloader.h"

#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "comm/commglobals.h"
#include "comm/httprqst.h"
#include "comm/partialdownload.h"
#include "comm/tests/commdbtest.h"
#include "comm/tests/slicefixture.h"
#include "db/schema/dbavalancheicebox.h"
#include "db/schema/dbavalancheiceboxsection.h"
#include "mfs/nmpath.h"
#include "security/tests/secfixture.h"

namespace {

using commtest::IceboxSlice;
using kelutest::ReadFile;
using kelutest::Root;
using kelutest::WriteFile;

// A box path, so host file calls put Root() before it. Its 14 characters are what the load order
// test cuts off with substr(14).
constexpr const char* kPackages = "/var/packages/";

// zlib's gz calls write to a file, so the data goes through a temporary one. gzclose must come
// before the read, because it writes out what is still buffered and the gzip trailer.
std::string Gzip(const std::string& data) {
  std::string path = Root() + "/var/tmp/gz.tmp";
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, data.data(), static_cast<unsigned>(data.size()));
  gzclose(f);
  std::string packed = ReadFile(path);
  unlink(path.c_str());
  return packed;
}

// Gives 40 lower-case hex digits, the form in which PartialDownload logs and compares checksums.
std::string Sha1Hex(const std::string& data) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  std::string hex;
  char two[3];
  for (unsigned char c : digest) snprintf(two, sizeof two, "%02x", c), hex += two;
  return hex;
}

bool Exists(const std::string& boxPath) { return access((Root() + boxPath).c_str(), F_OK) == 0; }

// Sets up a box root with the tools, the public key and the package folder that the loader
// expects. Tests fill the queue through Download or SignedDownload and then hand it to the code
// under test.
struct SoftwareLoaderTest : commtest::CommDb<false> {
  void SetUp() override {
    CommDb::SetUp();
    // The tools come from the build tree, so without this variable set-up stops here.
    const char* build = getenv("KELU_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    mkdir((Root() + "/tvbin").c_str(), 0755);
    // Links, not copies: a test can rename or unlink a tool in its own root and leave the built
    // one alone.
    for (const char* tool : {"sha", "crypto"})
      ASSERT_EQ(symlink((std::string(build) + "/boxbin/" + tool).c_str(), (Root() + "/tvbin/" + tool).c_str()), 0);
    // The tests sign with this key pair, and its public record goes where SoftwareLoader looks for
    // it. Without that file good signatures would fail too.
    ASSERT_TRUE(secfixture::ReadKey(&key, secfixture::PolicyKeyPath()));
    secfixture::Bytes pub = secfixture::PublicRecord(key);
    WriteFile(Root() + SoftwareLoader::kPublicKey, std::string(pub.begin(), pub.end()));
    mkdir((Root() + "/var/packages").c_str(), 0700);
    logger = new (pool) CommLogger("comm", 1);
    queue = new (pool) XferRqstQ("post-proc");
  }
  void TearDown() override {
    // The refs are dropped before the base class tears down, and the queue, whose requests were
    // made with the logger, goes first.
    queue = nullptr;
    logger = nullptr;
    CommDb::TearDown();
  }

  // A download of the call with its file in place.
  void Download(const std::string& name, const std::string& data, int32_t noload = 0) {
    // Nothing is transferred. The file is put where the request's local name points: the URL's
    // last part under "/var/packages/", as in "/pkg/a.slice" and "/var/packages/a.slice".
    WriteFile(Root() + kPackages + name, data);
    ref<HttpGetRqst> get;
    HttpGetRqst::Create(&get, pool, ("http://127.0.0.1:1/pkg/" + name).c_str(), "SN1", "C1", logger);
    ASSERT_TRUE(get);
    // With noload set to 1 the request is queued like the others, but the loader skips its file.
    get->SetLoaderFlags(noload);
    queue->Add(get);
  }
  // kTampered changes the stored file after signing. kOtherKey signs with the same key but over
  // the data plus one extra byte, so the record does not fit the file. kUnsigned leaves out the
  // ".sig".
  enum Sig { kSigned, kUnsigned, kTampered, kOtherKey };
  // The download and, unless unsigned, its ".sig" from the same call.
  void SignedDownload(const std::string& name, const std::string& data, Sig sig) {
    secfixture::Bytes bytes(data.begin(), data.end());
    if (sig == kOtherKey) bytes.push_back('!');
    secfixture::Bytes record = secfixture::Sign(key, key.name, bytes);
    std::string stored = data;
    // One bit of the middle byte flips, so the length stays the same and only the content can give
    // the change away.
    if (sig == kTampered) stored[stored.size() / 2] ^= 0x01;
    Download(name, stored);
    if (sig != kUnsigned) Download(name + ".sig", std::string(record.begin(), record.end()));
  }
  // The names are read by removing requests, so each one is parked in a second queue and put back
  // afterwards. The caller's queue keeps its requests.
  std::vector<std::string> QueueNames() {
    std::vector<std::string> names;
    ref<XferRqstQ> keep = new (pool) XferRqstQ("keep");
    while (ref<XferRqst> r = queue->Remove()) {
      names.push_back(RqstLocalFile(r));
      keep->Add(r);
    }
    while (ref<XferRqst> r = keep->Remove()) queue->Add(r);
    return names;
  }
  // A loaded icebox is found by its server id: IceboxSlice(501) shows up as "/Server/501". The
  // lookup runs in its own transaction.
  bool Loaded(int32_t id) {
    uint32_t fsid = 0;
    uint8_t type = 0;
    return Tx([&] { return NmPath::Lookup(pool, ("/Server/" + std::to_string(id)).c_str(), &fsid, &type); }) == 0;
  }
  std::string Svclog() { return ReadFile(Root() + "/var/log/svclog"); }

  secfixture::KeyPair key;
  ref<CommLogger> logger;
  ref<XferRqstQ> queue;
};

TEST_F(SoftwareLoaderTest, ScriptsRunOnlyUnderAGoodSignature) {
  // The status tells of the signature and ran of the outcome. A signed script that exits with 3
  // therefore has "OK" but ran 0, the same ran as a refused one.
  struct Case {
    const char* name;
    Sig sig;
    int32_t exitCode;
    const char* status;
    int32_t ran;
  } cases[] = {{"good.runme", kSigned, 0, "OK", 1},          {"fails.runme", kSigned, 3, "OK", 0},
               {"nosig.runme", kUnsigned, 0, "NOT_FOUND", 0}, {"changed.runme", kTampered, 0, "FAILED", 0},
               {"other.runme", kOtherKey, 0, "FAILED", 0}};
  // Each script makes its marker file before it exits, so the marker tells a script that ran and
  // failed from one that was never started.
  for (const Case& c : cases)
    SignedDownload(c.name, "#!/bin/sh\ntouch '" + Root() + "/var/tmp/ran-" + c.name + "'\nexit " +
                               std::to_string(c.exitCode) + "\n",
                   c.sig);
  Download("data.slice", "x");
  // The check sees each script as it came: not yet executable.
  std::string real = Root() + "/tvbin/crypto.real";
  // The real tool moves aside for a wrapper, which notes whether its third argument, the script,
  // is executable. It then execs the real tool with the same arguments, so the caller still gets
  // that tool's own result.
  ASSERT_EQ(rename((Root() + "/tvbin/crypto").c_str(), real.c_str()), 0);
  WriteFile(Root() + "/tvbin/crypto", "#!/bin/sh\n{ [ -x \"$3\" ] && echo x || echo -; } >> '" + Root() + "/var/tmp/modes'\nexec '" +
                                          real + "' \"$@\"\n");
  ASSERT_EQ(chmod((Root() + "/tvbin/crypto").c_str(), 0755), 0);
  ZelCoreArray results(pool, kOwnerCommMisc);
  // Refused and failing scripts do not make the call itself fail; their fate is in the results,
  // which come in the order of the queue.
  EXPECT_EQ(SoftwareLoader::ExecuteRunme(pool, logger, &results, queue), 0);
  ASSERT_EQ(results.Count(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    const Case& c = cases[i];
    RunmeResults* r = static_cast<RunmeResults*>(results.Get(i).get());
    std::string path = std::string(kPackages) + c.name;
    EXPECT_EQ(r->script->Utf8(), path);
    EXPECT_STREQ(r->sigStatus->Utf8(), c.status) << c.name;
    EXPECT_EQ(r->ran, c.ran) << c.name;
    // A refused script never ran, not even in part.
    EXPECT_EQ(Exists(std::string("/var/tmp/ran-") + c.name), strcmp(c.status, "OK") == 0) << c.name;
    // Script and signature are removed whatever the outcome, so a refused script cannot be picked
    // up by a later call.
    EXPECT_FALSE(Exists(path)) << c.name;
    EXPECT_FALSE(Exists(path + ".sig")) << c.name;
    EXPECT_NE(Svclog().find("SCRIPT=" + path + " SIG=" + c.status + " STATUS=" + std::to_string(c.ran)),
              std::string::npos)
        << c.name;
  }
  // Five scripts but four lines: the one without a signature is refused before the crypto tool is
  // started.
  EXPECT_EQ(ReadFile(Root() + "/var/tmp/modes"), "-\n-\n-\n-\n");
  EXPECT_TRUE(logs->Has("runme signiture /var/packages/nosig.runme not found"));
  EXPECT_TRUE(logs->Has("/var/packages/changed.runme sigcheck failed: "));
  EXPECT_TRUE(logs->Has("/var/packages/good.runme succeeded."));
  EXPECT_TRUE(logs->Has("/var/packages/fails.runme failed."));
  // What is not a script stays for the loading.
  EXPECT_EQ(QueueNames(), std::vector<std::string>{"/var/packages/data.slice"});
}

TEST_F(SoftwareLoaderTest, LoadOrderIsPatternsByNameThenTheRest) {
  // The order text is split at "|". Each pattern takes its matches by name, then the rest follow
  // by name: "^b|^c" gives b1, b2, c1, c2, then a and d. A repeated pattern finds nothing left to
  // take, so no file is listed twice, and one that does not compile is logged and passed over.
  struct Case {
    const char* order;
    std::vector<std::string> loaded;
  } cases[] = {
      {"^b|^c", {"b1", "b2", "c1", "c2", "a", "d"}},
      {"", {"a", "b1", "b2", "c1", "c2", "d"}},
      {"^c|^c", {"c1", "c2", "a", "b1", "b2", "d"}},
      {"(", {"a", "b1", "b2", "c1", "c2", "d"}},
  };
  for (const Case& c : cases) {
    // The files are queued out of order, so a sorted result cannot come from the queue.
    for (const char* name : {"c2", "a", "b2", "d", "c1", "b1"}) SignedDownload(name, "slice", kSigned);
    // This file has no signature, yet the directory still counts as verified, because it is not
    // going to be loaded.
    Download("skip", "x", 1);
    SoftwareLoader loader(pool, logger);
    // The order is set before Hold, and the directory is read after it.
    loader.SetLoadOrder(c.order);
    int32_t held = 0;
    ASSERT_EQ(loader.Hold(queue, &held), 0);
    // Six slices and the skipped file make 7. The six signatures are not counted, though they
    // bring the queue to 13.
    EXPECT_EQ(held, 7) << c.order;
    std::vector<std::string> loaded;
    const AvalancheDirectory* phone = loader.PhoneDirectory();
    ASSERT_NE(phone, nullptr);
    // loadOrder holds section numbers, not names, so each is looked up in the directory.
    for (int32_t k : phone->loadOrder) loaded.push_back(phone->Section(k)->filename.substr(14));
    EXPECT_EQ(loaded, c.loaded) << c.order;
    EXPECT_EQ(phone->verified, 1) << c.order;
    // Every request goes back for the later steps, signatures and the unloaded one too.
    EXPECT_EQ(QueueNames().size(), 13u) << c.order;
    // The next case queues the same names again and counts on 13 requests, so the queue must be
    // emptied.
    queue->Flush();
  }
  EXPECT_TRUE(logs->Has("SoftwareLoader: bad regexp: "));
  EXPECT_TRUE(logs->Has("/var/packages/skip is not a loadable file...skipping"));
}

TEST_F(SoftwareLoaderTest, SignedDownloadsLoadAndAnyBadOneLoadsNothing) {
  // Only the second download varies. The first is well signed in each case, so its absence after a
  // refusal shows that one bad file holds back the good one too.
  struct Case {
    const char* what;
    Sig second;
    const char* named;  // the log line that names the refused file
  } cases[] = {{"all signed", kSigned, nullptr},
               {"one unsigned", kUnsigned, "SoftwareLoader: signature /var/packages/b.slice.gz.sig not found"},
               {"one changed after signing", kTampered, "SoftwareLoader: /var/packages/b.slice.gz sigcheck failed"},
               {"one under another key", kOtherKey, "SoftwareLoader: /var/packages/b.slice.gz sigcheck failed"}};
  int32_t id = 500;
  for (const Case& c : cases) {
    logs->Clear();
    // Each case gets new ids, 501 and 502, then 503 and 504. Otherwise what the good case loaded
    // would still be found in the refused ones.
    int32_t first = ++id, second = ++id;
    SignedDownload("a.slice", IceboxSlice(first), kSigned);
    // This slice is gzipped, so the good case also shows that a packed download is unpacked on its
    // way in.
    SignedDownload("b.slice.gz", Gzip(IceboxSlice(second)), c.second);
    SoftwareLoader loader(pool, logger);
    int32_t held = 0;
    ASSERT_EQ(loader.Hold(queue, &held), 0);
    ZelStatus status = loader.HandOffPhoneDirectory();
    bool good = c.named == nullptr;
    EXPECT_EQ(status, good ? 0 : 0xffff) << c.what;
    EXPECT_EQ(Loaded(first), good) << c.what;
    EXPECT_EQ(Loaded(second), good) << c.what;
    std::string svclog = Svclog();
    // The log grows from case to case, so only its last "aval_pp" entry is looked at. There must
    // be one: substr throws when rfind finds nothing.
    std::string last = svclog.substr(svclog.rfind("aval_pp"));
    EXPECT_NE(last.find(good ? "STATUS=SUCCESS SRC=phone" : "STATUS=FAIL_001E0012  SRC=phone"), std::string::npos)
        << c.what;
    if (c.named) {
      EXPECT_TRUE(logs->Has(c.named)) << c.what;
    }
    // The packages go in every case: a refused load is retried by a new download.
    for (const char* name : {"a.slice", "a.slice.sig", "b.slice.gz", "b.slice.gz.sig"})
      EXPECT_FALSE(Exists(std::string(kPackages) + name)) << c.what << " " << name;
    queue->Flush();
  }
}

TEST_F(SoftwareLoaderTest, EncryptedDownloadsAreRefused) {
  // The signature is good and the content is a plain slice, so it is the ".bf" in the name that
  // gets it refused.
  SignedDownload("a.slice.bf", IceboxSlice(700), kSigned);
  SoftwareLoader loader(pool, logger);
  int32_t held = 0;
  // Hold still accepts the file; the refusal comes at the hand-off, with a status code of its own,
  // not the one for a bad signature.
  ASSERT_EQ(loader.Hold(queue, &held), 0);
  EXPECT_EQ(loader.HandOffPhoneDirectory(), 0xffff);
  EXPECT_FALSE(Loaded(700));
  EXPECT_TRUE(logs->Has("/var/packages/a.slice.bf is encrypted, refused"));
  EXPECT_NE(Svclog().find("STATUS=FAIL_001E000C  SRC=phone"), std::string::npos);
}

TEST_F(SoftwareLoaderTest, DownloadsResumeByChecksum) {
  // Three files for three fates: one is asked for with its own checksum, one with another
  // checksum, and one is not asked for at all.
  WriteFile(Root() + "/var/packages/keep.bin", "same");
  WriteFile(Root() + "/var/packages/changed.bin", "old");
  WriteFile(Root() + "/var/packages/stale.bin", "gone");
  ref<PartialDownload> partial = new (pool) PartialDownload(logger);
  // Find takes the checksums of the files on disk, so it has to run before Resume can compare any.
  partial->Find();
  ASSERT_EQ(partial->Count(), 3);
  EXPECT_TRUE(logs->Has("PartialDownload got chksum " + Sha1Hex("same") + " for /var/packages/keep.bin"));
  const char* base = "http://127.0.0.1:1/pkg/";
  // The query is not part of the file name: "keep.bin?x=1" is matched with keep.bin.
  EXPECT_EQ(partial->Resume((std::string(base) + "keep.bin?x=1").c_str(), Sha1Hex("same").c_str()),
            PartialDownload::kPresent);
  // On a checksum mismatch the old file is deleted at once, without waiting for Purge.
  EXPECT_EQ(partial->Resume((std::string(base) + "changed.bin").c_str(), Sha1Hex("new").c_str()),
            PartialDownload::kDownload);
  EXPECT_FALSE(Exists("/var/packages/changed.bin"));
  // With no such file on disk, or a URL that cannot be read, the answer is a plain download.
  EXPECT_EQ(partial->Resume((std::string(base) + "fresh.bin").c_str(), "abc"), PartialDownload::kDownload);
  EXPECT_EQ(partial->Resume("not a url", "abc"), PartialDownload::kDownload);
  EXPECT_TRUE(Exists("/var/packages/stale.bin"));
  // Purge removes what no Resume call asked for, so it must come after the last of them. Called
  // earlier, it would take files that are still wanted.
  partial->Purge();
  EXPECT_FALSE(Exists("/var/packages/stale.bin"));
  EXPECT_EQ(ReadFile(Root() + "/var/packages/keep.bin"), "same");
  EXPECT_TRUE(logs->Has("PartialDownload: purging old file: /var/packages/stale.bin"));

  // Without the checksum tool nothing is trusted: the file goes.
  unlink((Root() + "/tvbin/sha").c_str());
  ref<PartialDownload> blind = new (pool) PartialDownload(logger);
  blind->Find();
  EXPECT_EQ(blind->Count(), 0);
  EXPECT_FALSE(Exists("/var/packages/keep.bin"));
  EXPECT_TRUE(logs->Has("PartialDownload error getting checksum: "));
}

// A saved directory in the call's list: a download naming one of its
// snowball sections goes with it.
TEST_F(SoftwareLoaderTest, ADownloadFindsItsSnowballAmongTheCallsDirectories) {
  // Saves an active directory with two sections, of which just the second has type 4. A failing
  // step returns its status from the commit and fails the assertion.
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbAvalancheIcebox> box;
              if (ZelStatus s = DbAvalancheIcebox::New(&box)) return s;
              box->SetFileName(ref<ZelString>(new (pool) ZelString("saved")));
              box->SetActive(1);
              struct {
                int32_t index, type;
                const char* name;
              } stored[] = {{1, 1, "plain1"}, {2, 4, "snow1"}};
              for (const auto& st : stored) {
                ref<DbAvalancheIceboxSection> section;
                if (ZelStatus s = DbAvalancheIceboxSection::NewIn(box.get(), &section)) return s;
                section->SetFileIndex(st.index);
                section->SetFileType(st.type);
                section->SetFileName(ref<ZelString>(new (pool) ZelString(st.name)));
                box->AddSections(section.get());
              }
              return kZelOk;
            }),
            0);
  // The search below goes through this list in memory, so the saved directory must be loaded into
  // it first.
  ASSERT_EQ(LoadDirectoriesFromDisk(CommGlobals::GetDirectoryList(), pool), 0);
  ASSERT_EQ(CommGlobals::GetDirectoryList()->Count(), 1);

  ref<AvalancheDirectory> dir;
  int32_t fileId = 0;
  // Only a snowball section (type 4) answers to its name.
  EXPECT_EQ(CommGlobals::FindDirectoryFile("plain1", &dir, &fileId), 0xffff);
  EXPECT_FALSE(dir);
  EXPECT_EQ(fileId, -1);
  ASSERT_EQ(CommGlobals::FindDirectoryFile("snow1", &dir, &fileId), 0);
  // The id is the file index stored with the section.
  EXPECT_EQ(fileId, 2);

  // A snowball name that is found makes the section type 5. One that is unknown or not given
  // leaves it type 1, with a different log line for each.
  struct Case {
    const char* file;
    const char* snowball;
    int32_t type;
    const char* line;
  } cases[] = {{"a.slice", "snow1", 5, "Got snowball info for /var/packages/a.slice"},
               {"b.slice", "plain1", 1,
                "Could not find a directory and section for snowball \"plain1\" for /var/packages/b.slice"},
               {"c.slice", "", 1, "No snowball for /var/packages/c.slice"}};
  int32_t id = 900;
  for (const Case& c : cases) SignedDownload(c.file, IceboxSlice(++id), kSigned);
  ref<XferRqstQ> keep = new (pool) XferRqstQ("keep");
  // The queue is drained so that each request can be matched by its local file. The whole path is
  // compared, so "a.slice.sig" gets no snowball name, and neither does c.slice, whose entry is
  // empty.
  while (ref<XferRqst> r = queue->Remove()) {
    for (const Case& c : cases)
      if (*c.snowball && std::string(RqstLocalFile(r)) == std::string(kPackages) + c.file)
        static_cast<HttpGetRqst*>(r.get())->SetSnowballName(ref<ZelString>(new (pool) ZelString(c.snowball)));
    keep->Add(r);
  }
  while (ref<XferRqst> r = keep->Remove()) queue->Add(r);
  SoftwareLoader loader(pool, logger);
  int32_t held = 0;
  ASSERT_EQ(loader.Hold(queue, &held), 0);
  const AvalancheDirectory* phone = loader.PhoneDirectory();
  ASSERT_NE(phone, nullptr);
  // No load order is set, so the sections come by name and line up with the cases.
  ASSERT_EQ(phone->loadOrder.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const AvalancheDirectorySection* s = phone->Section(phone->loadOrder[i]);
    EXPECT_EQ(s->type, cases[i].type) << cases[i].file;
    // A match points at the very directory object that FindDirectoryFile returned, with 2 as its
    // section; the others have null and -1.
    EXPECT_EQ(s->snowballDir.get(), cases[i].type == 5 ? dir.get() : nullptr) << cases[i].file;
    EXPECT_EQ(s->snowballSection, cases[i].type == 5 ? 2 : -1) << cases[i].file;
    EXPECT_TRUE(logs->Has(cases[i].line)) << cases[i].file;
  }
  // The saved directory is active and needs no pass of its own: the data loads.
  EXPECT_EQ(loader.HandOffPhoneDirectory(), 0);
  EXPECT_TRUE(Loaded(901));
  EXPECT_TRUE(Loaded(903));
}

}  // namespace
