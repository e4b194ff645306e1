/*
 * Rebuilds the showcase index from nothing on each collector start: the plug-in empties a
 * temporary folder, has the builder fill it, installs it and empties it again. The builder walks
 * the objects under "/Showcase" and descends from container to package by recursion. The list of
 * containers from the root down to the current one is shared by the whole walk, and clips and
 * offers are recorded against each container on it. Each container is read in one retried
 * transaction into plain vectors, and children and records are handled only after it has ended.
 */
#include "db/maintenance/dbshowcaseindexer.h"

#include <cstring>
#include <string>
#include <vector>

#include "db/core/dbdatabase.h"
#include "db/core/dbindexnames.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "db/maintenance/dbmasterindexer.h"
#include "events/mcpaction.h"
#include "mfs/nmscan.h"
#include "runtime/zelbyteorder.h"

namespace {

const char* const kTemp = "/ShowcaseIndex.temp";
const char* const kInstalled = "/ShowcaseIndex";
// The fields hold UTF-8 bytes: the limits count bytes, leaving the zero.
constexpr size_t kMaxIdentBytes = 47;
// The clip text starts at byte 12 of a 64-byte record, so 52 bytes remain, one of them for the
// zero.
constexpr size_t kMaxClipBytes = 51;

// Showcases and packages have the same shape under different type codes, so one set of ids for
// each lets VisitContainer treat both alike. identifier belongs to the container type and
// itemIdentifier to the item type, though the attribute has the same name in both.
struct ContainerAttrs {
  DbAttrId identifier, item, package, program, lead, date, time, clip, itemIdentifier;
  ContainerAttrs(const char* container, const char* item_) {
    uint16_t c = DbTypeCodeByName(container), i = DbTypeCodeByName(item_);
    identifier = DbIndexAttr(c, "Identifier");
    item = DbIndexAttr(c, "Item");
    package = DbIndexAttr(i, "Package");
    program = DbIndexAttr(i, "Program");
    lead = DbIndexAttr(i, "LeadGeneration");
    date = DbIndexAttr(i, "ExpirationDate");
    time = DbIndexAttr(i, "ExpirationTime");
    clip = DbIndexAttr(i, "ClipPlayList");
    itemIdentifier = DbIndexAttr(i, "Identifier");
  }
};

// Date and time are an item's expiration; both stay 0 for the identifier of the container itself.
struct Ident {
  int32_t date, time;
  DbObjId id;
  std::string text;
};
struct Clip {
  int32_t date, time;
  DbObjId id;
};

}  // namespace

DbShowcaseIndexer::DbShowcaseIndexer(int32_t baseDay) : ZelCore(kOwnerDbgc), pathM(Pool()), baseDayM(baseDay) {
  pLoggerM = McpMakeLogger(Pool(), 3, "DbShowcaseIndexer");
}

// The writers must be set up before the walk adds to them and finished after it. Trouble with a
// single container is logged and does not fail the build; only set-up and finish errors are
// returned.
ZelStatus DbShowcaseIndexer::Build() {
  pLoggerM->Log(5, "Showcase Indexer start");
  clipM = new (Pool()) DbIndexWriter();
  programM = new (Pool()) DbIndexWriter();
  identM = new (Pool()) DbIndexWriter();
  ZelStatus err = clipM->Init(64, 102400, 36864, kTemp, "ShowcaseHasClipIndex", &DbCompareKey64);
  if (!err) err = programM->Init(16, 102400, 36864, kTemp, "ShowcaseHasProgramIndex", &DbCompareKey16);
  if (!err) err = identM->Init(64, 102400, 36864, kTemp, "ShowcaseIdentToIdIndex", &DbCompareKey64);
  if (err) return err;
  WalkRoots();
  for (DbIndexWriter* w : {clipM.get(), programM.get(), identM.get()})
    if ((err = w->Finish(static_cast<uint32_t>(baseDayM)))) return err;
  pLoggerM->Log(5, "Showcase Indexer finished");
  return kZelOk;
}

void DbShowcaseIndexer::WalkRoots() {
  NmScanNoTrans scan(Pool(), "/Showcase", nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    // The directory scan yields a file id only, so the sub-object part is set to -1.
    DbObjId id{scan.GetFsId(), -1};
    pathM.Append(id);
    VisitContainer(id);
    pathM.Remove(id);
    pathM.Clear();
  }
  // A missing "/Showcase" is not worth a log line: the walk finds nothing and the three indexes
  // are finished empty.
  if (scan.Error() && scan.Error() != errNmNameNotFound)
    pLoggerM->LogAtDefault("Error scanning directory: %s", "/Showcase");
}

// Expects id to be the last entry of pathM already; the caller appends it before the call and
// removes it afterwards.
void DbShowcaseIndexer::VisitContainer(DbObjId id) {
  static const uint16_t showcaseType = DbTypeCodeByName("Showcase"), packageType = DbTypeCodeByName("Package");
  static const ContainerAttrs showcase("Showcase", "ShowcaseItem"), package("Package", "PackageItem");
  static const DbAttrId clipToPlay = DbIndexAttr(DbTypeCodeByName("ClipPlayList"), "ClipToPlay");
  std::vector<DbObjId> children;
  std::vector<Ident> idents;
  std::vector<Clip> clips;
  bool offers = false;
  int32_t latestDate = 0, latestTime = 0;
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    // A retry runs this body from the top, so whatever the previous attempt gathered must go first
    // or it would be written twice.
    children.clear(), idents.clear(), clips.clear();
    offers = false;
    latestDate = latestTime = 0;
    ref<DbObject> c;
    ZelStatus e = DbDatabase::OpenObjectByObjId(Pool(), id, &c);
    if (e) return e;
    // An object of neither type leaves the vectors empty, so it adds no records and has no
    // children.
    const ContainerAttrs* a = c->GetType() == showcaseType ? &showcase : c->GetType() == packageType ? &package : nullptr;
    if (!a) return kZelOk;
    if (c->GetCount(a->identifier)) idents.push_back({0, 0, id, c->GetStringAt(a->identifier, 0)});
    for (int32_t i = 0; i < c->GetCount(a->item); i++) {
      ref<DbObject> item;
      if ((e = c->GetObject(a->item, i, &item))) return e;
      if (item->GetCount(a->package)) children.push_back(item->GetObjIdAt(a->package, 0));
      int32_t date = item->GetIntOr(a->date, 0), time = item->GetIntOr(a->time, 0);
      if (item->GetCount(a->itemIdentifier))
        idents.push_back({date, time, item->GetObjIdOf(), item->GetStringAt(a->itemIdentifier, 0)});
      if (item->GetCount(a->program) || item->GetCount(a->lead)) {
        // Keeps the latest expiration, comparing time only on equal dates: after (15000, 3600), an
        // item with (15000, 7200) replaces it and one with (14999, 80000) does not. The first
        // offering item is taken whatever its values.
        if (!offers || date > latestDate || (date == latestDate && time > latestTime)) latestDate = date, latestTime = time;
        offers = true;
      }
      if (item->GetCount(a->clip)) clips.push_back({date, time, item->GetObjIdAt(a->clip, 0)});
    }
    return kZelOk;
  });
  // A failure does not end the visit: items gathered by the last attempt before the error are
  // still followed and written.
  if (err) pLoggerM->LogAtDefault("Error visiting object %ld", static_cast<long>(id.idFile));
  for (DbObjId child : children) {
    pathM.Append(child);
    VisitContainer(child);
    pathM.Remove(child);
  }
  if (offers) {
    // An offer counts for the containers above it too. With showcase 100 holding package 200, an
    // offer in the package writes one record for 100 and one for 200, both with the package's
    // latest expiration.
    for (int32_t p = 0; p < pathM.Count(); p++) {
      uint8_t record[16];
      ZelPutBe32(record, pathM.GetAt(p).idFile);
      ZelPutBe32(record + 4, static_cast<uint32_t>(latestDate));
      ZelPutBe32(record + 8, static_cast<uint32_t>(latestTime));
      ZelPutBe32(record + 12, 1);
      programM->Add(record);
    }
  }
  for (const Ident& ident : idents) {
    // An identifier that is too long is left out whole, since a shortened one could match another
    // object.
    if (ident.text.size() > kMaxIdentBytes) continue;
    uint8_t record[64] = {};
    memcpy(record, ident.text.data(), ident.text.size());
    ZelPutBe32(record + 48, static_cast<uint32_t>(ident.date));
    ZelPutBe32(record + 52, static_cast<uint32_t>(ident.time));
    ZelPutBe32(record + 56, ident.id.idFile);
    ZelPutBe32(record + 60, static_cast<uint32_t>(ident.id.idSubobject));
    identM->Add(record);
  }
  for (const Clip& clip : clips) {
    std::string text;
    ZelStatus e = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> list;
      ZelStatus r = DbDatabase::OpenObjectByObjId(Pool(), clip.id, &list);
      if (r) return r;
      // A play list without a clip is reported as an error only to reach the skip below; it is not
      // logged.
      if (list->GetCount(clipToPlay) == 0) return errDbNotFound;
      text = list->GetStringAt(clipToPlay, 0);
      return kZelOk;
    });
    // This limit also keeps the copy below within the record: 12 + 51 = 63, so the last byte stays
    // zero.
    if (e || text.size() > kMaxClipBytes) continue;
    for (int32_t p = 0; p < pathM.Count(); p++) {
      uint8_t record[64] = {};
      ZelPutBe32(record, pathM.GetAt(p).idFile);
      ZelPutBe32(record + 4, static_cast<uint32_t>(clip.date));
      ZelPutBe32(record + 8, static_cast<uint32_t>(clip.time));
      memcpy(record + 12, text.data(), text.size());
      clipM->Add(record);
    }
  }
}

// An error while emptying or building returns before the install step, so the installed index is
// not replaced by a partial one.
void DbGcShowcaseIndexer::Start() {
  pLoggerM = McpMakeLogger(Pool(), 3, "DbGcShowcaseIndexer");
  indexerM = new (Pool()) DbShowcaseIndexer(DbIndexBaseDay());
  // Files left by a run that stopped midway would otherwise be installed along with the new ones.
  ZelStatus err = DbEmptyDirectory(kTemp);
  if (err) {
    pLoggerM->LogAtDefault("Error pre-nuking %s: %s", kTemp, ZelErrorName(err));
    return;
  }
  if ((err = indexerM->Build())) {
    pLoggerM->LogAtDefault("Error building index %s: %s", kTemp, ZelErrorName(err));
    return;
  }
  if ((err = DbInstallDirectory(kTemp, kInstalled))) {
    pLoggerM->LogAtDefault("Error installing directory %s: %s", kTemp, ZelErrorName(err));
    return;
  }
  if ((err = DbEmptyDirectory(kTemp))) pLoggerM->LogAtDefault("Error nuking %s: %s", kTemp, ZelErrorName(err));
}
