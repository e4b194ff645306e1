// The per-type index functions: which names each type of object gets from
// its attributes and from the objects it refers to.
#include <cstdio>
#include <cstring>
#include <string>

#include "db/core/dbindexnames.h"
#include "db/core/dbindexobject.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbstatus.h"
#include "mfs/fsstream.h"
#include "runtime/zelstring.h"

// Referenced by IndexObject so that the registrations below are linked.
extern const int kDbIndexTypesLinked;
// The extern declaration above gives this constant external linkage. Without it a namespace-scope
// const would be private to this file and IndexObject could not refer to it.
const int kDbIndexTypesLinked = 1;

namespace {

using Obj = DbObject;

// Signed because the result feeds %d formats; names printed with %x, %08x or %u take GetFsId()
// directly.
int32_t Fsid(Obj* o) { return static_cast<int32_t>(o->GetFsId()); }
// The name is looked up in the type of the object passed, so an id obtained from one object must
// not be used on an object of another type.
DbAttrId A(Obj* o, const char* name) { return DbIndexAttr(o->GetType(), name); }
bool Has(Obj* o, const char* name) { return o->GetCount(A(o, name)) > 0; }
int32_t Int(Obj* o, const char* name, int32_t otherwise) {
  DbAttrId id = A(o, name);
  return o->GetCount(id) > 0 ? o->GetIntAt(id, 0) : otherwise;
}
// Answers null for a missing attribute. Callers test with Has, test the pointer, or go through San
// before the text reaches a %s.
const char* Str(Obj* o, const char* name) {
  DbAttrId id = A(o, name);
  return o->GetCount(id) > 0 ? o->GetStringAt(id, 0) : nullptr;
}
// Makes text fit for one path component: "AC/DC" becomes "AC_DC". It works byte by byte, so a
// two-byte UTF-8 letter turns into two underscores. Null gives an empty string, and slashes = true
// keeps "/" for names that may span several components.
std::string San(const char* text, bool slashes = false) {
  std::string s(text ? text : "");
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E || c == '\\' || (!slashes && c == '/')) c = '_';
  }
  return s;
}

// ------------------------------------------------------------------ table-driven types

enum Form { kLiteral, kSan, kRaw, kInt, kFsid, kSanFsid, kRawFsid8x };
// One row per type. The form fixes which arguments follow the format, so both must be changed
// together. attr is null only for kLiteral and kFsid, which read no attribute.
struct Simple {
  uint16_t type;
  Form form;
  const char* format;
  const char* attr;
};
// As examples, a type 20 object named "A/B" with FsId 7 gets "/Package/A_B~7", and a type 123
// object named "x" with FsId 31 gets "/LeadGeneration/x:0000001f".
const Simple kSimple[] = {
    {10, kSan, "/Resource/LoopSet/%s", "Name"},
    {13, kFsid, "/SwModule/%d", nullptr},
    {16, kSan, "/Enum/%s", "Name"},
    {20, kSanFsid, "/Package/%s~%d", "Name"},
    {22, kSan, "/Resource/Image/%s", "Name"},
    {32, kSan, "/Resource/Font/%s", "Name"},
    {40, kSan, "/ObjectType/%s", "Name"},
    {43, kLiteral, "/Setup", nullptr},
    {46, kSan, "/Component/Code/%s", "Code"},
    {49, kSan, "/Resource/Sound/%s", "Name"},
    {53, kInt, "/Genre/%d", "Value"},
    {57, kInt, "/Component/Ir/Format/%d", "Id"},
    {62, kSan, "/Component/Ir/KeluFormat/%s", "DeviceName"},
    {65, kSan, "/DataSet/%s", "Name"},
    {66, kSan, "/AreaCode/%s", "DBAreaCode"},
    {68, kFsid, "/User/%d", nullptr},
    {74, kLiteral, "/State/Database", nullptr},
    {83, kInt, "/BitrateEstimate/%d", "ProgramGuideSource"},
    {84, kLiteral, "/State/Vismora", nullptr},
    {89, kSan, "/Resource/AudioBackground/%s", "Name"},
    {99, kSan, "/Table/%s", "Name"},
    {103, kLiteral, "/State/UpdateHistory", nullptr},
    {104, kRaw, "/Orq/OrqMiniGuide/%s", "ChannelId"},
    {117, kLiteral, "/State/Media", nullptr},
    {119, kLiteral, "/State/Avalanche", nullptr},
    {120, kLiteral, "/State/Modem", nullptr},
    {122, kFsid, "/LinkTag/%08x", nullptr},
    {123, kRawFsid8x, "/LeadGeneration/%s:%08x", "Name"},
    {127, kRawFsid8x, "/QeloRes/SHA1/%s:%08x", "ContentHash"},
    {132, kSan, "/Service/SignedFile/%s", "Name"},
    {133, kLiteral, "/State/AvConfig", nullptr},
    {134, kLiteral, "/State/GeneralConfig", nullptr},
    {135, kLiteral, "/State/PhoneConfig", nullptr},
    {136, kLiteral, "/State/LocationConfig", nullptr},
    {137, kLiteral, "/State/ArmConfig", nullptr},
    {139, kRaw, "/CorrelationIndexPart/%s", "Name"},
    {140, kLiteral, "/State/ServiceConfig", nullptr},
    {141, kLiteral, "/State/EpgBroadcastConfig", nullptr},
    {145, kLiteral, "/State/AutoClockAdjustConfig", nullptr},
    {146, kLiteral, "/State/LiveCacheConfig", nullptr},
};
// The satellite-guide types, registered apart.
const Simple kSatellite[] = {
    {76, kLiteral, "/ApgBoot", nullptr},
    {94, kLiteral, "/State/SatConfig", nullptr},
    {96, kInt, "/ApgNetwork/ULO%d", "NetworkId"},
    {98, kInt, "/State/NvRam/%d", "Index"},
    {100, kLiteral, "/State/DealerPip", nullptr},
    {110, kLiteral, "/State/Apg", nullptr},
};

// Searches both tables, which lets one index function serve both registrations. The null answer
// cannot reach IndexSimple as long as that function is registered only for types listed in the
// tables.
const Simple* FindSimple(uint16_t type) {
  for (const Simple& s : kSimple)
    if (s.type == type) return &s;
  for (const Simple& s : kSatellite)
    if (s.type == type) return &s;
  return nullptr;
}

// The table's formats are this file's constants, each written for its form's
// arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
ZelStatus IndexSimple(ZelMempool*, Obj* o) {
  const Simple* s = FindSimple(o->GetType());
  // The literal and FsId forms are finished before the Has test below, because their attr is null
  // and must not be looked up.
  if (s->form == kLiteral) {
    DbIndexAddLiteral(o, s->format);
    return kZelOk;
  }
  if (s->form == kFsid) {
    DbAddNameF(o, s->format, Fsid(o));
    return kZelOk;
  }
  // An object without the naming attribute gets no name, and that counts as success.
  if (!Has(o, s->attr)) return kZelOk;
  switch (s->form) {
    case kSan: DbAddNameF(o, s->format, San(Str(o, s->attr)).c_str()); break;
    case kRaw: DbAddNameF(o, s->format, Str(o, s->attr)); break;
    case kInt: DbAddNameF(o, s->format, Int(o, s->attr, 0)); break;
    case kSanFsid: DbAddNameF(o, s->format, San(Str(o, s->attr)).c_str(), Fsid(o)); break;
    case kRawFsid8x: DbAddNameF(o, s->format, Str(o, s->attr), o->GetFsId()); break;
    default: break;
  }
  return kZelOk;
}
#pragma GCC diagnostic pop

// ------------------------------------------------------------------ types with rules of their own

ZelStatus IndexTest1(ZelMempool*, Obj* o) {
  DbAttrId oms = A(o, "OMS");
  for (int32_t i = 0; i < o->GetCount(oms); i++) {
    ref<Obj> sub;
    // A part that cannot be opened is passed over, and the others are still handled.
    if (DbOpenUsedObject(o, oms, i, &sub)) continue;
    // The fixed attribute ids below are used only on objects of type 2. The loop writes into the
    // referenced object, not into o.
    if (sub->GetType() != 2) continue;
    sub->AddObject(0x20012, o);
    sub->AddInt(0x20013, 37);
    sub->AddStringUtf8(0x20014, "foo");
    if (Has(o, "FS")) sub->AddFile(0x20015, o->GetFile(A(o, "FS")));
  }
  return kZelOk;
}

// The FsId at the end keeps stations with the same TmsId or Uri apart. A station gets one name for
// each Uri value.
ZelStatus IndexStation(ZelMempool*, Obj* o) {
  if (Has(o, "TmsId")) DbAddNameF(o, "/StationTms/%s:%x", Str(o, "TmsId"), o->GetFsId());
  DbAttrId uri = A(o, "Uri");
  for (int32_t i = 0; i < o->GetCount(uri); i++)
    DbAddNameF(o, "/Uri/Station/%s:%x", San(o->GetStringAt(uri, i)).c_str(), o->GetFsId());
  return kZelOk;
}

// Widened before multiplying: from day 24856 on, the product no longer fits in 32 bits.
int64_t Seconds(int32_t day, int32_t second) { return int64_t{day} * 86400 + second; }

// Start and duration come from the object's own attributes when both exist, else from its first
// and last showing, else they stay 0. A showing that cannot be opened fails with errDbNotFound
// instead of giving a name with zeros.
ZelStatus IndexStationDay(ZelMempool*, Obj* o) {
  if (!Has(o, "Station") || !Has(o, "Day")) return kZelOk;
  int32_t start = 0, duration = 0;
  if (Has(o, "StartTime") && Has(o, "Duration")) {
    start = Int(o, "StartTime", 0);
    duration = Int(o, "Duration", 0);
  } else if (int32_t n = o->GetCount(A(o, "Showing")); n > 0) {
    ref<Obj> first, last;
    if (o->GetObjectUnderConstruction(A(o, "Showing"), 0, &first) ||
        o->GetObjectUnderConstruction(A(o, "Showing"), n - 1, &last))
      return errDbNotFound;
    if (Has(first, "Date") && Has(first, "Time") && Has(last, "Date") && Has(last, "Time") && Has(last, "Duration")) {
      start = Int(first, "Time", 0);
      // The duration runs from the start of the first showing to the end of the last. On one day,
      // a first start at 3600 and a last start at 7200 lasting 1800 give 7200 + 1800 - 3600 =
      // 5400.
      int64_t d = Seconds(Int(last, "Date", 0), Int(last, "Time", 0)) + Int(last, "Duration", 0) -
                  Seconds(Int(first, "Date", 0), Int(first, "Time", 0));
      // Showings that are out of order could give a negative span, which is stored as 0.
      duration = d < 0 ? 0 : static_cast<int32_t>(d);
    }
  }
  // The zero-padded fields make text order equal to number order for day, start and duration up to
  // 99999.
  DbAddNameF(o, "/Schedule/%d:%05d:%05d:%05d:%d:%d", static_cast<int32_t>(o->GetObjId(A(o, "Station")).idFile),
             Int(o, "Day", 0), start, duration, o->GetBit(kDbAttrBits, 1) ? 1 : 0, Fsid(o));
  return kZelOk;
}

// "/SwSystem/ACTIVE" names the installed system: a downloaded system (one
// that carries a ServerId) called "ACTIVE" does not get it from its Name.
ZelStatus IndexSwSystem(ZelMempool*, Obj* o) {
  bool downloaded = o->GetCount(kDbAttrServerId) > 0;
  if (Has(o, "Name") && !(downloaded && strcmp(Str(o, "Name"), "ACTIVE") == 0))
    DbAddNameF(o, "/SwSystem/%s", San(Str(o, "Name")).c_str());
  // Active equal to 1 asks for the literal name even if the object carries a ServerId; the test
  // above limits only what Name can ask for.
  if (Int(o, "Active", 0) == 1) DbIndexAddLiteral(o, "/SwSystem/ACTIVE");
  return kZelOk;
}

ZelStatus IndexShowcase(ZelMempool*, Obj* o) {
  // A missing SequenceNumber counts as 9999, printed as 0000270f, so such showcases sort after
  // those with lower numbers.
  DbAddNameF(o, "/Showcase/%08x:%d", static_cast<uint32_t>(Int(o, "SequenceNumber", 9999)), Fsid(o));
  return kZelOk;
}

// ShowcaseItem and PackageItem: the expiration dates of what they offer.
ZelStatus IndexOfferItem(ZelMempool*, Obj* o) {
  DbAttrId sub = A(o, "SubItemExpirationDate");
  if (Has(o, "Package")) {
    ref<Obj> package;
    ZelStatus err = o->GetObject(A(o, "Package"), 0, &package);
    if (err) return err;
    DbAttrId item = A(package, "Item");
    for (int32_t i = 0; i < package->GetCount(item); i++) {
      ref<Obj> pi;
      // An item that cannot be opened is left out, while a package that cannot be opened fails the
      // whole function.
      if (package->GetObjectUnderConstruction(item, i, &pi)) continue;
      if (Has(pi, "ExpirationDate")) o->AddInt(sub, Int(pi, "ExpirationDate", 0));
    }
  } else if (Has(o, "Program") && Has(o, "ExpirationDate")) {
    o->AddInt(sub, Int(o, "ExpirationDate", 0));
  }
  return kZelOk;
}

// The postal code names end in the FsId because several headends can share a code. The name made
// from TmsHeadendId has no such suffix.
ZelStatus IndexHeadend(ZelMempool*, Obj* o) {
  DbAddNameF(o, "/Headend/%d", Fsid(o));
  if (Has(o, "TmsHeadendId")) DbAddNameF(o, "/HeadendTms/%s", San(Str(o, "TmsHeadendId")).c_str());
  DbAttrId pc = A(o, "PostalCode");
  for (int32_t i = 0; i < o->GetCount(pc); i++)
    DbAddNameF(o, "/HeadendPostalCode/%s~%d", San(o->GetStringAt(pc, i)).c_str(), Fsid(o));
  return kZelOk;
}

ZelStatus IndexComponent(ZelMempool*, Obj* o) {
  // Only Type is required. Without a Name the last component is empty, as San turns null into an
  // empty string.
  if (Has(o, "Type")) DbAddNameF(o, "/Component/Type/%d/%s", Int(o, "Type", 0), San(Str(o, "Name")).c_str());
  return kZelOk;
}

ZelStatus IndexSeriesPass(ZelMempool*, Obj* o) {
  int32_t priority = Int(o, "Priority", 5000), kind = Int(o, "Type", 1);
  if (Has(o, "Theme")) {
    ref<Obj> theme;
    ZelStatus err = DbOpenUsedObject(o, A(o, "Theme"), 0, &theme);
    if (err) return err;
    // The theme gets a reference back to this object. It is opened as a used object, and failing
    // to open it returns before any name is added.
    theme->AddObject(A(theme, "Episodia"), o);
  }
  if (Has(o, "CaptureRequestName"))
    DbAddNameF(o, "/Episodia/CaptureRequestName/%s~%d", San(Str(o, "CaptureRequestName")).c_str(), Fsid(o));
  // Type picks the branch of the name tree, and a missing Type counts as 1. With no attributes
  // set, FsId 12 gets "/Episodia/User/5000~12". Types outside 1 to 8 and 10 get none of these
  // names.
  if (kind == 1 || kind == 2 || kind == 3 || kind == 10)
    DbAddNameF(o, "/Episodia/User/%03d~%d", priority, Fsid(o));
  else if (kind == 4 || kind == 6 || kind == 7 || kind == 8)
    DbAddNameF(o, "/Episodia/Special/%03d~%d", kind, Fsid(o));
  else if (kind == 5)
    DbAddNameF(o, "/Episodia/KeluClip/%03d~%d", priority, Fsid(o));
  return kZelOk;
}

ZelStatus IndexPostalCode(ZelMempool*, Obj* o) {
  DbAttrId pc = A(o, "PostalCode");
  for (int32_t i = 0; i < o->GetCount(pc); i++) {
    std::string code = San(o->GetStringAt(pc, i));
    if (Has(o, "Location"))
      DbAddNameF(o, "/PostalCode/%s~%s", code.c_str(), San(Str(o, "Location")).c_str());
    else
      DbAddNameF(o, "/PostalCode/%s", code.c_str());
  }
  return kZelOk;
}

// Names have the form viewer, type, key. Without a string key the integer key is used, and with
// neither there is no name.
ZelStatus IndexPreference(ZelMempool* pool, Obj* o) {
  if (!Has(o, "Viewer") || !Has(o, "Type")) return kZelOk;
  std::string viewer = San(Str(o, "Viewer"));
  int32_t type = Int(o, "Type", 0);
  const char* key = Str(o, "StringKeyValue");
  if (!key) {
    if (Has(o, "IntKeyValue")) DbAddNameF(o, "/Preference/%s/%d/%d", viewer.c_str(), type, Int(o, "IntKeyValue", 0));
  } else if ((type == 15 && Int(o, "IntKeyValue", 0) == 1) || (type >= 17 && type <= 23)) {
    DbAddNameF(o, "/Preference/%s/%d/%s", viewer.c_str(), type, key);
  } else {
    uint32_t sum = 0;
    ref<ZelString> alnum;
    DbMakeAlnumKey(&alnum, pool, key, &sum);
    // The sum follows the key with no separator and is printed as signed, so 0xFFFFFFFF appears as
    // -1. Code that builds this name for a lookup must do the same.
    DbAddNameF(o, "/Preference/%s/%d/%s%d", viewer.c_str(), type, alnum->Utf8(), static_cast<int32_t>(sum));
  }
  return kZelOk;
}

// One name per Role value, and a second one under /Star when Star is not 0: a star with roles 1
// and 3 gets four names. A person without a Role gets none.
ZelStatus IndexPerson(ZelMempool*, Obj* o) {
  if (!Has(o, "Name")) return kZelOk;
  char key[11];
  DbMakeNameKey(Str(o, "Name"), key);
  DbAttrId role = A(o, "Role");
  bool star = Int(o, "Star", 0) != 0;
  for (int32_t i = 0; i < o->GetCount(role); i++) {
    DbAddNameF(o, "/Person/%d/%s:%d", o->GetIntAt(role, i), key, Fsid(o));
    if (star) DbAddNameF(o, "/Star/%d/%s:%d", o->GetIntAt(role, i), key, Fsid(o));
  }
  return kZelOk;
}

ZelStatus IndexIrBlastData(ZelMempool*, Obj* o) {
  if (Has(o, "DevType") && Has(o, "Code"))
    DbAddNameF(o, "/Component/Ir/%s/%d", San(Str(o, "DevType")).c_str(), Int(o, "Code", 0));
  return kZelOk;
}

ZelStatus IndexVideoClip(ZelMempool*, Obj* o) {
  uint32_t file = Has(o, "File") ? o->GetFile(A(o, "File")) : 0;
  uint32_t kb = 0;
  // The size call is skipped when there is no file. If it fails, kb is set to 0, so both names are
  // still added and show a size of 0.
  if (file == 0 || FsStream::GetSizeKb(file, &kb) != kZelOk) kb = 0;
  DbAddNameF(o, "/Resource/VideoClip/%s:%d:%d:%d", San(Str(o, "Name")).c_str(), Fsid(o), static_cast<int32_t>(file),
             static_cast<int32_t>(kb));
  DbAddNameF(o, "/Recording/DiskUsed/11/%d:%d", Fsid(o), static_cast<int32_t>(kb));
  return kZelOk;
}

ZelStatus IndexMessageItem(ZelMempool*, Obj* o) {
  if (!Has(o, "DateGenerated") || !Has(o, "TimeGenerated")) return kZelOk;
  DbAttrId dest = A(o, "Destination");
  // One name per Destination value; value 2 goes to the first tree and all others to the message
  // board. The padded date and time come first, so text order within a tree is time order.
  for (int32_t i = 0; i < o->GetCount(dest); i++)
    DbAddNameF(o, o->GetIntAt(dest, i) == 2 ? "/MessageItem/PreKeluCentral/%05d~%05d~%d"
                                             : "/MessageItem/MessageBoard/%05d~%05d~%d",
               Int(o, "DateGenerated", 0), Int(o, "TimeGenerated", 0), Fsid(o));
  return kZelOk;
}

ZelStatus IndexSeriesCorrelation(ZelMempool*, Obj* o) {
  if (!Has(o, "SeriesId")) return kZelOk;
  // A missing Package is written as -1, so the object still has a name in the per-package tree
  // besides the one under All.
  DbAddNameF(o, "/Correlation/%d/%s", Int(o, "Package", -1), Str(o, "SeriesId"));
  DbAddNameF(o, "/Correlation/All/%s", Str(o, "SeriesId"));
  return kZelOk;
}

ZelStatus IndexTheme(ZelMempool*, Obj* o) {
  if (Has(o, "Name"))
    DbAddNameF(o, "/Theme/%.20s~%d", San(Str(o, "Name")).c_str(), Fsid(o));
  else
    DbAddNameF(o, "/Theme/%d", Fsid(o));
  return kZelOk;
}

ZelStatus IndexLogoGroup(ZelMempool*, Obj* o) {
  if (Has(o, "LogoSpace") && Has(o, "Size") && Has(o, "Palette"))
    DbAddNameF(o, "/LogoGroup/%d:%d:%d", Int(o, "LogoSpace", 0), Int(o, "Size", 0), Int(o, "Palette", 0));
  return kZelOk;
}

// Processed selects the tree: 1, 2, or anything else including a missing value, which counts as
// unprocessed. With Processed 1, no other attributes and FsId 40 the name is
// "/CaptureRequest/Processed/0000:4:2~40".
ZelStatus IndexCaptureRequest(ZelMempool*, Obj* o) {
  const char* key = Has(o, "TmsId") ? Str(o, "TmsId") : "0000";
  int32_t processed = Int(o, "Processed", -1);
  if (processed == 1)
    DbAddNameF(o, "/CaptureRequest/Processed/%s:%d:%d~%d", key, Int(o, "ContentType", 4),
               Int(o, "ServiceRecordingPriority", 2), Fsid(o));
  else if (processed == 2)
    DbAddNameF(o, "/CaptureRequest/Cancelled/%d", Fsid(o));
  else
    DbAddNameF(o, "/CaptureRequest/Unprocessed/%s:~%d", key, Fsid(o));
  // Cancelled requests get no entry by name; they appear only under Cancelled.
  if (processed != 2) DbAddNameF(o, "/CaptureRequest/Name/%s:%08x", San(Str(o, "Name")).c_str(), o->GetFsId());
  return kZelOk;
}

ZelStatus IndexDiskConfiguration(ZelMempool*, Obj* o) {
  if (Has(o, "Id")) DbAddNameF(o, "/Config/DiskConfigurations/%s", Str(o, "Id"));
  if (Int(o, "Active", 0) == 1) DbIndexAddLiteral(o, "/Config/DiskConfigurations/Active");
  return kZelOk;
}

ZelStatus IndexClip(ZelMempool*, Obj* o) {
  DbAttrId names = A(o, "ClipName");
  bool auth = Int(o, "Authorized", 0) != 0;
  // Each ClipName gets a name in one of two trees, chosen by Authorized. Slashes inside the clip
  // name are kept, so it may span several components.
  for (int32_t i = 0; i < o->GetCount(names); i++)
    DbAddNameF(o, auth ? "/Clips/Auth/%s:%08x" : "/Clips/NotAuth/%s:%08x",
               San(DbStripLeadingSlash(o->GetStringAt(names, i)), true).c_str(), o->GetFsId());
  // Added even for a clip without a ClipName, so that a clip can be found by its FsId alone.
  DbAddNameF(o, "/Clips/FsId/%08x", o->GetFsId());
  return kZelOk;
}

ZelStatus IndexAuxInfo(ZelMempool*, Obj* o) {
  DbAttrId names = A(o, "Name");
  for (int32_t i = 0; i < o->GetCount(names); i++)
    DbAddNameF(o, "/AuxInfo/%s:%08x", o->GetStringAt(names, i), o->GetFsId());
  return kZelOk;
}

ZelStatus IndexAnchor(ZelMempool* pool, Obj* o) {
  if (!Has(o, "Number")) return kZelOk;
  ref<ZelString> name;
  // Number 255 with FsId 16 gives "/Anchor/000000ff:00000010" followed by a newline, which is part
  // of the name passed on.
  ZelString::Format(&name, pool, "/Anchor/%08x:%08x\n", static_cast<uint32_t>(Int(o, "Number", 0)), o->GetFsId());
  DbAddName(o, name->Utf8(), true);
  return kZelOk;
}

ZelStatus IndexMenuItem(ZelMempool*, Obj* o) {
  // An item without an expiration carries 99999 in the last field, and one without a DisplayArea
  // is filed under 1.
  DbAddNameF(o, "/MenuItem/%d/%08x:%05d", Int(o, "DisplayArea", 1), o->GetFsId(),
             o->GetIntOr(kDbAttrExpiration, 99999));
  return kZelOk;
}

ZelStatus IndexRegistry(ZelMempool*, Obj* o) {
  const char* client = Str(o, "Client");
  const char* path = Str(o, "Path");
  // The null tests must stay ahead of the two validity calls. An entry that fails any of them gets
  // no name, but the commit goes on.
  if (!client || !path || !DbRegistryFValidClient(client) || !DbRegistryFValidPath(path)) return kZelOk;
  int32_t value = 0;
  if (DbRegistryValue(o, &value)) return kZelOk;
  DbAddNameF(o, "/State/Registry/%s%s %d", client, path, value);
  return kZelOk;
}

// ------------------------------------------------------------------ recordings

struct RecordingView {
  Obj* rec;
  // Null when the recording lacks the attribute. The program is reached through the showing, so it
  // is also null whenever there is no showing.
  ref<Obj> showing, behavior, program;
  // All of these are 0 when their attribute or source object is missing, so functions that must
  // tell the cases apart also test behavior or showing.
  int32_t state, tb, db, pgb, pb, usedBy;
  // Tells a missing UsedBy from a stored 0.
  bool hasUsedBy;
  int32_t startDate, startTime, showDate, showTime;
};

bool In(int32_t v, std::initializer_list<int32_t> set) {
  for (int32_t x : set)
    if (v == x) return true;
  return false;
}

void RecordingActiveName(RecordingView& v) {
  Obj* o = v.rec;
  if (!v.showing || !v.behavior || !Has(v.showing, "Date") || !Has(v.showing, "Time")) return;
  if (In(v.state, {1, 2}) || v.db == 12 || (v.hasUsedBy && In(v.usedBy, {5, 6}))) return;
  // States 3, 4 and 5 use the recording's own start. For the others the start is worked out from
  // the showing less StartPadding.
  int32_t day = v.startDate, second = v.startTime;
  if (!In(v.state, {3, 4, 5})) {
    // Working in total seconds lets padding cross midnight: day 100, second 60 with padding 120
    // gives day 99, second 86340.
    int64_t t = Seconds(v.showDate, v.showTime) - Int(o, "StartPadding", 0);
    day = static_cast<int32_t>(t / 86400);
    second = static_cast<int32_t>(t % 86400);
    // Division truncates toward zero, so a total below 0 leaves a negative remainder. A total of
    // -60 gives day 0, second -60, corrected to day -1, second 86340.
    if (second < 0) {
      second += 86400;
      day--;
    }
  }
  ref<ZelString> name;
  DbActiveEntry(&name, o->Pool(), v.state, day, second, o->GetFsId());
  DbAddName(o, name->Utf8());
}

void RecordingNoReRecordName(RecordingView& v) {
  Obj* o = v.rec;
  if (!v.behavior || !v.program || In(v.pgb, {3, 4, 8}) || v.state == 1) return;
  if (Int(v.program, "IsEpisode", 0) == 0) return;
  // The default 19 is in neither list below, so a cancelled recording without a reason is not
  // eligible.
  int32_t reason = Int(o, "CancelReason", 19);
  bool cancelled = In(v.state, {2, 5});
  // Cancelled recordings qualify by reason: 12 and 24 outright, 6 and 33 only with at least 300 in
  // NSecondsWakched. Others qualify unless state 6 meets a ProgramGuideBehavior of 5.
  bool eligible = cancelled ? (In(reason, {12, 24}) || (In(reason, {6, 33}) && Int(o, "NSecondsWakched", 0) >= 300))
                            : !(v.state == 6 && v.pgb == 5);
  if (!eligible) return;
  // RootServerId is preferred over ServerId as the key. A program with neither gets no entry.
  const char* key = Has(v.program, "RootServerId") ? Str(v.program, "RootServerId")
                    : v.program->GetCount(kDbAttrServerId) ? v.program->GetStringAt(kDbAttrServerId, 0)
                                                          : nullptr;
  if (!key) return;
  ref<ZelString> name;
  // 99999 stands in for the date when the recording was not cancelled or has no CancelDate.
  DbNoReRecordEntry(&name, o->Pool(), key, v.state == 6 || v.pgb == 5 ? 1 : 2,
                    cancelled ? Int(o, "CancelDate", 99999) : 99999, o->GetFsId());
  DbAddName(o, name->Utf8());
}

// The two digit functions agree on 1, 2, 3, 9 and 10 and on the fallback 9, but not on 6, 7 and 8:
// for 6 this one gives 6 and the next gives 5. They feed different name lists and must not be
// swapped.
int32_t ClassicDigit(int32_t pb) { return In(pb, {1, 2, 3, 9, 10}) ? 2 : pb == 6 ? 6 : pb == 7 ? 7 : pb == 8 ? 3 : 9; }
int32_t ExpirationDigit(int32_t pb) { return In(pb, {1, 2, 3, 9, 10}) ? 2 : pb == 6 ? 5 : In(pb, {7, 8}) ? 4 : 9; }

void RecordingCompletedNames(RecordingView& v) {
  Obj* o = v.rec;
  ZelMempool* pool = o->Pool();
  ref<ZelString> name;
  if (v.showing && Has(o, "ProgramSource")) {
    DbRecordingEpisodiaEntry(&name, pool, o->GetObjId(A(o, "ProgramSource")).idFile, v.showDate, v.showTime,
                             o->GetFsId());
    DbAddName(o, name->Utf8());
  }
  if (v.state == 3 || v.state == 7) DbAddNameF(o, "/Recording/InProgress/%d", Fsid(o));
  if (v.behavior && v.db == 12) DbAddNameF(o, "/Recording/LiveCache/%d", Fsid(o));
  // State 3 counts as done and is also in progress above, so such a recording appears in both
  // kinds of list.
  bool done = In(v.state, {3, 4});
  if (v.showing && v.behavior && done && v.pb == 5) {
    DbKeluClipNowShowingEntry(&name, pool, v.showDate, v.showTime, o->GetFsId());
    DbAddName(o, name->Utf8());
  }
  if (v.behavior && done && v.pb != 8 && v.program && Has(v.program, "TmsId")) {
    DbTmsIdEntry(&name, pool, Str(v.program, "TmsId"), v.startDate, v.startTime, o->GetFsId());
    DbAddName(o, name->Utf8());
  }
  // A PresentationBehavior of 5 or 8 is left out here; 5 has its own list above. One that is
  // missing reads as 0, passes this test and gets digit 9.
  if (v.behavior && done && !In(v.pb, {5, 8, 11})) {
    DbNowShowingClassicEntry(&name, pool, ClassicDigit(v.pb), v.startDate, v.startTime, o->GetFsId());
    DbAddName(o, name->Utf8());
    DbNowShowingExpirationEntry(&name, pool, ExpirationDigit(v.pb), Int(o, "ExpirationDate", 0),
                                Int(o, "ExpirationTime", 0), o->GetFsId());
    DbAddName(o, name->Utf8());
    ref<ZelString> title;
    // The title entry is made even without a program or title, using an empty text.
    ZelString::Create(&title, pool, v.program && Has(v.program, "Title") ? Str(v.program, "Title") : "");
    DbNowShowingTitleEntry(&name, pool, 1, v.startDate, v.startTime, o->GetFsId(), title);
    DbAddName(o, name->Utf8());
  }
}

void RecordingStateNames(RecordingView& v) {
  Obj* o = v.rec;
  ZelMempool* pool = o->Pool();
  ref<ZelString> name;
  int32_t reason = Int(o, "CancelReason", 19);
  // A missing reason counts as 19, which lies in the range and is not excluded, so such a
  // recording is listed here.
  if (v.showing && v.behavior && In(v.state, {2, 5}) && In(v.pb, {1, 2, 3, 9, 10}) && reason >= 1 && reason <= 33 &&
      !In(reason, {7, 17, 18, 21, 22, 26})) {
    DbHistoryEntry(&name, pool, v.showDate, v.showTime, o->GetFsId());
    DbAddName(o, name->Utf8());
  }
  if (In(v.state, {4, 5}) && Has(o, "StreamFileSize")) {
    DbDiskUsedEntry(&name, pool, Int(o, "DiskPartitionId", 10), o->GetFsId(), Int(o, "StreamFileSize", 0));
    DbAddName(o, name->Utf8());
  }
  if (v.state == 1) {
    uint32_t score = static_cast<uint32_t>(Int(o, "Score", 0));
    // A score whose top four bits equal 1 holds a signed 16-bit value in its low half: 0x10000005
    // gives 2023 - 5 = 2018, and 0x1000FFFF gives 2023 + 1 = 2024. Any other score is subtracted
    // from 2000, so 5 gives 1995.
    int32_t priority = (score >> 28) == 1 ? 2023 - static_cast<int16_t>(score & 0xFFFF)
                                          : 2000 - static_cast<int32_t>(score);
    DbRecordingPendingEntry(&name, pool, priority, o->GetFsId());
    DbAddName(o, name->Utf8());
  }
  if (v.showing && v.state == 2) {
    // Station 0 is written when the showing has none, so the entry is still made.
    uint32_t station = Has(v.showing, "Station") ? v.showing->GetObjId(A(v.showing, "Station")).idFile : 0;
    DbCancelledEntry(&name, pool, v.showDate, v.showTime, station, o->GetFsId());
    DbAddName(o, name->Utf8());
  }
  if (v.behavior && v.hasUsedBy && v.usedBy == 6)
    DbAddNameF(o, "/Recording/Demo/%s~%d", v.program && Has(v.program, "Title") ? Str(v.program, "Title") : "",
               Fsid(o));
  if (v.hasUsedBy && v.usedBy == 3 && v.state == 4) DbAddNameF(o, "/Recording/ByUser/Radizure/%d", Fsid(o));
}

// A clip names one recording: a clip that two recordings share keeps the
// first, since Clip.Recording holds one value and a second fails every
// later commit.
void RecordingClips(RecordingView& v) {
  Obj* o = v.rec;
  DbAttrId clips = A(o, "Clips");
  constexpr DbAttrId kClipRecording = 0x710010;
  for (int32_t i = 0; i < o->GetCount(clips); i++) {
    ref<Obj> clip;
    // Stops at the first clip that cannot be opened; clips after it are not linked in this pass.
    if (DbOpenUsedObject(o, clips, i, &clip)) return;
    // The fixed attribute id used below is applied only to objects of type 113.
    if (clip->GetType() != 113) continue;
    DbObjId me{o->GetFsId(), kDbIdPrimary};
    if (clip->GetCount(kClipRecording) == 0) clip->AddObjectId(kClipRecording, me);
  }
}

// Collects what the naming steps need into one view, then runs them. A showing, behavior or
// program that is named but cannot be opened ends the function with success and no names, so the
// commit is not failed by it.
ZelStatus IndexRecording(ZelMempool*, Obj* o) {
  // The braces set every number to 0 and hasUsedBy to false, which the steps count on when there
  // is no behavior or showing.
  RecordingView v{};
  v.rec = o;
  if (Has(o, "Showing") && DbOpenUsedObject(o, A(o, "Showing"), 0, &v.showing)) return kZelOk;
  if (Has(o, "RecordingBehavior") && DbOpenUsedObject(o, A(o, "RecordingBehavior"), 0, &v.behavior)) return kZelOk;
  if (v.showing && Has(v.showing, "Program") && v.showing->GetObject(A(v.showing, "Program"), 0, &v.program))
    return kZelOk;
  v.state = Int(o, "State", 0);
  v.hasUsedBy = Has(o, "UsedBy");
  v.usedBy = Int(o, "UsedBy", 0);
  if (v.behavior) {
    v.tb = Int(v.behavior, "TunerBehavior", 0);
    v.db = Int(v.behavior, "DiskBehavior", 0);
    v.pgb = Int(v.behavior, "ProgramGuideBehavior", 0);
    v.pb = Int(v.behavior, "PresentationBehavior", 0);
  }
  v.startDate = Int(o, "StartDate", 0);
  v.startTime = Int(o, "StartTime", 0);
  if (v.showing) {
    v.showDate = Int(v.showing, "Date", 0);
    v.showTime = Int(v.showing, "Time", 0);
  }
  RecordingActiveName(v);
  RecordingNoReRecordName(v);
  RecordingCompletedNames(v);
  RecordingStateNames(v);
  RecordingClips(v);
  return kZelOk;
}

// ------------------------------------------------------------------ resources

ZelStatus IndexResourceHolder(ZelMempool*, Obj* o) {
  if (!Has(o, "QeloResource")) return kZelOk;
  ref<Obj> resource;
  ZelStatus err = o->GetObject(A(o, "QeloResource"), 0, &resource);
  if (err) return err;
  if (!Has(resource, "MimeType")) return kZelOk;
  // The old value is removed first because Add appends: without this, each new indexing would
  // leave one more value.
  o->RemoveAttribute(A(o, "MimeType"));
  o->AddStringUtf8(A(o, "MimeType"), Str(resource, "MimeType"));
  if (!Has(resource, "File")) return kZelOk;
  uint32_t file = resource->GetFile(A(resource, "File"));
  o->RemoveAttribute(A(o, "File"));
  o->AddFile(A(o, "File"), file);
  if (!Has(o, "ImportProcess") || !Has(o, "ImportIteration") || !Has(o, "PathBase") || !Has(o, "MimeIndex"))
    return kZelOk;
  DbAttrId axes = A(o, "AxisSpecification"), bases = A(o, "PathBase");
  // Axes and path bases are paired by index in the loop below, so lists of different length give
  // no names.
  if (o->GetCount(axes) != o->GetCount(bases)) return kZelOk;
  std::string g = std::string(Str(o, "ImportProcess")) + "~" + Str(o, "ImportIteration");
  char m[64];
  snprintf(m, sizeof m, "%s%08x", Str(o, "MimeIndex"), file);
  for (int32_t i = 0; i < o->GetCount(axes); i++) {
    ref<Obj> axis;
    // An axis that cannot be opened, or lacks a spec string, ends the loop. Names of the earlier
    // axes stay.
    if (o->GetObjectUnderConstruction(axes, i, &axis)) break;
    const char* inv = Str(axis, "InvariantSpecString");
    const char* var = Str(axis, "VariantSpecString");
    if (!inv || !var) break;
    DbAddNameF(o, "/QeloRes/Holder/%s/%s/%s:%s:%s", inv, g.c_str(), o->GetStringAt(bases, i), var, m);
  }
  return kZelOk;
}

ZelStatus IndexResourceGroup(ZelMempool*, Obj* o) {
  if (!Has(o, "ImportProcess") || !Has(o, "ImportIteration")) return kZelOk;
  std::string g = std::string(Str(o, "ImportProcess")) + "~" + Str(o, "ImportIteration");
  DbAttrId axes = A(o, "AxisSpecification");
  for (int32_t i = 0; i < o->GetCount(axes); i++) {
    ref<Obj> axis;
    if (o->GetObjectUnderConstruction(axes, i, &axis)) break;
    const char* inv = Str(axis, "InvariantSpecString");
    const char* var = Str(axis, "VariantSpecString");
    if (!inv || !var) break;
    // The same parts as in the holder names, but here the import process and iteration come before
    // the invariant part.
    DbAddNameF(o, "/QeloRes/Group/%s/%s:%s", g.c_str(), inv, var);
  }
  return kZelOk;
}

ZelStatus IndexResourceState(ZelMempool*, Obj* o) {
  // Only 1 and 2 lead to a name; a missing Status reads as 0 and gives none.
  int32_t status = Int(o, "Status", 0);
  if (status == 1) DbIndexAddLiteral(o, "/QeloRes/State/Pending");
  if (status == 2) DbIndexAddLiteral(o, "/QeloRes/State/Active");
  return kZelOk;
}

ZelStatus IndexIcebox(ZelMempool*, Obj* o) {
  if (Has(o, "Recording"))
    DbAddNameF(o, "/Avalanche/Icebox/%c%u", 'R', o->GetObjId(A(o, "Recording")).idFile);
  else if (Has(o, "MfsId"))
    DbAddNameF(o, "/Avalanche/Icebox/%c%u", 'M', o->GetFile(A(o, "MfsId")));
  else
    DbAddNameF(o, "/Avalanche/Icebox/%c%u", 'I', o->GetFsId());
  return kZelOk;
}

// ------------------------------------------------------------------ registration

struct Registration {
  uint16_t type;
  DbIndexFunction function;
};
// No type here also appears in the two simple tables, so each is registered once. Codes must stay
// below 149, since larger ones are ignored by DbSetIndexFunction.
const Registration kOwnRules[] = {
    {1, IndexTest1},          {5, IndexStation},         {6, IndexStationDay},     {12, IndexSwSystem},
    {14, IndexRecording},     {18, IndexShowcase},       {19, IndexOfferItem},     {21, IndexOfferItem},
    {23, IndexHeadend},       {47, IndexComponent},      {48, IndexSeriesPass},    {50, IndexPostalCode},
    {51, IndexPreference},    {52, IndexPerson},         {58, IndexIrBlastData},   {60, IndexVideoClip},
    {64, IndexMessageItem},   {69, IndexSeriesCorrelation}, {75, IndexTheme},      {97, IndexLogoGroup},
    {109, IndexCaptureRequest}, {112, IndexDiskConfiguration}, {113, IndexClip},   {114, IndexAuxInfo},
    {115, IndexAnchor},       {121, IndexMenuItem},      {125, IndexRegistry},     {128, IndexResourceHolder},
    {129, IndexResourceGroup}, {130, IndexResourceState}, {147, IndexIcebox},
};

// The constructor of the object defined here does the registration before main. The tables hold
// only constants, so they are filled in before any such constructor runs.
struct RegisterOwnTypes {
  RegisterOwnTypes() {
    for (const Simple& s : kSimple) DbSetIndexFunction(s.type, IndexSimple);
    for (const Registration& r : kOwnRules) DbSetIndexFunction(r.type, r.function);
  }
} registerOwnTypesG;

struct RegisterSatelliteTypes {
  RegisterSatelliteTypes() {
    // IndexSimple fits here as well, because FindSimple also searches this table.
    for (const Simple& s : kSatellite) DbSetIndexFunction(s.type, IndexSimple);
  }
} registerSatelliteTypesG;

}  // namespace
