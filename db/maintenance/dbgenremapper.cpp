/*
 * Builds the numbered genre table of a guide index in one pool chunk that already has the layout
 * of its file. The constructor does the loading: one walk over the category tree adds core genres,
 * a second adds the rest, and a directory scan is the fallback when both leave the table empty.
 * Each route ends in AddGenre, which gives a new code the next position and records it in both the
 * chunk and the hash table, so the two must change together.
 */
#include "db/maintenance/dbgenremapper.h"

#include <cstring>
#include <deque>

#include "db/core/dbdatabase.h"
#include "db/core/dbindexnames.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "events/mcpaction.h"
#include "mfs/nmscan.h"
#include "runtime/mempool.h"
#include "runtime/zelbyteorder.h"

namespace {

uint32_t HashCode(int32_t code) { return static_cast<uint32_t>(code) * 2654435761u; }
int32_t CompareCode(int32_t a, int32_t b) { return a == b ? 0 : (a < b ? -1 : 1); }

// Members initialize in declaration order, so the type codes must stay above the attribute ids
// derived from them.
struct Attrs {
  uint16_t genre = DbTypeCodeByName("Genre");
  uint16_t boot = DbTypeCodeByName("ApgBoot");
  uint16_t system = DbTypeCodeByName("ApgCategorySystem");
  uint16_t label = DbTypeCodeByName("ApgCategoryLabel");
  DbAttrId value = DbIndexAttr(genre, "Value");
  DbAttrId root = DbIndexAttr(boot, "RootCategorySystem");
  DbAttrId labels = DbIndexAttr(system, "Labels");
  DbAttrId index = DbIndexAttr(label, "Index");
  DbAttrId sub = DbIndexAttr(label, "Subcategory");
  DbAttrId core = DbIndexAttr(label, "FCoreSet");
};
// The schema lookups run once, on first use, rather than during static initialization.
const Attrs& A() {
  static const Attrs a;
  return a;
}

}  // namespace

DbGenreMapper::DbGenreMapper(ZelMempool* pool)
    : ZelCore(kOwnerDbgc), countM(0), codesM(pool, 256, 0, &HashCode, &CompareCode), pChunkM(nullptr) {
  pLoggerM = McpMakeLogger(pool, 3, "DbGenreMapper");
  pChunkM = static_cast<uint8_t*>(pool->GetChunk(kDbGenreChunkBytes, kOwnerDbgc));
  if (!pChunkM) {
    pLoggerM->LogAtDefault("Can't allocate memory for table");
    return;
  }
  // Clearing the chunk also clears the hour bits, which MarkHour can only set.
  memset(pChunkM, 0, kDbGenreChunkBytes);
  // Core genres go first so that they get the lowest positions and are not crowded out when the
  // tree holds more than 256 genres.
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) { return CategoryPass(false); });
  // A missing boot object or root category is an expected case and is not logged; the directory
  // scan below then takes over.
  if (err && err != errDbNotFound)
    pLoggerM->LogAtDefault("Error on first pass loading APG genres: %s", ZelErrorName(err));
  if (!err) {
    err = DbRetriedTransaction([&](TmTransaction*) { return CategoryPass(true); });
    if (err) pLoggerM->LogAtDefault("Error loading apg genres, 2nd pass: %s", ZelErrorName(err));
  }
  if (countM == 0) LoadGenreDirectory();
}

DbGenreMapper::~DbGenreMapper() {
  codesM.RemoveAll();
  if (pChunkM) Pool()->ReturnChunk(pChunkM);
}

int32_t DbGenreMapper::IndexOf(int32_t code) {
  int32_t position = 0;
  // Positions are stored one higher than they are, so the entry at position 0 is stored as 1 and
  // comes back as 0.
  return codesM.LookupValue(code, &position) ? position - 1 : -1;
}

void DbGenreMapper::MarkHour(int32_t index, int32_t hour) {
  if (index < 0 || index >= countM || hour < 0 || hour >= kDbGenreHours) return;
  // An entry is a 4-byte code followed by the hour bits, lowest bit first. Index 2 and hour 13
  // touch byte 8 + 96 + 4 + 1 = 109 and set bit 5.
  pChunkM[8 + kDbGenreEntryBytes * index + 4 + hour / 8] |= static_cast<uint8_t>(1u << (hour % 8));
}

// Breadth-first over the category tree; a label seen twice in one pass counts once.
ZelStatus DbGenreMapper::CategoryPass(bool secondPass) {
  const Attrs& a = A();
  ref<DbObject> boot;
  ZelStatus err = DbDatabase::OpenObject(Pool(), "/ApgBoot", &boot);
  if (err) return err;
  if (boot->GetCount(a.root) == 0) return errDbNotFound;
  std::deque<ref<DbObject>> queue;
  ref<DbObject> root;
  if ((err = DbDatabase::OpenObjectByObjId(Pool(), boot->GetObjIdAt(a.root, 0), &root))) return err;
  queue.push_back(root);
  // The set is local, so a retried transaction walks the whole tree again; codes added by the
  // failed attempt are then skipped in AddGenre.
  CodeTable seen(Pool(), 256, 0, &HashCode, &CompareCode);
  while (!queue.empty() && !err) {
    ref<DbObject> system = queue.front();
    queue.pop_front();
    for (int32_t i = 0; i < system->GetCount(a.labels) && !err; i++) {
      ref<DbObject> label;
      if ((err = system->GetObject(a.labels, i, &label))) break;
      int32_t index = label->GetIntOr(a.index, 0);
      // Skipping a seen label also skips its subcategory, which ends the walk even if categories
      // refer back to each other.
      if (seen.LookupPair(index)) continue;
      seen.Store(index, 1);
      AddGenre(label.get(), secondPass);
      if (label->GetCount(a.sub) == 0) continue;
      ref<DbObject> next;
      if (!(err = DbDatabase::OpenObjectByObjId(Pool(), label->GetObjIdAt(a.sub, 0), &next)))
        queue.push_back(next);
    }
  }
  seen.RemoveAll();
  return err;
}

void DbGenreMapper::AddGenre(DbObject* object, bool secondPass) {
  const Attrs& a = A();
  if (!pChunkM) return;
  int32_t code;
  bool core;
  // A Genre object always counts as core, so LoadGenreDirectory can add it with secondPass false;
  // a category label is core only with a positive FCoreSet.
  if (object->GetType() == a.genre) {
    code = object->GetIntOr(a.value, 0);
    core = true;
  } else {
    code = object->GetIntOr(a.index, 0);
    core = object->GetIntOr(a.core, 0) > 0;
  }
  if (IndexOf(code) >= 0 || (!core && !secondPass)) return;
  // The limit keeps positions within 0 to 255, which the indexers rely on when they write one as a
  // single byte or two hex digits. Past it, only a first-pass genre is reported; later ones are
  // dropped silently.
  if (countM < kDbMaxGenres) {
    ZelPutBe32(pChunkM + 8 + kDbGenreEntryBytes * countM, static_cast<uint32_t>(code));
    codesM.Store(code, countM + 1);
    countM++;
  } else if (!secondPass) {
    pLoggerM->Log(3, "Too many core genres: ignoring genre %ld fsid %ld\n", static_cast<long>(code),
                  static_cast<long>(object->GetFsId()));
  }
}

void DbGenreMapper::LoadGenreDirectory() {
  NmScanNoTrans scan(Pool(), "/Genre", nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    uint32_t fsid = scan.GetFsId();
    // Each genre is read in its own transaction, so one that fails is logged and the scan goes on.
    ZelStatus err = DbRetriedTransaction([&](TmTransaction*) {
      ref<DbObject> genre;
      ZelStatus e = DbDatabase::OpenPrimaryObject(Pool(), fsid, &genre);
      if (!e) AddGenre(genre.get(), false);
      return e;
    });
    if (err)
      pLoggerM->LogAtDefault("Error reading genre with fsid %ld: %s", static_cast<long>(fsid), ZelErrorName(err));
  }
  if (scan.Error()) pLoggerM->LogAtDefault("Error scanning /Genre: %s", ZelErrorName(scan.Error()));
}
