// mfscheck run as the box runs it (keluapp under its name) over a real
// volume on image files: a clean volume, wrong reference counts found and
// mended, a damaged name space rebuilt without losing a named file, bad
// database files, the tar dump read back by GNU tar, and the reports.
#include "mfs/mfscheck.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mfs/fsnodetable.h"
#include "mfs/fsstream.h"
#include "mfs/nmpath.h"
#include "mfs/tests/fsassertchild.h"
#include "mfs/tests/nmdirfixture.h"
#include "testing/kelurun.h"

namespace {

using fsfiletest::Tx;
using mfscheck::Dump;
using mfscheck::MfsCheckDumpName;
using mfscheck::MfsCheckTarHeader;

// Database file images built by hand, byte by byte. Their type lies outside
// the schema, so the object database takes any attributes in them.
constexpr uint16_t kNoSchemaType = 200;
// One attribute of a hand-built object. The top two bits of head are the kind and the low bits the
// number, so 0xC010 is a file reference with number 16. The stored length is not a field here:
// DbFileImage works it out from values.
struct DbAttr {
  uint16_t head;
  std::vector<uint8_t> values;
};
// The defaults give a valid lone object: bits 0x2000 marks it primary, 0x1000 would make it
// secondary. sAllocExtra is the gap between the allocated size and the object size. A positive
// value adds that many zero bytes after the object, a negative one only makes the stored
// allocation too small.
struct DbObj {
  uint16_t type = kNoSchemaType;
  uint16_t bits = 0x2000;
  int32_t id = 10;
  std::vector<DbAttr> attrs;
  int32_t sAllocExtra = 0;
};
// The volume's numbers are big-endian, so the high byte goes first whatever the host's own order.
void Put16(std::vector<uint8_t>* v, uint16_t x) {
  v->push_back(uint8_t(x >> 8));
  v->push_back(uint8_t(x));
}
void Put32(std::vector<uint8_t>* v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v->push_back(uint8_t(x >> s));
}
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> v;
  for (uint32_t w : words) Put32(&v, w);
  return v;
}
// A file-reference attribute (kind 3) and an object reference (kind 2).
DbAttr FileRefs(uint16_t number, std::initializer_list<uint32_t> fsids) { return {uint16_t(0xC000 | number), Words(fsids)}; }
DbAttr ObjRef(uint16_t number, uint32_t fsid) { return {uint16_t(0x8000 | number), Words({fsid, 0xFFFFFFFFu})}; }

// Lays out an 8-byte file header (the word 20, then the file size) and then the objects, each a
// 16-byte header followed by its attributes. With one object, its header starts at byte 8 and its
// first attribute at byte 24. Tests that patch an image afterwards count on these offsets.
// sizeDelta makes the stored size lie about the real one.
std::vector<uint8_t> DbFileImage(const std::vector<DbObj>& objects, int32_t sizeDelta = 0) {
  std::vector<uint8_t> f;
  Put32(&f, 20);
  Put32(&f, 0);  // size, below
  for (const DbObj& o : objects) {
    std::vector<uint8_t> attrs;
    for (const DbAttr& a : o.attrs) {
      Put16(&attrs, a.head);
      // The length covers the 4-byte attribute header and the values but not the padding: 5 value
      // bytes store 9 and occupy 12. Head 0xFFFF without values is the special case that stores 0,
      // which gives the zero-size attribute one test needs.
      Put16(&attrs, uint16_t(a.values.empty() && a.head == 0xFFFF ? 0 : 4 + a.values.size()));
      attrs.insert(attrs.end(), a.values.begin(), a.values.end());
      while (attrs.size() % 4) attrs.push_back(0);
    }
    // Unlike an attribute's length, the object size includes the padding. Two value words give 4 +
    // 8 = 12 attribute bytes and so an object of 28. With sAllocExtra of -4 the allocated size
    // stored next is 24, less than the object itself.
    uint16_t sObject = uint16_t(16 + attrs.size());
    Put16(&f, sObject);
    Put16(&f, uint16_t(sObject + o.sAllocExtra));
    Put16(&f, o.type);
    Put16(&f, o.bits);
    Put32(&f, 0);
    Put32(&f, uint32_t(o.id));
    f.insert(f.end(), attrs.begin(), attrs.end());
    f.resize(f.size() + size_t(std::max(0, o.sAllocExtra)), 0);
  }
  // The size was written as 0 because it is known only now. It lies in bytes 4 to 7, and byte 4
  // keeps its 0, so an image must stay below 16 MiB.
  uint32_t size = uint32_t(int32_t(f.size()) + sizeDelta);
  f[5] = uint8_t(size >> 16);
  f[6] = uint8_t(size >> 8);
  f[7] = uint8_t(size);
  return f;
}

// The volume has one user at a time. A test builds its files while this process has the volume
// mounted, Run lets go of it and starts the tool, and Remount takes it back before the test looks
// anything up again. File numbers stay usable across that, so tests keep them in plain variables.
class MfsCheck : public nmtest::DirVolume {
 protected:
  void SetUp() override {
    nmtest::DirVolume::SetUp();
    link = kelutest::KeluappLink("mfscheck");
    // The fixture's file: its one reference becomes a name.
    Tx t;
    // Link adds a reference of its own, so the count goes from one to two and Deref brings it back
    // to one. The other order would drop the file's last reference before the name exists.
    ASSERT_EQ(NmPath::Link(pool, "/target", target), 0);
    ASSERT_EQ(FsFile::Deref(&t, target), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  // The tool mounts the volume itself: this process lets go of it first.
  kelutest::Outcome Run(std::vector<std::string> args) {
    // The check lets a test call Run several times in a row: after the first call nothing is
    // attached any more. The link path goes in front of the options as the program name, since
    // that name is what selects mfscheck within keluapp.
    if (FsHeapAttached()) FsShutdown();
    args.insert(args.begin(), link);
    return kelutest::RunProgram(link, args, "", {{"SILENT_LOG", "1"}});
  }
  // Does nothing when the volume is already attached. A failed ASSERT here returns from this
  // helper only, and the test goes on after the call.
  void Remount() {
    if (!FsHeapAttached()) {
      ASSERT_EQ(Mount(true), 0);
    }
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  static std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2))) {
    // Text beyond 511 characters is cut off by vsnprintf, so an expected line must stay shorter
    // than that.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
  }
  // A table's message with its one "%u" filled in.
  static std::string WithId(std::string message, uint32_t id) {
    // The message must contain "%u": without it find returns npos and replace throws. The message
    // is taken by value, so the table entry stays as it is.
    return message.replace(message.find("%u"), 2, std::to_string(id));
  }

  // A plain file of n pattern bytes with `refs` references, linked at path
  // (unless empty) in the same transaction.
  uint32_t Plain(uint32_t n, const std::string& path, int refs = 1) {
    // refs is the total count the file ends up with. A name brings one reference by itself, so the
    // loop adds refs - 1 for a named file and refs for an unnamed one: Plain(100, "/x", 2) calls
    // Ref once and links once. The size is also the pattern's seed, so a test can rebuild the
    // expected bytes from the size alone.
    Tx t;
    std::vector<uint8_t> data = Pattern(n, n);
    uint32_t fsid = 0;
    EXPECT_EQ(FsFile::Put(&t, data.data(), n, &fsid), 0);
    for (int i = path.empty() ? 0 : 1; i < refs; i++) EXPECT_EQ(FsFile::Ref(&t, fsid), 0);
    if (!path.empty()) {
      EXPECT_EQ(NmPath::LinkMakingDirectories(pool, path.c_str(), fsid), 0) << path;
    }
    EXPECT_EQ(t.Commit(), 0);
    return fsid;
  }
  // Stores the image bytes as they are, malformed or not, in a new database file. References are
  // counted as in Plain: the path, when given, supplies one of them.
  uint32_t Db(const std::vector<uint8_t>& image, const std::string& path, int refs = 1) {
    Tx t;
    uint32_t fsid = 0;
    EXPECT_EQ(FsFile::Create(&t, FsFile::tyDb, &fsid), 0);
    EXPECT_EQ(FsFile::Set(&t, FsFile::tyDb, fsid, image.data(), uint32_t(image.size())), 0);
    for (int i = path.empty() ? 0 : 1; i < refs; i++) EXPECT_EQ(FsFile::Ref(&t, fsid), 0);
    if (!path.empty()) {
      EXPECT_EQ(NmPath::LinkMakingDirectories(pool, path.c_str(), fsid), 0) << path;
    }
    EXPECT_EQ(t.Commit(), 0);
    return fsid;
  }
  // A stream of 4096-byte records with `recorded` pattern records.
  uint32_t Stream(const std::string& path, uint32_t recorded, uint32_t* allocated) {
    // A stream is created with at least one record even when none is to be recorded. Create takes
    // n by pointer, and what it leaves there is handed to the caller as the allocated count, which
    // need not equal the recorded one.
    uint32_t fsid = 0, n = recorded ? recorded : 1;
    {
      // The inner block commits the create and the name, and ends the transaction, before
      // recording starts. Record is then given no transaction at all.
      Tx t;
      EXPECT_EQ(FsStream::Create(&t, 4096, &n, &fsid), 0);
      EXPECT_EQ(NmPath::LinkMakingDirectories(pool, path.c_str(), fsid), 0);
      EXPECT_EQ(t.Commit(), 0);
    }
    *allocated = n;
    EXPECT_EQ(FsStream::Record(nullptr, fsid, 4096, 0), 0);
    for (uint32_t i = 0; i < recorded; i++) EXPECT_EQ(FsStream::Write(fsid, i, Pattern(4096, 100 + i).data(), 4096), 0);
    EXPECT_EQ(FsStream::Stop(fsid), 0);
    return fsid;
  }
  // Exit status 0 is not enough to call a volume clean: the tool also ends with 0 after reporting
  // severe errors it left alone. So the summary line with its three zero counts is checked as
  // well.
  void ExpectClean(const kelutest::Outcome& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Checking reference counts\nAll reference counts are OK.\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "mfscheck: 0 fatal errors, 0 severe errors, 0 warnings.\n\n"
                           "You must manually restart the EventSwitcher\n"))
        << r.out;
  }

  std::string link;
};

// The volume has each kind of holder for a reference: names, an object's attribute (the clip has
// no name and is held by the object at /db/obj), and nothing at all. The last object has a count
// of one and no name, and still passes as clean.
TEST_F(MfsCheck, CleanVolumePassesAndReportsFindReferences) {
  uint32_t clip = Plain(9000, "");
  uint32_t a = Plain(10, "/docs/a");
  Plain(5000, "/docs/b");
  uint32_t allocated = 0;
  Stream("/rec/s1", 3, &allocated);
  // A named object that holds the clip, and one nothing names.
  uint32_t named = Db(DbFileImage({{kNoSchemaType, 0x2000, 10, {FileRefs(16, {clip})}}}), "/db/obj");
  Db(DbFileImage({{kNoSchemaType, 0x2000, 10, {}}}), "");

  // Without -nokill and no switcher running, nothing is waited for.
  // A leading zero is still decimal: the named object is listed twice.
  kelutest::Outcome r = Run({"-findref", std::to_string(clip), "-findref", std::to_string(a), "-findref",
                             "0" + std::to_string(named), "-findallrefs"});
  ExpectClean(r);
  const std::string namedHeading = Line("References to file %u:\n", named);
  // The first and last positions differ only if the heading appears at least twice: once for the
  // -findref with the leading zero and once for -findallrefs. If it were missing, both would be
  // npos and the check would fail too.
  EXPECT_NE(r.out.find(namedHeading), r.out.rfind(namedHeading)) << r.out;
  // keluapp links the object database: the schema is checked.
  EXPECT_FALSE(Has(r.out, "Database schema not checked")) << r.out;
  EXPECT_TRUE(Has(r.out, Line("References to file %u:\n    From directories:\n"
                              "    From objects (base attributes): %u\n    From objects (base attributes):\n"
                              "    From objects (derived attributes):\n",
                              clip, named)))
      << r.out;
  EXPECT_TRUE(Has(r.out, Line("References to file %u:\n    From directories: ", named))) << r.out;
  // The tool has run, so the volume is detached here and must be mounted again before LookupFsid
  // can find the directory's number. The output in r is still that of the first run.
  Remount();
  uint32_t docs = LookupFsid("/docs");
  EXPECT_TRUE(Has(r.out, Line("References to file %u:\n    From directories: %u\n", a, docs))) << r.out;

  // The reports of the same volume.
  r = Run({"-nokill", "-histo", "4096", "-stream", "-sizes", "-progress"});
  ExpectClean(r);
  EXPECT_TRUE(Has(r.out, "Histogram Data:\n    File Size    Number of Files\n")) << r.out;
  for (const char* row : {"    0000004096   00000001\n", "    0000008192   00000001\n", "    0000012288   00000001\n"})
    EXPECT_TRUE(Has(r.out, row)) << row << r.out;
  // The space is that of the allocated records in 512-byte blocks, not of the three recorded ones.
  // Three allocated records would give 3 * 4096 / 512 = 24 blocks.
  EXPECT_TRUE(Has(r.out, Line("Total stream space used: %u blocks\n", allocated * 4096 / 512))) << r.out;
  EXPECT_TRUE(Has(r.out, "mfscheck started at ")) << r.out;
  EXPECT_TRUE(Has(r.out, "mfscheck finished at ")) << r.out;
  EXPECT_TRUE(Has(r.out, Line("Summary of object sizes:\n\n%-20s   %6s   %6s   %8s   %6s\n%s\n", "type", "total",
                              "inline", "bytes", "pages", std::string(58, '-').c_str())))
      << r.out;
  // a (10 bytes, inline) and b (5000 bytes: 10 sectors, 16 pages); the clip
  // counts under the object type that holds it.
  EXPECT_TRUE(Has(r.out, Line("%-20s   %6d   %6d   %8d   %6d\n", "plain file", 3, 2, 5110, 16))) << r.out;
  // Objects of type 200 are listed as type 400 and the files they hold as type 401. The clip's
  // 9000 bytes need 18 sectors, and the table shows 24 pages for them.
  EXPECT_TRUE(Has(r.out, Line("%-20s   %6d   %6d   %8d   %6d\n", "type 401 file", 1, 0, 9000, 24))) << r.out;
  EXPECT_TRUE(Has(r.out, Line("%-20s   %6d   %6d   ", "type 400", 2, 2))) << r.out;
  EXPECT_TRUE(Has(r.out, "\nTOTAL   ")) << r.out;
}

TEST_F(MfsCheck, WrongCountsAreReportedThenMendedWithFix) {
  // Three files with wrong counts. x has two references but one name. low gets a second name below
  // and loses a reference again, so its count is too small. d is an unnamed object with two
  // references, where one is what the tool computes.
  uint32_t x = Plain(100, "/x", 2);
  uint32_t low = Plain(100, "/y");
  uint32_t d = Db(DbFileImage({{kNoSchemaType, 0x2000, 10, {}}}), "", 2);
  {
    // Two names but one reference.
    Tx t;
    ASSERT_EQ(NmPath::Link(pool, "/y2", low), 0);
    ASSERT_EQ(FsFile::Deref(&t, low), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  const std::string xLine = Line("file %u refcount (file has 2, computed 1)\n", x);
  const std::string lowLine = Line("file %u refcount (file has 1, computed 2)\n", low);
  const std::string dbLine = Line("file %u refcount (file has 2, computed 1) object reasonable\n", d);
  for (int pass = 0; pass < 2; pass++) {
    // Without -fix nothing changes: the second run finds the same.
    kelutest::Outcome r = Run({"-nokill"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, xLine)) << r.out;
    EXPECT_TRUE(Has(r.out, lowLine)) << r.out;
    // The surplus on an unnamed object is held back without -pedantic and is not counted either,
    // so the summary has two severe errors although three counts are off.
    EXPECT_FALSE(Has(r.out, dbLine)) << r.out;
    EXPECT_FALSE(Has(r.out, "All reference counts are OK.")) << r.out;
    EXPECT_TRUE(Has(r.out, "mfscheck: 0 fatal errors, 2 severe errors, 0 warnings.\n")) << r.out;
  }
  kelutest::Outcome r = Run({"-nokill", "-pedantic"});
  EXPECT_TRUE(Has(r.out, dbLine)) << r.out;

  // With -fix the unnamed object's count is mended too, without -pedantic. A mended count is a
  // warning instead of a severe error, hence 0 severe errors and 3 warnings.
  r = Run({"-nokill", "-fix"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, Line("FIXING: file %u refcount (changing from 2 to 1)\n", x))) << r.out;
  EXPECT_TRUE(Has(r.out, Line("FIXING: file %u refcount (changing from 1 to 2)\n", low))) << r.out;
  EXPECT_TRUE(Has(r.out, Line("FIXING: file %u refcount (changing from 2 to 1) object reasonable\n", d))) << r.out;
  EXPECT_TRUE(Has(r.out, "mfscheck: 0 fatal errors, 0 severe errors, 3 warnings.\n")) << r.out;
  ExpectClean(Run({"-nokill"}));
  Remount();
  EXPECT_EQ(Refs(x), 1u);
  EXPECT_EQ(Refs(low), 2u);
  EXPECT_EQ(Refs(d), 1u);
}

TEST_F(MfsCheck, AFailedRepairIsFatalAndLeavesTheVolumeMarked) {
  Plain(10, "/docs/a");
  uint32_t docs = LookupFsid("/docs");
  {
    // A second root entry naming the same directory: a directory takes
    // only one reference, so the repair cannot give it the second.
    Tx t;
    // File 1 is the root directory. An entry is a 4-byte file number, its own size, a type byte
    // and the name with its NUL, padded to a multiple of 4: "zz" takes 4 + 1 + 1 + 3 = 9 bytes, so
    // 12. The name sorts after the others in the root, so appending it keeps the entries in order.
    std::vector<uint8_t> p = Page(&t, 1);
    std::vector<uint8_t> rec = {uint8_t(docs >> 24), uint8_t(docs >> 16), uint8_t(docs >> 8), uint8_t(docs),
                                12, FsFile::tyDir, 'z', 'z', 0, 0, 0, 0};
    p.insert(p.end(), rec.begin(), rec.end());
    // The first two bytes of a page are its size. They must follow the new length, or the tool
    // would report a size mismatch instead of the count this test is about.
    p[0] = uint8_t(p.size() >> 8);
    p[1] = uint8_t(p.size());
    ASSERT_EQ(FsFile::Set(&t, FsFile::tyDir, 1, p.data(), uint32_t(p.size())), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  kelutest::Outcome r = Run({"-nokill", "-fix"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out, Line("FIXING: file %u refcount (changing from 1 to 2)\nFsFile::Ref returned ", docs)))
      << r.out;
  EXPECT_TRUE(Has(r.out, "mfscheck: 1 fatal error, 0 severe errors, 1 warning.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Filesystem is probably still damaged!\n")) << r.out;
  // Only a repair mount takes the volume now.
  EXPECT_NE(Mount(true), 0);
}

// A volume with the cases a rebuild could lose: a file with two names, a stream, a file in the
// root, one two directories deep, an object, an empty directory and one large directory. /keep is
// then damaged, and after -fix the names must lead to the same file numbers as before.
TEST_F(MfsCheck, DamagedDirectoryRebuildKeepsEveryNamedFile) {
  uint32_t allocated = 0;
  uint32_t plain = Plain(3000, "/keep/plain1");
  {
    Tx t;
    ASSERT_EQ(NmPath::LinkMakingDirectories(pool, "/other/alias", plain), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  uint32_t stream = Stream("/keep/s", 2, &allocated);
  uint32_t top = Plain(20, "/top");
  uint32_t deep = Plain(20, "/keep/sub/deep");
  uint32_t db = Db(DbFileImage({{kNoSchemaType, 0x2000, 10, {}}}), "/db/o");
  {
    Tx t;
    ASSERT_EQ(NmPath::MakeDirectories(pool, "/keep/empty/"), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  // A directory big enough for interior nodes: one file under 700 names.
  uint32_t many = Plain(64, "/big/n0000");
  // Batch 0 starts at 1 because Plain has already made n0000; the later batches take 100 names
  // each, so n0000 to n0699 exist at the end. Each batch is a transaction of its own.
  for (int batch = 0; batch < 7; batch++) {
    Tx t;
    for (int i = batch ? batch * 100 : 1; i < (batch + 1) * 100; i++)
      ASSERT_EQ(NmPath::Link(pool, Line("/big/n%04d", i).c_str(), many), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  {
    uint32_t big = LookupFsid("/big");
    Tx t;
    // Bit 0 of the third byte marks a leaf page. If it were still set, 700 names would fit in one
    // page and the rebuild of interior nodes would go untested.
    EXPECT_FALSE(Page(&t, big)[2] & 1);  // the root is interior now
    t.Commit();
  }
  // Damage /keep: its first two entries swapped and an entry naming a file
  // that does not exist.
  uint32_t keep = LookupFsid("/keep");
  ASSERT_NE(keep, 0u);
  {
    Tx t;
    std::vector<uint8_t> p = Page(&t, keep);
    ASSERT_TRUE(p[2] & 1);
    std::vector<std::vector<uint8_t>> recs;
    // Entries start after the 4-byte page header, and the byte at offset 4 of an entry is its
    // length, which leads to the next one. This holds for leaf pages, hence the check just before.
    for (uint32_t o = 4; o < p.size(); o += p[o + 4]) recs.emplace_back(p.begin() + o, p.begin() + o + p[o + 4]);
    ASSERT_EQ(recs.size(), 4u);  // empty, plain1, s, sub
    std::swap(recs[0], recs[1]);
    recs.push_back({0x00, 0x0B, 0xDD, 0xD9, 8, 1, 'z', 0});  // fsid 777689
    // The header is rebuilt with the leaf flag kept and the size filled in last. The size
    // therefore matches, and the tool finds just the wrong order and the dangling entry.
    std::vector<uint8_t> page = {0, 0, p[2], 0};
    for (auto& rec : recs) page.insert(page.end(), rec.begin(), rec.end());
    page[0] = uint8_t(page.size() >> 8);
    page[1] = uint8_t(page.size());
    ASSERT_EQ(FsFile::Set(&t, FsFile::tyDir, keep, page.data(), uint32_t(page.size())), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  kelutest::Outcome r = Run({"-nokill"});
  EXPECT_TRUE(Has(r.out, Line("Directory %u: entries out of order\n", keep))) << r.out;
  EXPECT_TRUE(Has(r.out, Line("Directory %u has dangling reference to 777689\n", keep))) << r.out;

  r = Run({"-nokill", "-fix"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(Has(r.out, "Rebulding all directories\nWrote new, empty root directory (")) << r.out;
  EXPECT_TRUE(Has(r.out, Line("Link %6u %-30s (", plain, "/keep/plain1"))) << r.out;
  EXPECT_TRUE(Has(r.out, Line("Link %6u %-30s (", stream, "/keep/s"))) << r.out;
  EXPECT_FALSE(Has(r.out, "Error re-")) << r.out;
  ExpectClean(Run({"-nokill"}));

  Remount();
  const struct {
    const char* path;
    uint32_t fsid;
  } names[] = {{"/keep/plain1", plain}, {"/other/alias", plain}, {"/keep/s", stream},
               {"/top", top},           {"/keep/sub/deep", deep}, {"/db/o", db}};
  for (auto& n : names) EXPECT_EQ(LookupFsid(n.path), n.fsid) << n.path;
  uint8_t type = 0;
  // No file's path leads through /keep/empty, so relinking files would not bring it back: the
  // rebuild has to carry the directory over for its own sake.
  EXPECT_NE(LookupFsid("/keep/empty", &type), 0u);
  EXPECT_EQ(type, FsFile::tyDir);
  // Both names of the file must be linked again and counted. One lost name would leave the count
  // at 1.
  EXPECT_EQ(Refs(plain), 2u);
  for (int i = 0; i < 700; i++) ASSERT_EQ(LookupFsid(Line("/big/n%04d", i).c_str()), many) << i;
  EXPECT_EQ(Refs(many), 700u);
  std::vector<uint8_t> back;
  ASSERT_EQ(ReadAll(plain, &back), 0);
  EXPECT_EQ(back, Pattern(3000, 3000));
}

// Five directories get one kind of damage each. Four are seen by the check; the fifth, a file
// entry marked as a directory, is not reported, and matters only when the rebuild has to decide
// what the entry names.
TEST_F(MfsCheck, DamagedDirectoryPagesAreReportedAndAWrongTypeByteLosesNoName) {
  uint32_t a = Plain(10, "/sz/a");
  Plain(10, "/bs/b");
  Plain(10, "/zr/c");
  uint32_t d = Plain(10, "/ty/d");
  Plain(10, "/em/e");
  const uint32_t sz = LookupFsid("/sz"), bs = LookupFsid("/bs"), zr = LookupFsid("/zr"), ty = LookupFsid("/ty"), em = LookupFsid("/em");
  // Each page holds one entry at offset 4: its size byte at 8, type at 9.
  const struct {
    uint32_t dir;
    uint32_t offset;
    int delta;  // added to the byte (offset 1: the stored size)
  } damage[] = {{sz, 1, 4}, {bs, 8, -2}, {zr, 8, -8}, {ty, 9, FsFile::tyDir - FsFile::tyFile}};
  for (auto& dmg : damage) {
    Tx t;
    std::vector<uint8_t> p = Page(&t, dmg.dir);
    // Each page is the 4-byte header and one entry of 8 bytes (number, size, type, one letter and
    // its NUL). The deltas rest on that: the stored size goes from 12 to 16, and the entry sizes
    // from 8 to 6 and from 8 to 0. A size of 0 would never lead a walk to the next entry.
    ASSERT_EQ(p.size(), 12u);
    p[dmg.offset] = uint8_t(p[dmg.offset] + dmg.delta);
    ASSERT_EQ(FsFile::Set(&t, FsFile::tyDir, dmg.dir, p.data(), uint32_t(p.size())), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  {
    // No node header at all.
    Tx t;
    // The byte is there to give Set a valid pointer; the length 0 empties the directory. The tool
    // then reports a mismatch with 0 on both sides, because a page without a header has no size to
    // compare.
    uint8_t none = 0;
    ASSERT_EQ(FsFile::Set(&t, FsFile::tyDir, em, &none, 0), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  kelutest::Outcome r = Run({"-nokill"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& line : {Line("Directory %u, size mismatch: MFS size = 12, dir size = 16\n", sz),
                                  Line("Directory %u, size mismatch: MFS size = 0, dir size = 0\n", em),
                                  Line("Directory %u: entry has bad size (6)\n", bs),
                                  Line("Directory %u: entry has bad size (0)\n", zr)})
    EXPECT_TRUE(Has(r.out, line)) << line << r.out;
  EXPECT_FALSE(Has(r.out, Line("Directory %u", ty))) << r.out;

  // The rebuild takes the file's type from its node, not from the entry.
  r = Run({"-nokill", "-fix"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(Has(r.out, Line("Link %6u %-30s (", d, "/ty/d"))) << r.out;
  ExpectClean(Run({"-nokill"}));
  Remount();
  uint8_t type = 0;
  EXPECT_EQ(LookupFsid("/ty/d", &type), d);
  EXPECT_EQ(type, FsFile::tyFile);
  EXPECT_EQ(LookupFsid("/sz/a"), a);
  EXPECT_EQ(Refs(d), 1u);
}

TEST_F(MfsCheck, BadDatabaseFilesAreReportedAndDestroyedWithFix) {
  // These two are the parts of a valid file, a primary and a secondary object. The cases below
  // repeat them or change one thing: the first image is 8 + 16 = 24 bytes long and claims 28.
  DbObj good{kNoSchemaType, 0x2000, 10, {}};
  DbObj second{kNoSchemaType, 0x1000, 11, {}};
  const struct {
    std::vector<uint8_t> image;
    const char* message;
  } cases[] = {
      {DbFileImage({good}, 4), "Object %u size mismatch: MFS size = 24, obj size = 28\n"},
      {DbFileImage({good, good}), "Found two primary objects in file %u\n"},
      {DbFileImage({good, second, second}), "Found two secondary objects in file %u\n"},
      {DbFileImage({{kNoSchemaType, 0x3000, 10, {}}}), "Object in file %u is both primary and secondary\n"},
      {DbFileImage({{kNoSchemaType, 0x2020, 10, {}}}), "Deleted object found in file %u\n"},
      {DbFileImage({{kNoSchemaType, 0x2001, 10, {}}}), "MBZ bits not zero in object in file %u\n"},
      {DbFileImage({{kNoSchemaType, 0, 12, {}}}), "Database file %u has no primary object\n"},
      {DbFileImage({{kNoSchemaType, 0x2000, 10, {{0xFFFF, {}}}}}), "Attribute has zero size in file %u\n"},
      {DbFileImage({{kNoSchemaType, 0x2000, 10, {{0x0010, Words({1, 2})}}, -4}}), "Malformed object in file %u\n"},
      {DbFileImage({{kNoSchemaType, 0x2000, 10, {ObjRef(5, 424242)}}}), "Database object %u has dangling reference to 424242\n"},
  };
  // ids runs parallel to cases, and the checks below use ids[0] and ids[3] by position. A new case
  // put in front of the double-flagged object would make them look at the wrong file.
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
    ids.push_back(Db(cases[i].image, "/db/bad" + std::to_string(i)));
  // An attribute whose length runs past its object.
  std::vector<uint8_t> overrun = DbFileImage({{kNoSchemaType, 0x2000, 10, {{0x0010, Words({7})}}}});
  // Byte 27 is the low byte of the attribute's length: 8 of file header, 16 of object header, then
  // the third byte after the head's first. It was 8 and becomes 64, far beyond the object's 24
  // bytes.
  overrun[8 + 16 + 3] = 0x40;
  uint32_t overrunId = Db(overrun, "/db/overrun");
  // Attributes that stop short of the object's end: 5 bytes padded to 8 in
  // an object of 21.
  std::vector<uint8_t> ragged = overrun;
  // Byte 9 is the low byte of the object size, lowered from 24 to 21. The length of 5 fits the 5
  // bytes left after the header, but the padded step of 8 lands at 24, past the end, and that
  // draws the message worded "attribute(s)".
  ragged[8 + 1] = 21;
  ragged[8 + 16 + 3] = 5;
  uint32_t raggedId = Db(ragged, "/db/ragged");
  // A header-only attribute whose length says 2 pads to 4 bytes: the walk
  // takes it, but the database refuses to open such a record.
  std::vector<uint8_t> shortAttr = DbFileImage({{kNoSchemaType, 0x2000, 10, {{0x0010, {}}}}});
  shortAttr[8 + 16 + 3] = 2;
  uint32_t shortId = Db(shortAttr, "/db/short");
  // A balanced pair of index links, and an unbalanced one.
  uint32_t targetId = Db(DbFileImage({good}), "/db/target");
  Db(DbFileImage({{kNoSchemaType, 0x2000, 10, {ObjRef(5, targetId)}}}), "/db/user");
  {
    // target says it is used by one object: balanced.
    std::vector<uint8_t> t2 = DbFileImage({{kNoSchemaType, 0x2000, 10, {ObjRef(6, 999)}}});
    Tx t;
    ASSERT_EQ(FsFile::Set(&t, FsFile::tyDb, targetId, t2.data(), uint32_t(t2.size())), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  // Nothing refers to this object through attribute 5, so its own attribute 6 leaves the balance
  // at -1. The target it names exists, so it does not dangle, and the target's own balance stays
  // at 0.
  uint32_t lonely = Db(DbFileImage({{kNoSchemaType, 0x2000, 10, {ObjRef(6, targetId)}}}), "/db/lonely");

  kelutest::Outcome r = Run({"-nokill"});
  for (size_t i = 0; i < ids.size(); i++) EXPECT_TRUE(Has(r.out, WithId(cases[i].message, ids[i]))) << i << r.out;
  // The object flagged both ways is the file's primary object all the same.
  EXPECT_FALSE(Has(r.out, Line("Database file %u has no primary object\n", ids[3]))) << r.out;
  EXPECT_TRUE(Has(r.out, Line("Malformed attribute in file %u\n", overrunId))) << r.out;
  EXPECT_TRUE(Has(r.out, Line("Malformed attribute(s) in file %u\n", raggedId))) << r.out;
  // The walk over the attributes has no complaint about this file. It is caught later, when the
  // object database fails to open the record, and is reported under the schema message.
  EXPECT_FALSE(Has(r.out, Line(" file %u\n", shortId))) << r.out;
  EXPECT_TRUE(Has(r.out, Line("Object %u does not obey schema\n", shortId))) << r.out;
  EXPECT_TRUE(Has(r.out, Line("'used' count on %u is -1, should be 0\n", lonely))) << r.out;
  EXPECT_FALSE(Has(r.out, Line("'used' count on %u", targetId))) << r.out;
  // The dangling reference to 999 of the target.
  EXPECT_TRUE(Has(r.out, Line("Database object %u has dangling reference to 999\n", targetId))) << r.out;

  r = Run({"-nokill", "-fix"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  // ids, overrun, ragged, short, target and lonely.
  EXPECT_TRUE(Has(r.out, Line("There are %zu database objects marked corrupt.\n", ids.size() + 5))) << r.out;
  for (uint32_t id : ids) EXPECT_TRUE(Has(r.out, Line("Destroying file %u\n", id))) << r.out;
  // The user of the destroyed target goes next, in a second round.
  EXPECT_TRUE(Has(r.out, "There are 1 database objects marked corrupt.\n")) << r.out;
  // The first round destroys 10 + 5 = 15 files. That leaves the reference in /db/user dangling, so
  // the second round destroys it as well, 16 in all.
  EXPECT_TRUE(Has(r.out, Line("Destroyed a total of %zu files\n", ids.size() + 6))) << r.out;
  EXPECT_TRUE(Has(r.out, "Rebulding all directories\n")) << r.out;
  ExpectClean(Run({"-nokill"}));
  Remount();
  for (size_t i = 0; i < ids.size(); i++) EXPECT_EQ(LookupFsid(("/db/bad" + std::to_string(i)).c_str()), 0u) << i;
  // Refs gives ~0u for a file number that is no longer in use, so this shows the file itself is
  // gone and not just its name.
  EXPECT_EQ(Refs(ids[0]), ~0u);
  EXPECT_EQ(LookupFsid("/db/short"), 0u);
}

class MfsCheckDump : public MfsCheck {
 protected:
  // Returns standard output alone, so commands add 2>&1 where messages matter. The exit status is
  // dropped and a failed popen gives an empty string; a check that some text is absent therefore
  // needs one beside it that other text is present.
  static std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
  }
  // A file that can't be opened gives an empty vector, the same as an empty file. For the file of
  // 0 bytes it is the listing that proves it is in the archive.
  static std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(MfsCheckDump, GnuTarListsAndExtractsTheDump) {
  std::vector<std::pair<uint32_t, uint32_t>> plains;  // fsid, size
  for (uint32_t n : {0u, 10u, 452u, 5000u, 70000u}) plains.push_back({Plain(n, "/p/" + std::to_string(n)), n});
  uint32_t allocated = 0;
  uint32_t stream = Stream("/s", 3, &allocated);
  std::vector<uint8_t> dbImage = DbFileImage({{kNoSchemaType, 0x2000, 10, {}}});
  uint32_t db = Db(dbImage, "/db");
  uint32_t dir = LookupFsid("/p");
  const std::string root = kelutest::Root();
  kelutest::Outcome r = Run({"-nokill", "-dump", root + "/out%03d.tar"});
  ExpectClean(r);
  struct stat st;
  ASSERT_EQ(stat((root + "/out001.tar").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string list = Shell("tar tvf " + root + "/out001.tar 2>&1");
  // The listing has the size just before the date, so a size followed by " 2" matches the size
  // column and the first digit of the year, not a number elsewhere in the line.
  for (auto [fsid, size] : plains)
    EXPECT_TRUE(Has(list, Line(" %u 2", size)) && Has(list, Line(" f%u\n", fsid))) << fsid << list;
  EXPECT_TRUE(Has(list, Line(" 12288 ")) && Has(list, Line(" s%u\n", stream))) << list;
  EXPECT_TRUE(Has(list, Line(" b%u\n", db))) << list;
  EXPECT_TRUE(Has(list, Line(" d%u\n", dir))) << list;
  EXPECT_TRUE(Has(list, "rw-rw-rw- qev/qev")) << list;
  EXPECT_FALSE(Has(list, "tar: ")) << list;

  std::string into = root + "/x";
  mkdir(into.c_str(), 0700);
  std::string err = Shell("cd " + into + " && tar xf " + root + "/out001.tar 2>&1");
  // Streams are contiguous files ('7'), which GNU tar names once.
  EXPECT_EQ(err, "tar: Extracting contiguous files as regular files\n");
  for (auto [fsid, size] : plains) EXPECT_EQ(FileBytes(into + "/f" + std::to_string(fsid)), Pattern(size, size)) << fsid;
  std::vector<uint8_t> records;
  for (uint32_t i = 0; i < 3; i++) {
    std::vector<uint8_t> rec = Pattern(4096, 100 + i);
    records.insert(records.end(), rec.begin(), rec.end());
  }
  EXPECT_EQ(FileBytes(into + "/s" + std::to_string(stream)), records);
  EXPECT_EQ(FileBytes(into + "/b" + std::to_string(db)), dbImage);
  std::vector<uint8_t> page = FileBytes(into + "/d" + std::to_string(dir));
  ASSERT_GE(page.size(), 4u);
  // A dumped directory is its raw page, so the size in its first two bytes must equal the length
  // of the extracted file.
  EXPECT_EQ(page.size(), size_t(page[0] << 8 | page[1]));
}

TEST_F(MfsCheckDump, OutputNameIsNeverAFormatNorFollowsALink) {
  const std::string root = kelutest::Root();
  // "%s" and "%n" are text, not conversions.
  kelutest::Outcome r = Run({"-nokill", "-dump", root + "/a%s%n.tar"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  EXPECT_EQ(stat((root + "/a%s%n.tar").c_str(), &st), 0);

  std::string victim = root + "/victim";
  { std::ofstream(victim) << "keep"; }
  // The dump must refuse to open an output name that is a symbolic link. Following it would
  // overwrite the file it points to, which is why the contents of victim are compared afterwards.
  ASSERT_EQ(symlink(victim.c_str(), (root + "/link.tar").c_str()), 0);
  r = Run({"-nokill", "-dump", root + "/link.tar"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "Can't open output")) << r.err;
  EXPECT_EQ(FileBytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));

  // The first decimal conversion takes the number, with its flags and width but without a length
  // modifier: "%-3d" with 4 gives "4  ". A later one stays as text, so "d%ld-%d" with 3 gives
  // "d3-%d". numbered tells whether there was one; without it the name is used as it stands.
  const struct {
    const char* pattern;
    int32_t n;
    const char* want;
    bool numbered;
  } names[] = {{"d%d.tar", 2, "d2.tar", true},      {"d%03d.tar", 7, "d007.tar", true},
               {"d%ld-%d", 3, "d3-%d", true},       {"100%%-%d", 1, "100%-1", true},
               {"x%s.tar", 1, "x%s.tar", false},    {"plain", 1, "plain", false},
               {"%-3d|", 4, "4  |", true},          {"%", 1, "%", false}};
  for (auto& c : names) {
    std::string out;
    EXPECT_EQ(MfsCheckDumpName(c.pattern, c.n, &out), c.numbered) << c.pattern;
    EXPECT_EQ(out, c.want) << c.pattern;
  }
}

TEST_F(MfsCheckDump, TarNumbersTooLargeForOctalUseBase256) {
  // A stream of 1 GiB + 1 MiB recorded at a time past 2^30 seconds.
  FsNode h = {};
  // The node exists in memory only. 1025 records of 1 MiB make 1074790400 bytes, or 0x40100000,
  // and the date is 0x713FB300. Both are above 2^30 - 1, the most that ten octal digits can hold.
  h.idM = 42;
  h.cRefM = 1;
  h.typeM = FsFile::tyStream;
  h.sRecMaxM = 1 << 20;
  h.sRecInUseM = 1 << 20;
  h.cRecRecordedM = 1025;
  h.dateM = 1900000000;
  uint8_t block[512];
  MfsCheckTarHeader(&h, block);
  // The lengths are given because the fields contain NULs. A first byte of 0x80 marks a base-256
  // number, used here for the size, the date and the 1 MiB record size. "ustar\0" and "00" are
  // separate literals because joined they would read as the single octal escape \000.
  const struct {
    uint32_t offset;
    std::string bytes;
  } fields[] = {{0, std::string("s42\0", 4)},
                {100, std::string("   666 \0", 8)},
                {108, std::string("     0 \0", 8)},
                {124, std::string("\x80\0\0\0\0\0\0\0\x40\x10\0\0", 12)},
                {136, std::string("\x80\0\0\0\0\0\0\0\x71\x3f\xb3\x00", 12)},
                {156, "7"},
                {257, std::string("ustar\0" "00", 8)},
                {265, "qev"},
                {329, std::string("\x80\0\0\0\0\x10\0\0", 8)},
                {337, std::string("     1 \0", 8)}};
  for (auto& f : fields)
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + f.offset, f.bytes.size()), f.bytes) << f.offset;
  // The checksum is the sum of the header bytes with its own eight counted as spaces. The loop
  // stops at 500, while GNU tar sums all 512 bytes, so the last 12 must be zero for the listing
  // below to succeed.
  uint32_t sum = 0;
  for (int i = 0; i < 500; i++) sum += (i >= 148 && i < 156) ? ' ' : block[i];
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + 148, 8), Line("%06o", sum) + std::string("\0 ", 2));

  // GNU tar reads both numbers back (the data is a hole of the image).
  std::string path = kelutest::Root() + "/big.tar";
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, block, 512), 512);
  ASSERT_EQ(ftruncate(fd, 512 + (off_t(1025) << 20)), 0);
  close(fd);
  // tar prints dates in local time; TZ=UTC makes 1900000000 come out as 17:46 on any machine.
  std::string list = Shell("TZ=UTC tar tvf " + path + " 2>&1");
  EXPECT_TRUE(Has(list, " 1074790400 2030-03-17 17:46 s42")) << list;
}

TEST_F(MfsCheckDump, NumberedDumpContinuesInTheNextFilePlainNameStops) {
  for (uint32_t n : {20000u, 30000u, 40000u}) Plain(n, "/f" + std::to_string(n));
  const std::string root = kelutest::Root();
  {
    // The scan runs in this process on the volume that is still mounted, so its output has to be
    // captured. The limit of 30000 bytes replaces the real one, but the message keeps its
    // 2-gigabyte wording.
    testing::internal::CaptureStdout();
    Dump dump(root + "/part%d.tar", 30000);
    FsScanOp* ops[] = {&dump};
    ScanMfsExtended(1, ops);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Has(out, "Approaching 2-gigabyte file size...\nSwitching to output file " + root + "/part2.tar\n"))
        << out;
  }
  struct stat st;
  ASSERT_EQ(stat((root + "/part3.tar").c_str(), &st), 0);
  // The parts are pieces of one archive and are read back joined, in name order. tar stops at an
  // end marker, so a part before the last must not carry one, or the files behind it would be
  // missing from the list.
  std::string list = Shell("cat " + root + "/part*.tar | tar tvf - 2>&1");
  for (uint32_t n : {20000u, 30000u, 40000u}) EXPECT_TRUE(Has(list, Line(" %u ", n))) << list;
  bool died = false;
  // A name without a number has no next file to go to, so the dump ends the whole process. It runs
  // in a child so that the test survives and can read what was printed.
  std::string out = fsassertchild::InChild(
      [&] {
        Dump dump(root + "/one.tar", 30000);
        FsScanOp* ops[] = {&dump};
        ScanMfsExtended(1, ops);
      },
      &died);
  EXPECT_TRUE(died);
  EXPECT_TRUE(Has(out, "Approaching 2-gigabyte file size...\nDump aborted!\n")) << out;
  EXPECT_TRUE(Has(out, "Error in Dump: ")) << out;
}

TEST_F(MfsCheck, BadOptionsEndWithStatusOne) {
  std::vector<std::string> many;
  // The loop includes 100, so it makes 101 -findref options, one more than the tool takes. The
  // numbers start at 1 and need not belong to real files, since the options are refused before the
  // volume is looked at.
  for (int i = 0; i <= 100; i++) {
    many.push_back("-findref");
    many.push_back(std::to_string(i + 1));
  }
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"-histo", "0"}, "mfscheck: -histo needs a bucket size of at least 1 byte\n"},
      {{"-histo", "lots"}, "-histo needs"},
      {many, "Too many -findref options\n"},
      {{"-dump", std::string(1025, 'n')}, "-dump name longer than 1024 bytes"},
      {{"-help"}, "usage: mfscheck"},
      {{"-nosuch"}, "usage: mfscheck"},
      {{"stray"}, "usage: mfscheck"},
  };
  for (auto& c : cases) {
    kelutest::Outcome r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_TRUE(Has(r.err, c.err)) << c.args[0] << ": " << r.err;
    // Empty standard output shows that bad options are turned down before any checking starts; the
    // message goes to standard error alone.
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

}  // namespace
