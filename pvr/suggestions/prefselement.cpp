/*
 * Keeps a viewer's preference element in step with the database object filed at its path. An Init
 * method sets viewer, kind and key, builds the path from them and loads what is filed there;
 * LoadByRef starts from an object reference instead. Both ways end in LoadFromObject, which turns
 * attributes into fields and rewrites older forms in the object as it reads. ApplyThumbs and
 * UpdateVector change the fields first, then reopen the object by path, or create it from those
 * same fields when it is missing. One of the loading calls must therefore come first, because a
 * store without a path writes nothing.
 */
#include "pvr/suggestions/prefselement.h"

#include <cstdio>
#include <vector>

#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "events/evtconnection.h"
#include "events/evtmaster.h"
#include "mfs/nmscan.h"
#include "pvr/suggestions/prefsevents.h"
#include "pvr/suggestions/prefskeys.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

constexpr uint16_t kPrefsElementType = 51;
// The word LoadFromObject puts in memory in place of a plain rating it drops.
constexpr uint32_t kNoRating = 0x10000000;

DbAttrId Attr(const char* name) { return DbAttrIdByName(kPrefsElementType, name); }

// The viewer name as the database makes it safe for a path component.
std::string SafeComponent(const std::string& text) {
  std::string s = text;
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    // The replacement works byte by byte: "a/b" becomes "a_b", and a letter of two UTF-8 bytes
    // becomes two underscores.
    if (u < 0x20 || u > 0x7E || c == '\\' || c == '/') c = '_';
  }
  return s;
}

std::string Prefix(const std::string& viewer, int32_t kind) { return PrefsDirectory(viewer, kind) + "/"; }

// The stores take these statuses as the cue to create the object; any other failure is handed back
// to their caller.
bool FMissing(ZelStatus s) { return s == errNmNameNotFound || s == errDbNotFound || s == 0x10009; }

void LogFailure(ZelStatus s, int line) {
  ZelLog(0, 3, "PrefsElement", "%s at %s line %d\n", ZelErrorName(s), "prefselement", line);
}

}  // namespace

std::string PrefsDirectory(const std::string& viewer, int32_t kind) {
  return "/Preference/" + SafeComponent(viewer) + "/" + std::to_string(kind);
}

void PrefsElement::InitForGenre(int32_t genre, const std::string& viewer) {
  viewerM = viewer;
  kindM = kPrefsGenre;
  intKeyM = genre;
  fIntKeyM = true;
  // Genre 5 of viewer "a" is filed at "/Preference/a/14/5".
  pathM = Prefix(viewer, kindM) + std::to_string(genre);
  LoadAtPath();
}

void PrefsElement::InitForProgram(DbObjId program, const std::string& title, const std::string& viewer) {
  viewerM = viewer;
  kindM = kPrefsProgram;
  intKeyM = static_cast<int32_t>(program.idFile);
  fIntKeyM = true;
  stringKeyM = NormalizeTitle(title);
  fStringKeyM = true;
  // The path holds only the title key, so programs of the same title share one element. The
  // integer key carries the program's object id, which FillObject needs to open the program, but a
  // loaded object replaces it with the stored one.
  pathM = Prefix(viewer, kindM) + TitleKey(stringKeyM);
  LoadAtPath();
}

void PrefsElement::InitForSeries(DbObjId series, bool hasServerId, const std::string& serverId,
                                 const std::string& title, const std::string& viewer) {
  // An id that is no safe path component would file the element elsewhere.
  if (!hasServerId || !FSafeServerIdComponent(serverId)) return;
  viewerM = viewer;
  kindM = kPrefsSeries;
  intKeyM = 1;
  fIntKeyM = true;
  stringKeyM = serverId;
  fStringKeyM = true;
  itemM = series;
  fItemM = true;
  // An element already filed under the server id wins, and the title is not tried at all. An empty
  // id would give a path that ends in the kind's directory, so it goes straight to the title.
  if (!serverId.empty()) {
    pathM = Prefix(viewer, kindM) + serverId;
    bool found = false;
    ZelStatus s = DbInTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> o;
      ZelStatus st = DbDatabase::OpenObject(ZelThread::CurrentPool(), pathM.c_str(), &o);
      if (st) return st;
      LoadFromObject(o.get());
      found = true;
      return kZelOk;
    });
    // Both are needed: found tells that the body reached its end, s that the transaction as a
    // whole succeeded.
    if (found && s == kZelOk) return;
  }
  // Older elements are filed by the title; refile them under the server id.
  std::string normalized = NormalizeTitle(title);
  pathM = Prefix(viewer, kindM) + TitleKey(normalized);
  // A copy, because LoadFromObject overwrites pathM when the object carries an index path.
  std::string byTitle = pathM;
  DbInTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> o;
    ZelStatus st = DbDatabase::OpenObject(ZelThread::CurrentPool(), byTitle.c_str(), &o);
    if (st) return st;
    // With integer key 1 set before the load, LoadFromObject sees form 3 and skips its conversion
    // of numeric keys.
    o->SetInt(Attr("IntKeyValue"), 1);
    o->SetStringUtf8(Attr("StringKeyValue"), serverId.c_str());
    LoadFromObject(o.get());
    return kZelOk;
  });
  // Later stores look under the server id whether or not a titled object turned up. The keys are
  // set again because the load may have replaced them.
  if (!serverId.empty()) pathM = Prefix(viewer, kindM) + serverId;
  intKeyM = 1;
  fIntKeyM = true;
  stringKeyM = serverId;
  fStringKeyM = true;
}

void PrefsElement::InitForPerson(const std::string& name, int32_t personId, const std::string& viewer,
                                 int32_t role) {
  viewerM = viewer;
  kindM = PrefsKindForRole(role);
  stringKeyM = PersonKey(name, personId);
  fStringKeyM = true;
  // The kind comes from the role, so a person of role 9 is filed under kind 19; the object id in
  // the key keeps persons with the same ten-character name key apart.
  pathM = Prefix(viewer, kindM) + stringKeyM;
  LoadAtPath();
}

ZelStatus FindOrCreatePerson(const std::string& name, int32_t role, uint32_t* personId) {
  *personId = 0;
  const uint16_t personType = DbTypeCodeByName("Person");
  const DbAttrId nameAttr = DbAttrIdByName(personType, "Name");
  const std::string dir = "/Person/" + std::to_string(role);
  const std::string prefix = NameKey(name);
  std::vector<uint32_t> candidates;
  ZelStatus s = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    // The body may run more than once, and ids from an earlier run would otherwise be listed
    // twice.
    candidates.clear();
    NmPrefixScan scan(ZelThread::CurrentPool(), dir.c_str(), prefix.c_str());
    for (; scan.FValid(); scan.Next()) candidates.push_back(scan.GetFsId());
    return kZelOk;
  });
  // The scan matches only the ten-character name key, which different names can share, so each
  // candidate is opened and its full name compared. One that does not open is passed over.
  for (uint32_t fsid : candidates) {
    bool same = false;
    DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> o;
      ZelStatus st = DbDatabase::OpenPrimaryObject(ZelThread::CurrentPool(), fsid, &o);
      if (st) return st;
      same = o->GetCount(nameAttr) > 0 && name == o->GetStringAt(nameAttr, 0);
      return kZelOk;
    });
    if (same) {
      *personId = fsid;
      return kZelOk;
    }
  }
  s = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> o;
    ZelStatus st = DbDatabase::CreateObject(ZelThread::CurrentPool(), personType, &o);
    if (st) return st;
    o->SetStringUtf8(nameAttr, name.c_str());
    o->AddInt(DbAttrIdByName(personType, "Role"), role);
    *personId = o->GetFsId();
    return kZelOk;
  });
  // The body may have set an id before the transaction failed, so it is cleared; callers never see
  // the id of a person that was not kept.
  if (s) {
    *personId = 0;
    LogFailure(s, __LINE__);
  }
  return s;
}

void PrefsElement::InitForPersonName(const std::string& name, const std::string& viewer, int32_t role) {
  uint32_t person = 0;
  if (FindOrCreatePerson(name, role, &person)) return;
  InitForPerson(name, static_cast<int32_t>(person), viewer, role);
}

// The status is dropped: when the object does not open, the fields stay as the Init method set
// them, and the next store opens the path again and decides there whether to create.
void PrefsElement::LoadAtPath() {
  DbInTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> o;
    ZelStatus st = DbDatabase::OpenObject(ZelThread::CurrentPool(), pathM.c_str(), &o);
    if (st) return st;
    LoadFromObject(o.get());
    return kZelOk;
  });
}

void PrefsElement::LoadFromObject(DbObject* o) {
  const DbAttrId viewer = Attr("Viewer"), type = Attr("Type"), thumbs = Attr("Thumbsness");
  const DbAttrId intKey = Attr("IntKeyValue"), strKey = Attr("StringKeyValue"), points = Attr("Points");
  const DbAttrId item = Attr("Item"), vector = Attr("Vector");
  viewerM = o->GetCount(viewer) > 0 ? o->GetStringAt(viewer, 0) : "";
  // Keys are cleared first so that one from the Init method does not survive when the object lacks
  // the attribute.
  intKeyM = 0;
  stringKeyM.clear();
  fIntKeyM = o->GetCount(intKey) > 0;
  fStringKeyM = o->GetCount(strKey) > 0;
  fItemM = o->GetCount(item) > 0;
  if (fIntKeyM) intKeyM = o->GetIntAt(intKey, 0);
  if (fStringKeyM) stringKeyM = o->GetStringAt(strKey, 0);
  if (fItemM) itemM = o->GetObjIdAt(item, 0);
  kindM = o->GetIntOr(type, 0);
  objectM = o->GetObjIdOf();
  // The path under which the database filed the object replaces a computed one. An element loaded
  // by reference gets its path only here, and without it could not store.
  if (o->GetCount(kDbAttrIndexPath) > 0) pathM = o->GetStringAt(kDbAttrIndexPath, 0);
  bool converted = false;
  if (o->GetCount(points) > 0) {
    countersM.Clear();
    // Old points become a single count at their level: 250 points give level 2, so index 5 gets 1
    // and the other six counters are 0. Removing Points makes this happen once; left in place, it
    // would reset the counters at every load.
    countersM.SetCount(PointsToLevel(o->GetIntAt(points, 0)) + 3, 1);
    o->RemoveAttribute(points);
    converted = true;
  }
  // An integer key of 4711 becomes the string key "4711" with integer key 1. That is form 3, so
  // the next load leaves it alone.
  if (kindM == kPrefsSeries && GetSeriesKeyForm(fIntKeyM, intKeyM) == 2) {
    stringKeyM = std::to_string(intKeyM);
    fStringKeyM = true;
    intKeyM = 1;
    fIntKeyM = true;
    o->SetInt(intKey, 1);
    o->SetStringUtf8(strKey, stringKeyM.c_str());
  }
  if (o->GetCount(thumbs) > 0) {
    thumbsM = DbThumbsRating(static_cast<uint32_t>(o->GetIntAt(thumbs, 0)));
    if (kindM == kPrefsSeries || kindM == kPrefsProgram) {
      // Only the copy in memory is normalized; the object keeps its word until a new rating is
      // stored.
      thumbsM.Normalize();
    } else if (thumbsM.FPlain()) {
      // For the other kinds a plain rating does not count as a verdict: it is dropped in memory
      // and in the object alike.
      thumbsM = DbThumbsRating(kNoRating);
      o->RemoveAttribute(thumbs);
    }
  }
  if (!converted) {
    // Never more than seven counters, whatever the object holds.
    int32_t n = o->GetCount(vector);
    for (int32_t i = 0; i < n && i < ThumbsVector::kLevels; i++)
      countersM.SetCount(i, static_cast<uint8_t>(o->GetIntAt(vector, i)));
  } else {
    // AddInt appends, so the old values have to go first or the list would grow past seven.
    o->RemoveAttribute(vector);
    for (int i = 0; i < ThumbsVector::kLevels; i++) o->AddInt(vector, countersM.Count(i));
  }
}

ZelStatus PrefsElement::FindItemByKind(ref<DbObject>* out) {
  ZelMempool* pool = ZelThread::CurrentPool();
  switch (kindM) {
    case kPrefsSeries: {
      // Form 1 looks under the title, form 2 under the number, such as "/Server/4711", and form 3
      // under the server id. When the string key that forms 1 and 3 need is absent, the path stays
      // empty and the answer is errDbNotFound.
      int32_t form = GetSeriesKeyForm(fIntKeyM, intKeyM);
      std::string path;
      if (form == 1 && fStringKeyM) path = "/SeriesTitle/" + stringKeyM;
      if (form == 2) path = "/Server/" + std::to_string(intKeyM);
      // The server id comes from the guide: only a plain component.
      if (form == 3 && fStringKeyM && !stringKeyM.empty() && FSafeServerIdComponent(stringKeyM))
        path = "/Server/" + stringKeyM;
      return path.empty() ? errDbNotFound : DbDatabase::OpenObject(pool, path.c_str(), out);
    }
    case kPrefsProgram:
      // For programs and persons the integer key is the object id itself, and 0 means none is
      // known.
      if (intKeyM == 0) return errDbNotFound;
      return DbDatabase::OpenPrimaryObject(pool, static_cast<uint32_t>(intKeyM), out);
    case kPrefsActor:
    case kPrefsDirector:
    case kPrefsWriter:
    case kPrefsHost:
      if (intKeyM == 0) return errDbNotFound;
      return DbDatabase::OpenPrimaryObject(pool, static_cast<uint32_t>(intKeyM), out);
    default:
      return errDbNotFound;
  }
}

ZelStatus PrefsElement::FillObject(DbObject* o) {
  const DbAttrId vector = Attr("Vector");
  o->SetInt(Attr("Type"), kindM);
  // Written even when no integer key was set. The 0 then reads back as a key that is present,
  // which is why GetSeriesKeyForm treats 0 like a missing one.
  o->SetInt(Attr("IntKeyValue"), intKeyM);
  o->SetStringUtf8(Attr("Viewer"), viewerM.c_str());
  o->SetInt(Attr("Thumbsness"), static_cast<int32_t>(thumbsM.Word()));
  // These calls append, so the object must be newly created, with no counters yet.
  for (int i = 0; i < ThumbsVector::kLevels; i++) o->AddInt(vector, countersM.Count(i));
  if (fStringKeyM) o->SetStringUtf8(Attr("StringKeyValue"), stringKeyM.c_str());
  ref<DbObject> target;
  // A known reference goes before the search by kind; only when both of its halves are 0 is the
  // item looked up from the keys.
  if (itemM.idFile != 0 || itemM.idSubobject != 0) {
    ZelStatus s = DbDatabase::OpenObjectByObjId(ZelThread::CurrentPool(), itemM, &target);
    if (s) {
      LogFailure(s, __LINE__);
      // An item that does not open costs only the Item attribute; the element is still created, so
      // the rating is kept.
      return kZelOk;
    }
  } else {
    ZelStatus s = FindItemByKind(&target);
    // A program element is about its program: without it there is no element.
    if (s && kindM == kPrefsProgram) return s;
    if (s) return kZelOk;
  }
  o->SetObject(Attr("Item"), target.get());
  return kZelOk;
}

ZelStatus PrefsElement::CreateObjectNoRetry(DbObjId* out) {
  ref<DbObject> o;
  ZelStatus s = DbDatabase::CreateObject(ZelThread::CurrentPool(), kPrefsElementType, &o);
  if (s == kZelOk) s = FillObject(o.get());
  if (s) {
    // The caller's transaction aborts with the status: nothing half-made stays.
    LogFailure(s, __LINE__);
    return s;
  }
  *out = o->GetObjIdOf();
  return kZelOk;
}

ZelStatus PrefsElement::ApplyThumbs(DbThumbsRating rating) {
  if (rating.FKind0() || rating.Word() == thumbsM.Word() || pathM.empty()) return kZelOk;
  DbThumbsRating previous = thumbsM;
  // Set before the transaction because CreateObjectNoRetry writes thumbsM into a new object; the
  // old value is held back for the event.
  thumbsM = rating;
  // Such a genre keeps its rating in this element alone: nothing is stored and no event is posted.
  if (kindM == kPrefsGenre && intKeyM >= kMemoryOnlyGenre) return kZelOk;
  ZelStatus status = DbInTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> o;
    ZelStatus s = DbDatabase::OpenObject(ZelThread::CurrentPool(), pathM.c_str(), &o);
    if (FMissing(s)) return CreateObjectNoRetry(&objectM);
    if (s) return s;
    objectM = o->GetObjIdOf();
    // An explicit level 0 withdraws the verdict: the object is marked gone.
    if (rating.FKind3() && rating.GetLevel() == 0) {
      o->SetBit(kDbAttrBits, 0, true);
    } else {
      o->SetInt(Attr("Thumbsness"), static_cast<int32_t>(rating.Word()));
    }
    return kZelOk;
  });
  // A rating that did not reach the database teaches nothing: a retried
  // store would count it twice.
  if (status == kZelOk) PostThumbsEvent(previous);
  return status;
}

// Takes the new rating from thumbsM and the object from objectM, so it has to run after the store
// has set both.
void PrefsElement::PostThumbsEvent(DbThumbsRating previous) {
  ref<EvtMasterPipeElem> master = EvtGetMasterPipeElem();
  ref<EvtPipeControl> graph = EvtGetPipeGraph();
  if (!master || !graph) return;
  PrefsThumbsPost post;
  post.kind = kindM;
  post.element = objectM;
  post.showing = showingM;
  post.intKey = intKeyM;
  post.viewer = viewerM;
  post.previous = previous;
  post.rating = thumbsM;
  EvtEvent e;
  if (MakePrefsThumbsEvent(post, &e)) EvtPipeGraph::Send(graph.get(), master.get(), e);
}

ZelStatus PrefsElement::LoadByRef(DbObjId reference) {
  ZelStatus s = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> o;
    ZelStatus st = DbDatabase::OpenObjectByObjId(ZelThread::CurrentPool(), reference, &o);
    if (st) return st;
    // The attribute ids used for loading belong to this type, so an object of another type is
    // answered as not found.
    if (o->GetType() != kPrefsElementType) return errDbNotFound;
    LoadFromObject(o.get());
    return kZelOk;
  });
  if (s && s != errDbNotFound) LogFailure(s, __LINE__);
  return s;
}

std::unique_ptr<PrefsElement> PrefsElement::CreateFromRef(DbObjId reference) {
  std::unique_ptr<PrefsElement> e(new PrefsElement);
  if (e->LoadByRef(reference)) return nullptr;
  return e;
}

ZelStatus PrefsElement::UpdateVector(int32_t oldLevel, int32_t newLevel) {
  // An old level of 4 means there was no earlier rating: UpdateVector(4, 2) adds a count and takes
  // none away.
  if (oldLevel >= -3 && oldLevel <= 3) countersM.Decrement(oldLevel);
  countersM.Increment(newLevel);
  // The counters have already changed in memory, so an element without a path and a memory-only
  // genre still learn.
  if (pathM.empty()) return kZelOk;
  if (kindM == kPrefsGenre && intKeyM >= kMemoryOnlyGenre) return kZelOk;
  return DbInTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> o;
    ZelStatus s = DbDatabase::OpenObject(ZelThread::CurrentPool(), pathM.c_str(), &o);
    // A new object gets the updated counters through FillObject, so nothing more is written here.
    if (FMissing(s)) return CreateObjectNoRetry(&objectM);
    if (s) return s;
    objectM = o->GetObjIdOf();
    const DbAttrId vector = Attr("Vector");
    o->RemoveAttribute(vector);
    for (int i = 0; i < ThumbsVector::kLevels; i++) o->AddInt(vector, countersM.Count(i));
    return kZelOk;
  });
}

DbThumbsRating PrefsElement::GetVectorThumbs() const {
  DbThumbsRating r;
  int level = 0;
  // With an integer key above 512 the level stays 0 whatever the counters hold. Otherwise the
  // index of the largest counter less 3 is the level, index 5 giving 2, and a negative index
  // leaves 0.
  if (intKeyM <= 512) {
    uint8_t value = 0;
    int index = countersM.Largest(&value);
    if (index >= 0) level = index - 3;
  }
  r.Set(level, 1, 0);
  return r;
}
