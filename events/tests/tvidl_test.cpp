// The type registry: its look-up chain, type files on the search path, the
// files it refuses, Describe's exact text, and the type-file compiler.
#include "events/tvidl.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "events/tvmarshal.h"
#include "events/tvtypefile.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

std::string BuiltIdlDir() {
#ifdef KELU_TV_IDL_DIR
  return KELU_TV_IDL_DIR;
#else
  return kelutest::Program("tvlib/idl");
#endif
}

// A null string becomes the text "<null>", so a missing result fails a comparison with a readable
// message instead of crashing the test.
std::string Str(ZelString* s) { return s ? s->Utf8() : "<null>"; }

std::string Slurp(const std::string& path) { return kelutest::ReadFile(path); }

// Callouts over a private pool that count what is still allocated, and look
// definitions up in the registry under test.
class TvIdlTest : public ::testing::Test {
 protected:
  // The pool is made before the registry, which is allocated from it. Clearing TV_IDL_PATH keeps a
  // value from the caller's environment or an earlier test from choosing the type folder; a test
  // can still set it after this, because the path is read when a file is looked for.
  void SetUp() override {
    ASSERT_EQ(kZelOk, ZelMempool::CreatePrivate("tvidl", 0x400000, nullptr, &pool));
    ZelThread::SetCurrentPool(pool);
    unsetenv("TV_IDL_PATH");
    MakeRegistry(nullptr, nullptr);
  }
  // The order matters. Dropping the registry lets go of the definitions it stored, and only then
  // can the count be expected to reach zero. The pool stops being the thread's current one before
  // its destructor runs.
  void TearDown() override {
    registry = nullptr;
    EXPECT_EQ(0, outstanding) << "definition data or file contents not freed";
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }

  // Can be called again inside a test to start with an empty store. The registry keeps working
  // through the fixture's own callouts member, so that must outlive it. File search is switched on
  // here, so a test that wants it off has to say so after this call.
  void MakeRegistry(TvIdlLookupFn chained, void* user) {
    registry = new (pool) TvIdlRegistryZelImpl(chained, user);
    callouts = {this, &Alloc, &Free, &LookupThrough};
    registry->SetCallouts(&callouts);
    registry->SetSearchFiles(1);
  }

  // Counts blocks, not bytes. A request for zero bytes is raised to one before it reaches the
  // pool.
  static void* Alloc(size_t size, void* user) {
    auto* self = static_cast<TvIdlTest*>(user);
    self->outstanding++;
    return self->pool->Alloc(static_cast<uint32_t>(size ? size : 1), kOwnerIdl);
  }
  // Null is ignored before the count is touched, so freeing nothing cannot hide a leaked block.
  static void Free(void* memory, void* user) {
    if (!memory) return;
    auto* self = static_cast<TvIdlTest*>(user);
    self->outstanding--;
    self->pool->Free(memory);
  }

  // The marshaller asks the registry through these callouts.
  static void* LookupThrough(void* user, uint32_t id, uint32_t* kind) {
    // The registry is fetched from the fixture on each call, so the same callouts follow
    // MakeRegistry to a new one. This also makes loading recursive: decoding a type file can ask
    // for the definition of its record kind, which may come from another file.
    return static_cast<TvIdlTest*>(user)->registry->GetDefinitionData(id, kind);
  }

  // The text is returned even when the call fails, since the registry still writes a message for
  // an unknown id. Pass status to tell the two apart.
  std::string Describe(uint32_t id, ZelStatus* status = nullptr) {
    ref<ZelString> text;
    ZelStatus st = registry->Describe(id, &text);
    if (status) *status = st;
    return Str(text);
  }

  // A file of the test's own, under the box's type folder.
  std::string WriteTypeFile(const std::string& dir, const std::string& name, const std::string& bytes) {
    // The registry finds a type by file name: the id in lower-case hex with its 0x prefix, then
    // .tvbin, for example 0x7e0002.tvbin.
    std::string path = dir + "/" + name + ".tvbin";
    kelutest::WriteFile(path, bytes);
    return path;
  }

  std::string CopyBuilt(const std::string& dir, const std::string& name) {
    return WriteTypeFile(dir, name, Slurp(BuiltIdlDir() + "/" + name + ".tvbin"));
  }

  ZelMempool* pool = nullptr;
  ref<TvIdlRegistryZelImpl> registry;
  TvMarshalCallouts callouts{};
  // Blocks handed out by Alloc and not yet returned through Free. Tear-down requires zero, so
  // buffers a test gets from TvMarshal must be freed as well.
  int outstanding = 0;
};

// The first member stands on the heading's line and later ones start with five spaces. Sequence
// words come before the element type, and a reference to another type prints its id. Spacing
// counts: type checksums are taken over this very text.
const char kStructMemberText[] =
    "TvBusStructMember (0x10001)     STRING name\n"
    "     TYPE_SEQUENCE ENUM Type(0x10005) vType\n";
const char kStructText[] =
    "TvBusStruct (0x10002)     UNSIGNED_LONG id\n"
    "     STRING name\n"
    "     UNSIGNED_LONG checksum\n"
    "     TYPE_SEQUENCE STRUCT Type(0x10001) vMember\n";
// Unlike a structure, a protocol's heading has no id. Each transition line gives direction,
// message id and the name of the next state.
const char kDebugProtocolText[] =
    "Protocol TvBusDebug\n"
    "     State Start\n"
    "     {\n"
    "          receive  0x10190  Running\n"
    "     }\n"
    "     State Running\n"
    "     {\n"
    "          send  0x10191  Running\n"
    "          send  0x10193  Running\n"
    "          send  0x10194  Running\n"
    "     }\n";

TEST_F(TvIdlTest, BuiltInsComeFirstWithTheirChecksumsAndAreNeverOwned) {
  // The path points at a folder that is not created, so no type file can supply the answers below.
  setenv("TV_IDL_PATH", (kelutest::Root() + "/nothing").c_str(), 1);
  ref<TvIdlDefinitionZelImpl> member, def;
  ASSERT_EQ(kZelOk, registry->Lookup(0x10001, &member));
  ASSERT_EQ(kZelOk, registry->Lookup(0x10002, &def));
  EXPECT_EQ(kTvKindStruct, member->Kind());
  EXPECT_EQ(0xc5ea116eu, static_cast<TvBusStruct*>(member->Data())->checksum);
  EXPECT_EQ(0x1ec15b72u, static_cast<TvBusStruct*>(def->Data())->checksum);
  // Comparing addresses shows that the definition object wraps the built-in data itself and not a
  // copy.
  EXPECT_EQ(TvBuiltinStructDefinition(0x10002), def->Data());
  EXPECT_EQ(kStructMemberText, Describe(0x10001));
  EXPECT_EQ(kStructText, Describe(0x10002));

  uint32_t checksum = 7, id = 0;
  // The data does hold a checksum word, as read above, but this call answers 1 for a structure
  // instead of an error status.
  EXPECT_EQ(1, registry->ChecksumOf(0x10002, &checksum));  // structures carry none
  EXPECT_EQ(kZelOk, registry->IdOf("TvBusStruct", &id));
  EXPECT_EQ(0x10002u, id);
  uint32_t kind = kTvKindStruct;
  EXPECT_EQ(def->Data(), registry->GetDefinitionData(0x10002, &kind));
  EXPECT_EQ(kTvKindStruct, kind);
}

// A chained lookup answers before the built-ins; an answer of a kind no
// definition object exists for is refused, not stored.
struct Chain {
  uint32_t id;
  uint32_t kind;
  void* data;
  // Raised on each call, including those for other ids, so a test can tell a stored answer from a
  // repeated question.
  int calls = 0;
};
void* ChainLookup(void* user, uint32_t id, uint32_t* kind) {
  auto* chain = static_cast<Chain*>(user);
  chain->calls++;
  // Null means the chain has no answer, and kind is then left untouched.
  if (id != chain->id) return nullptr;
  *kind = chain->kind;
  return chain->data;
}

TEST_F(TvIdlTest, ChainedLookupIsAskedFirstAndBadKindsAreRefused) {
  // A copy has the same contents as the built-in but another address, so the pointer check below
  // proves which source answered.
  TvBusStruct own = *TvBuiltinStructDefinition(0x10001);
  Chain chain{0x10001, kTvKindStruct, &own};
  MakeRegistry(&ChainLookup, &chain);
  ref<TvIdlDefinitionZelImpl> d;
  ASSERT_EQ(kZelOk, registry->Lookup(0x10001, &d));
  EXPECT_EQ(&own, d->Data());
  ASSERT_EQ(kZelOk, registry->Lookup(0x10001, &d));
  EXPECT_EQ(1, chain.calls);  // cached

  // 0x10001 is the id of a structure, used here where a definition kind belongs. With file search
  // off, nothing else can answer for 0x4242 once the chain's answer is refused.
  Chain odd{0x4242, 0x10001, &own};
  MakeRegistry(&ChainLookup, &odd);
  registry->SetSearchFiles(0);
  EXPECT_EQ(errTvIdlNoDefinition, registry->Lookup(0x4242, &d));
  EXPECT_FALSE(registry->Find(0x4242));
  // d still held the definition from the look-ups above, so this also shows that a failed Lookup
  // clears its output.
  EXPECT_FALSE(d);
}

TEST_F(TvIdlTest, MonitorTypesCompiledInMatchTheirTypeFiles) {
  setenv("TV_IDL_PATH", BuiltIdlDir().c_str(), 1);
  for (uint32_t id = 0x10190; id <= 0x10195; id++) {
    uint32_t kind = 0;
    void* compiled = TvIdlBusDebugLookup(nullptr, id, &kind);
    ASSERT_NE(nullptr, compiled);
    std::string expected;
    TvIdlDescribeData(kind, compiled, &expected);
    ZelStatus st;
    EXPECT_EQ(expected, Describe(id, &st)) << std::hex << id;
    EXPECT_EQ(kZelOk, st);
    ref<TvIdlDefinitionZelImpl> d;
    ASSERT_EQ(kZelOk, registry->Lookup(id, &d));
    EXPECT_EQ(kind, d->Kind());
    // One cast serves structures and the protocol 0x10195 alike, because the checksum sits at the
    // same place in each kind's data.
    EXPECT_EQ(static_cast<TvBusStruct*>(compiled)->checksum, static_cast<TvBusStruct*>(d->Data())->checksum);
  }
  EXPECT_EQ(kDebugProtocolText, Describe(0x10195));
  uint32_t checksum = 0;
  EXPECT_EQ(kZelOk, registry->ChecksumOf(0x10195, &checksum));
  EXPECT_EQ(0x4e9446e6u, checksum);

  // Both serve the marshaller alike.
  uint32_t ids[] = {5, 9};
  TvBusDebugSelect select{1, {2, ids}};
  uint8_t* a = nullptr;
  uint32_t na = 0;
  ASSERT_EQ(kZelOk, TvMarshal(&callouts, 0x10190, &select, &a, &na));
  // Only the lookup differs between the two runs; memory still comes from this fixture, so both
  // results are counted and freed the same way.
  TvMarshalCallouts compiled = callouts;
  compiled.lookup = &TvIdlBusDebugLookup;
  uint8_t* b = nullptr;
  uint32_t nb = 0;
  ASSERT_EQ(kZelOk, TvMarshal(&compiled, 0x10190, &select, &b, &nb));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a), na), std::string(reinterpret_cast<char*>(b), nb));
  Free(a, this);
  Free(b, this);
}

TEST_F(TvIdlTest, ProtocolLoadsItsKindOnceAndTheSecondLookupReadsNothing) {
  std::string dir = kelutest::Root() + "/idl";
  // The first folder does not exist, which must not stop the search from reaching the second.
  setenv("TV_IDL_PATH", (kelutest::Root() + "/empty:" + dir).c_str(), 1);
  // The protocol's own file plus record definitions. The messages it mentions, 0x10190 to 0x10194,
  // have no files here, so loading a protocol must not depend on them.
  for (const char* name : {"0x10195", "0x10009", "0x10007", "0x10006"}) CopyBuilt(dir, name);
  EXPECT_FALSE(registry->Find(0x10009));
  ref<TvIdlDefinitionZelImpl> p;
  ASSERT_EQ(kZelOk, registry->Lookup(0x10195, &p));
  EXPECT_EQ(kTvKindProtocol, p->Kind());
  EXPECT_TRUE(registry->Find(0x10009));  // the record definition came from its own file
  ref<ZelString> name;
  p->Name(&name);
  EXPECT_EQ("TvBusDebug", Str(name));

  // With the files gone, a second successful look-up can only come from the store, and the pointer
  // comparison confirms it is the same object.
  for (const char* file : {"0x10195", "0x10009", "0x10007", "0x10006"})
    unlink((dir + "/" + file + ".tvbin").c_str());
  ref<TvIdlDefinitionZelImpl> again;
  ASSERT_EQ(kZelOk, registry->Lookup(0x10195, &again));
  EXPECT_EQ(p.get(), again.get());
  ZelArray ids(pool, kOwnerZel);
  EXPECT_EQ(kZelOk, p->AddReferencedTypes(&ids));
  // One id for each transition, in the order of the states: 0x10190 is received in Start, then
  // 0x10191, 0x10193 and 0x10194 are sent in Running. Hence index 3 is 0x10194.
  ASSERT_EQ(4, ids.Count());
  EXPECT_EQ(0x10190u, ids.Get(0));
  EXPECT_EQ(0x10194u, ids.Get(3));
}

TEST_F(TvIdlTest, NamesFindTheirFilesAndEnumerationsDescribe) {
  setenv("TV_IDL_PATH", BuiltIdlDir().c_str(), 1);
  uint32_t id = 0;
  ASSERT_EQ(kZelOk, registry->IdOf("TvBusTestRequest", &id));
  EXPECT_EQ(0x7e0002u, id);
  EXPECT_EQ(
      "TvBusTestRequest (0x7e0002)     STRING strFirst\n"
      "     STRING strSecond\n"
      "     TYPE_SEQUENCE STRUCT Type(0x7e0001) vItem\n",
      Describe(0x7e0002));
  std::string e = Describe(0x10005);
  // A position of 0 means the text starts with this. Values are right-aligned to eight columns:
  // seven spaces before 1, but six before 13.
  EXPECT_EQ(0u, e.find("TvBusTypeCode (0x10005)\n       1 = SHORT\n       2 = UNSIGNED_SHORT\n")) << e;
  EXPECT_NE(std::string::npos, e.find("      13 = BOOLEAN\n"));
  ref<ZelString> name;
  EXPECT_EQ(kZelOk, registry->NameOf(0x7e0002, &name));
  EXPECT_EQ("TvBusTestRequest", Str(name));

  // Starts at a value no answer would give, to show that a failed IdOf sets the output to 0.
  id = 99;
  EXPECT_EQ(errTvIdlNoDefinition, registry->IdOf("NoSuchType", &id));
  EXPECT_EQ(0u, id);
  // A name never leaves the search folders.
  kelutest::WriteFile(kelutest::Root() + "/evil.tvbin", Slurp(BuiltIdlDir() + "/0x7e0001.tvbin"));
  // From this folder "../evil" would reach the valid file just written, so the refusal cannot be
  // blamed on a missing file. The folder has to exist, or the path would not resolve in the first
  // place.
  setenv("TV_IDL_PATH", (kelutest::Root() + "/sub").c_str(), 1);
  mkdir((kelutest::Root() + "/sub").c_str(), 0700);
  EXPECT_EQ(errTvIdlNoDefinition, registry->IdOf("../evil", &id));
}

// The checksum rule for our own types, and the encoder against the
// marshaller: the same bytes for the same record.
TEST_F(TvIdlTest, OwnChecksumsAreTheCrcOfTheDescriptionAndFilesAreMarshalledRecords) {
  // The well-known check value of CRC-32 for these nine digits, which pins the polynomial, the
  // reflection and the final inversion.
  EXPECT_EQ(0xCBF43926u, TvIdlCrc32("123456789", 9));
  setenv("TV_IDL_PATH", BuiltIdlDir().c_str(), 1);
  // A mix of kinds: 0x10005 is an enumeration, 0x7e0010 a protocol and the others are structures.
  for (uint32_t id : {0x10004u, 0x10009u, 0x7e0002u, 0x10005u, 0x7e0010u}) {
    ref<TvIdlDefinitionZelImpl> d;
    ASSERT_EQ(kZelOk, registry->Lookup(id, &d)) << std::hex << id;
    std::string text = Describe(id);
    uint32_t stored = static_cast<TvBusStruct*>(d->Data())->checksum;  // word 2 of every kind
    // The CRC covers Describe's output byte for byte, without a terminating zero. Changing even a
    // space in that text would change the checksum of every type built this way.
    EXPECT_EQ(TvIdlCrc32(text.data(), text.size()), stored) << text;
    EXPECT_EQ(TvIdlChecksumOf(d->Kind(), d->Data()), stored);
  }
  ref<TvIdlDefinitionZelImpl> enumRecord, protoRecord;
  ASSERT_EQ(kZelOk, registry->Lookup(0x10004, &enumRecord));
  ASSERT_EQ(kZelOk, registry->Lookup(0x10009, &protoRecord));
  struct Case {
    // recordType is the structure that lays out definitions of this kind, and kindChecksum is that
    // structure's checksum, which goes into the header. For structures both belong to the built-in
    // 0x10002.
    uint32_t kind, recordType, kindChecksum, id;
  } cases[] = {
      {kTvKindStruct, 0x10002, 0x1ec15b72, 0x7e0002},
      {kTvKindEnum, 0x10004, static_cast<TvBusStruct*>(enumRecord->Data())->checksum, 0x10005},
      {kTvKindProtocol, 0x10009, static_cast<TvBusStruct*>(protoRecord->Data())->checksum, 0x7e0010},
  };
  for (const Case& c : cases) {
    ref<TvIdlDefinitionZelImpl> d;
    ASSERT_EQ(kZelOk, registry->Lookup(c.id, &d));
    std::string encoded;
    // Three sources must agree byte for byte: the encoder, the marshaller driven by the record's
    // definition, and the file on disk. A change to the layout in one of them shows up here.
    ASSERT_EQ(kZelOk, TvIdlEncodeDefinition(c.kind, c.kindChecksum, d->Data(), &encoded));
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(kZelOk, TvMarshal(&callouts, c.recordType, d->Data(), &bytes, &n));
    EXPECT_EQ(encoded, std::string(reinterpret_cast<char*>(bytes), n)) << std::hex << c.id;
    Free(bytes, this);
    char name[16];
    snprintf(name, sizeof name, "0x%x", c.id);
    EXPECT_EQ(encoded, Slurp(BuiltIdlDir() + "/" + name + ".tvbin"));
  }
}

TEST_F(TvIdlTest, SearchPathOrder) {
  std::string a = kelutest::Root() + "/a", b = kelutest::Root() + "/b";
  setenv("TV_IDL_PATH", (a + ":" + b).c_str(), 1);
  ref<ZelString> path;
  EXPECT_EQ(errTvIdlNoFile, TvEventUtil::FindIdlFile(pool, 0x2a, &path));
  EXPECT_FALSE(path);
  // One byte of junk is enough, because FindIdlFile looks for the file and does not decode it.
  WriteTypeFile(b, "0x2a", "x");
  ASSERT_EQ(kZelOk, TvEventUtil::FindIdlFile(pool, 0x2a, &path));
  EXPECT_EQ(b + "/0x2a.tvbin", Str(path));
  // The file in the first folder appears after the one in the second was already found, so this
  // checks both that the earlier folder wins and that the earlier result was not remembered.
  WriteTypeFile(a, "0x2a", "x");
  ASSERT_EQ(kZelOk, TvEventUtil::FindIdlFile(pool, 0x2a, &path));
  EXPECT_EQ(a + "/0x2a.tvbin", Str(path));

  unsetenv("TV_IDL_PATH");
  EXPECT_EQ(kelutest::Root() + "/tvlib/idl", TvIdlSearchPath());
  // Copied into a string at once, since the pointer from getenv need not survive unsetenv. The
  // value is put back below because the environment is shared by the whole process.
  std::string root = getenv("KELU_ROOT");
  unsetenv("KELU_ROOT");
  EXPECT_EQ(".", TvIdlSearchPath());
  setenv("KELU_ROOT", root.c_str(), 1);
}

// Every bad file is refused with its status and leaves nothing behind.
TEST_F(TvIdlTest, MissingCorruptAndTruncatedFilesAreRefused) {
  std::string dir = kelutest::Root() + "/tvlib/idl";  // the default folder
  for (const char* name : {"0x10009", "0x10007", "0x10006"}) CopyBuilt(dir, name);
  std::string good = Slurp(BuiltIdlDir() + "/0x7e0002.tvbin");
  // Twelve bytes are the header: magic, record kind and that record's checksum, four bytes each.
  ASSERT_GT(good.size(), 12u);
  // Header, id, the name's length and text, the checksum: then the member count.
  const size_t kMemberCountAt = 12 + 4 + 4 + sizeof("TvBusTestRequest") + 4;

  // Writes v most significant byte first, the stream's byte order, into a copy, so good stays
  // intact for the next case. The member count sits at 12 + 4 + 4 + 17 + 4 = 41, the name taking
  // 16 letters and a zero; 0x7fffffff there becomes 7f ff ff ff.
  auto withWord = [&](std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
    return s;
  };
  // A structure whose one member descriptor is a bare TYPE_SEQUENCE.
  uint32_t seqOnly[] = {kTvTypeSequence};
  TvBusStructMember member{"m", {1, seqOnly}};
  TvBusStruct badDescriptor{0x55, "Bad", 0, {1, &member}};
  std::string badBytes;
  // Encode a good one, then patch the descriptor word (the encoder refuses bad ones).
  uint32_t longOnly[] = {kTvTypeLong};
  // badDescriptor points at member, so swapping the element pointer changes what is encoded. The
  // single descriptor word ends the stream, which is why patching the last four bytes turns LONG
  // into a bare sequence. The pointer is then swapped back to test the in-memory check on the same
  // fault.
  member.vType.elements = longOnly;
  ASSERT_EQ(kZelOk, TvIdlEncodeDefinition(kTvKindStruct, 0x1ec15b72, &badDescriptor, &badBytes));
  badBytes = withWord(badBytes, badBytes.size() - 4, kTvTypeSequence);
  member.vType.elements = seqOnly;
  EXPECT_EQ(errTvIdlBadDescriptor, TvIdlCheckDefinition(kTvKindStruct, &badDescriptor));

  // A protocol record claiming to be of its own kind would load itself for ever.
  std::string selfKind = withWord(Slurp(BuiltIdlDir() + "/0x10009.tvbin"), 4, kTvKindProtocol);

  struct Case {
    const char* what;
    uint32_t id;
    std::string bytes;
    ZelStatus status;  // of LoadById
  } cases[] = {
      {"missing", 0x7e0002, "", errTvIdlNoFile},
      {"empty", 0x7e0002, std::string(), errTvIdlRead},
      {"wrong magic", 0x7e0002, withWord(good, 0, 0x12340001), errTvMalformed},
      {"not a definition kind", 0x7e0002, withWord(good, 4, 0x10001), errTvMalformed},
      {"checksum of another record", 0x7e0002, withWord(good, 8, 0x1ec15b73), errTvMalformed},
      {"member count past the end", 0x7e0002, withWord(good, kMemberCountAt, 0x7fffffff), errTvMalformed},
      {"descriptor ends in a sequence", 0x55, badBytes, errTvIdlBadDescriptor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh registry for each case, so nothing stored or remembered by one can affect the next.
    MakeRegistry(nullptr, nullptr);
    char name[16];
    snprintf(name, sizeof name, "0x%x", c.id);
    std::string path = dir + "/" + name + ".tvbin";
    unlink(path.c_str());
    // "missing" and "empty" carry the same empty bytes; the label alone decides whether a file of
    // length zero is written.
    if (std::string(c.what) != "missing") WriteTypeFile(dir, name, c.bytes);
    // LoadById reports the precise reason, while Lookup turns each of these failures into
    // errTvIdlNoDefinition.
    EXPECT_EQ(c.status, registry->LoadById(c.id));
    ref<TvIdlDefinitionZelImpl> d;
    EXPECT_EQ(errTvIdlNoDefinition, registry->Lookup(c.id, &d));
    EXPECT_FALSE(registry->Find(c.id));
    unlink(path.c_str());
  }

  // Every cut of a good file is refused.
  for (size_t cut = 0; cut < good.size(); cut++) {
    // Runs from length 0 to one byte short of the whole file, again with nothing carried over
    // between cuts.
    MakeRegistry(nullptr, nullptr);
    EXPECT_NE(kZelOk, registry->ParseIdl(reinterpret_cast<const uint8_t*>(good.data()), cut)) << cut;
    EXPECT_FALSE(registry->Find(0x7e0002));
  }

  MakeRegistry(nullptr, nullptr);
  WriteTypeFile(dir, "0x10009", selfKind);
  EXPECT_NE(kZelOk, registry->LoadById(0x10009));
  EXPECT_FALSE(registry->Find(0x10009));

  // Without callouts no file is read.
  registry->SetCallouts(nullptr);
  WriteTypeFile(dir, "0x7e0002", good);
  EXPECT_NE(kZelOk, registry->LoadById(0x7e0002));
  registry->SetCallouts(&callouts);
  // The same registry now reads the same file, so the failure without callouts left no lasting
  // mark.
  EXPECT_EQ(kZelOk, registry->LoadById(0x7e0002));
}

// Mutated type files are refused or accepted whole: whatever is kept can be
// described and walked, and nothing leaks (checked at tear-down).
TEST_F(TvIdlTest, MutatedFilesNeverHurt) {
  // Needed although ParseIdl gets its bytes directly: the definitions of enumeration and protocol
  // records are themselves loaded from files.
  setenv("TV_IDL_PATH", BuiltIdlDir().c_str(), 1);
  std::vector<std::string> files;
  for (const char* name : {"0x7e0002", "0x7e0010", "0x10005", "0x10195", "0x10004"})
    files.push_back(Slurp(BuiltIdlDir() + "/" + name + ".tvbin"));
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed and wrapping unsigned arithmetic, so each
  // run sees the same mutations. New byte values are taken from bit 8 up, as the lowest bits of
  // such a generator repeat after few steps.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  int accepted = 0;
  for (int round = 0; round < 3000; round++) {
    std::string bytes = files[round % files.size()];
    int flips = 1 + next() % 4;
    for (int f = 0; f < flips; f++) {
      // Positions start at 12, so the magic, kind and checksum survive and the damage reaches the
      // decoding of the definition.
      size_t at = 12 + next() % (bytes.size() - 12);  // keep the header mostly intact
      bytes[at] = static_cast<char>(next() >> 8);
    }
    MakeRegistry(nullptr, nullptr);
    if (registry->ParseIdl(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) != kZelOk) continue;
    accepted++;
    uint32_t id = 0;
    // The mutation may have changed the id itself, so it is read back from the damaged bytes, most
    // significant first.
    for (int i = 0; i < 4; i++) id = id << 8 | static_cast<uint8_t>(bytes[12 + i]);
    // Find looks only at what is stored; Lookup could load an intact file and hide a definition
    // that was not kept.
    ref<TvIdlDefinitionZelImpl> d = registry->Find(id);
    ASSERT_TRUE(d) << round;
    ref<ZelString> text;
    d->Describe(&text);
    EXPECT_TRUE(text);
    ZelArray ids(pool, kOwnerZel);
    EXPECT_EQ(kZelOk, d->AddReferencedTypes(&ids));
  }
  // Without this the test would pass even if every round were refused and the checks above were
  // skipped.
  EXPECT_GT(accepted, 0);
}

TEST_F(TvIdlTest, StoreAndNames) {
  // With files off, the answers below come from what this test stores and registers.
  registry->SetSearchFiles(0);
  uint32_t longWord[] = {kTvTypeLong};
  TvBusStructMember m{"x", {1, longWord}};
  TvBusStruct a{0x77, "Seventy", 0, {1, &m}};
  TvBusStruct b{0x77, "Other", 0, {1, &m}};
  ref<TvIdlDefinitionZelImpl> da(TvIdlNewDefinition(pool, &callouts, kTvKindStruct, &a, 0));
  ref<TvIdlDefinitionZelImpl> db(TvIdlNewDefinition(pool, &callouts, kTvKindStruct, &b, 0));
  EXPECT_FALSE(ref<TvIdlDefinitionZelImpl>(TvIdlNewDefinition(pool, &callouts, 0x10001, &a, 0)));
  EXPECT_EQ(kZelOk, registry->Store(da));
  // The clash is on the id alone, and the first definition stays: NameOf below still gives
  // "Seventy".
  EXPECT_EQ(errTvIdlAlreadyStored, registry->Store(db));
  EXPECT_EQ(errTvIdlIdHasOtherName, registry->RegisterName(0x77, "Other"));
  // Storing already tied 0x77 to "Seventy". Repeating the same pair is accepted, but an id keeps
  // one name and a name keeps one id.
  EXPECT_EQ(kZelOk, registry->RegisterName(0x77, "Seventy"));
  EXPECT_EQ(errTvIdlNameHasOtherId, registry->RegisterName(0x78, "Seventy"));
  // A name can be registered before its definition exists, and IdOf then answers from the name
  // alone.
  EXPECT_EQ(kZelOk, registry->RegisterName(0x78, "Later"));
  uint32_t id = 0;
  EXPECT_EQ(kZelOk, registry->IdOf("Later", &id));
  EXPECT_EQ(0x78u, id);
  ref<ZelString> name;
  EXPECT_EQ(kZelOk, registry->NameOf(0x77, &name));
  EXPECT_EQ("Seventy", Str(name));
  EXPECT_EQ(errTvIdlNoDefinition, registry->NameOf(0x79, &name));
  uint32_t checksum = 0;
  EXPECT_EQ(errTvIdlNoDefinition, registry->ChecksumOf(0x79, &checksum));
  ZelStatus st;
  EXPECT_EQ("Unknown IDL type 0x2a", Describe(0x2a, &st));
  EXPECT_EQ(errTvIdlNothingToDescribe, st);
}

TEST_F(TvIdlTest, ReferencedTypesAndOddProtocolsDescribe) {
  // The word after STRUCT or ENUM is a type id, and sequence and optional words may stand in
  // front. The walk should therefore collect 0x55 from d1 and 0x66 from d2, and nothing from d3.
  uint32_t d1[] = {kTvTypeSequence, kTvTypeOptional, kTvTypeStruct, 0x55};
  uint32_t d2[] = {kTvTypeEnum, 0x66};
  uint32_t d3[] = {kTvTypeLong};
  uint32_t d4[] = {kTvTypeSequence, kTvTypeOptional};
  TvBusStructMember members[] = {{"a", {4, d1}}, {"b", {2, d2}}, {"c", {1, d3}}, {"d", {2, d4}}};
  // The count of 3 hides the fourth member, whose descriptor ends without an element type. Raising
  // it to 4 later exposes that member, which works because the definition object reads s in place.
  TvBusStruct s{0x90, "S", 0, {3, members}};
  ref<TvIdlDefinitionZelImpl> d(TvIdlNewDefinition(pool, &callouts, kTvKindStruct, &s, 0));
  ZelArray ids(pool, kOwnerZel);
  EXPECT_EQ(kZelOk, d->AddReferencedTypes(&ids));
  ASSERT_EQ(2, ids.Count());
  EXPECT_EQ(0x55u, ids.Get(0));
  EXPECT_EQ(0x66u, ids.Get(1));
  s.vMember.count = 4;
  EXPECT_EQ(errTvIdlBadDescriptor, d->AddReferencedTypes(&ids));
  uint32_t none = 0;
  // Asked directly, a structure's definition answers 2, whereas ChecksumOf on the registry answers
  // 1 for the structure 0x10002.
  EXPECT_EQ(2, d->Checksum(&none));

  // Direction 3 is unknown and state 7 lies past the only state, so the text shows "dir?" and
  // "state?" instead of reading out of range. In the second entry 1 is send and 0 is the index of
  // "Only"; its last value does not appear in the text.
  TvBusProtocolTransition t[] = {{3, 0x91, 7, 0}, {1, 0x92, 0, 1}};
  TvBusProtocolState states[] = {{"Only", {2, t}}};
  TvBusProtocol p{0x93, "Odd", 0x1234, {1, states}};
  ref<TvIdlDefinitionZelImpl> dp(TvIdlNewDefinition(pool, &callouts, kTvKindProtocol, &p, 0));
  ref<ZelString> text;
  dp->Describe(&text);
  EXPECT_EQ(
      "Protocol Odd\n"
      "     State Only\n"
      "     {\n"
      "          dir?  0x91  state?\n"
      "          send  0x92  Only\n"
      "     }\n",
      Str(text));
  uint32_t checksum = 0;
  EXPECT_EQ(kZelOk, dp->Checksum(&checksum));
  // The stored word comes back as it is; 0x1234 is not recomputed from the description.
  EXPECT_EQ(0x1234u, checksum);
}

// The compiler as the build runs it.
int RunTool(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    std::string tool = kelutest::Program("tvidlc");
    argv.push_back(tool.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int null = open("/dev/null", O_WRONLY);
    // Silences the child's error output, since the refusal cases make the compiler complain on
    // purpose.
    dup2(null, 2);
    execv(tool.c_str(), argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and buffered output the child
    // inherited from the test process, and 127 is the shell's usual code for a command that could
    // not be run.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Normal exit codes are 0 to 255, so -1 stands apart as an end by signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TvIdlTest, CompilerBuildsFilesTheRegistryReadsAndRefusesBadInput) {
  std::string src = kelutest::Root() + "/src", out = kelutest::Root() + "/out";
  kelutest::WriteFile(src + "/good.idl",
                      "# a comment\n"
                      "struct Pair 0x500 { LONG a; TYPE_OPTIONAL STRING b; }\n"
                      "protocol P 0x501 {\n"
                      "  state S { receive Pair -> T; }\n"
                      "  state T { send 0x500 -> 0 flags 1; }\n"
                      "}\n");
  std::string records = std::string(KELU_SOURCE_DIR) + "/events/idl/tvbusrecords.idl";
  // The good source covers a message given by name and by id, a next state named before it is
  // declared, and one given by index: "-> 0" in T comes out as S.
  ASSERT_EQ(0, RunTool({"-o", out, records, src + "/good.idl"}));
  setenv("TV_IDL_PATH", out.c_str(), 1);
  EXPECT_EQ("Pair (0x500)     LONG a\n     TYPE_OPTIONAL STRING b\n", Describe(0x500));
  EXPECT_EQ(
      "Protocol P\n     State S\n     {\n          receive  0x500  T\n     }\n"
      "     State T\n     {\n          send  0x500  S\n     }\n",
      Describe(0x501));
  uint32_t id = 0;
  EXPECT_EQ(kZelOk, registry->IdOf("P", &id));
  EXPECT_EQ(0x501u, id);

  // In order: an unknown type word, an undeclared structure, a sequence with no element type, a
  // missing semicolon, a transition to an undeclared state and a repeated name.
  const char* bad[] = {
      "struct X 0x600 { NOTATYPE a; }\n",
      "struct X 0x600 { STRUCT Missing a; }\n",
      "struct X 0x600 { TYPE_SEQUENCE a; }\n",
      "struct X 0x600 { LONG a }\n",
      "protocol Q 0x601 { state S { send 0x500 -> Nowhere; } }\n",
      "struct Pair 0x602 { LONG a; }\n",  // name declared twice
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    std::string bo = kelutest::Root() + "/bad";
    kelutest::WriteFile(src + "/bad.idl", text);
    EXPECT_NE(0, RunTool({"-o", bo, records, src + "/good.idl", src + "/bad.idl"}));
    EXPECT_FALSE(TvIdlFileExists((bo + "/0x600.tvbin").c_str()));
    // 0x500 is declared in the good source compiled alongside, so its absence shows that one bad
    // input stops all output, not just its own.
    EXPECT_FALSE(TvIdlFileExists((bo + "/0x500.tvbin").c_str()));
  }
}

}  // namespace
