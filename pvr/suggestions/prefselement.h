#pragma once
// One viewer's verdict on one series, program, genre or person, and the
// database object under "/Preference/<viewer>/<kind>/..." that keeps it.
// The element computes the path the database files its object under, loads
// the object when it exists (converting older forms once), and creates it
// on its first store.
#include <cstdint>
#include <memory>
#include <string>

#include "db/core/dbobjid.h"
#include "db/core/dbthumbsrating.h"
#include "pvr/suggestions/thumbsvector.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbObject;

// "/Preference/<viewer>/<kind>", the viewer made safe as a component.
std::string PrefsDirectory(const std::string& viewer, int32_t kind);

// The Person of exactly that Name under "/Person/<role>", or a new one with
// the role in its Role list. *personId is its object id.
ZelStatus FindOrCreatePerson(const std::string& name, int32_t role, uint32_t* personId);

class PrefsElement {
 public:
  // Genre numbers from here on live in memory only.
  static constexpr int32_t kMemoryOnlyGenre = 1000;

  void InitForGenre(int32_t genre, const std::string& viewer);
  // title is the program's Title; the caller substitutes the texts used
  // for marked or untitled programs.
  void InitForProgram(DbObjId program, const std::string& title, const std::string& viewer);
  // A series without a server id, or one whose id cannot be a path
  // component, stays without a path: every store is a no-op.
  void InitForSeries(DbObjId series, bool hasServerId, const std::string& serverId, const std::string& title,
                     const std::string& viewer);
  void InitForPerson(const std::string& name, int32_t personId, const std::string& viewer, int32_t role);
  // The person of that exact name filed under the role, made when missing;
  // a failure is logged and leaves the element without a path.
  void InitForPersonName(const std::string& name, const std::string& viewer, int32_t role);

  // The program element of a showing: its rating events name the showing.
  // REQUIRES: InitForProgram with the showing's program first.
  void SetShowing(DbObjId showing) { showingM = showing; }
  DbObjId Showing() const { return showingM; }

  // Opens the object by reference in a retried transaction and loads it;
  // a failure other than errDbNotFound is logged. Answers the status.
  ZelStatus LoadByRef(DbObjId reference);
  // A new element loaded from the object; null when it does not load.
  static std::unique_ptr<PrefsElement> CreateFromRef(DbObjId reference);

  // Reads every attribute, converting Points, numeric series keys and plain
  // levels in the object (saved when the caller's transaction commits).
  void LoadFromObject(DbObject* o);
  // Stores a new rating; nothing for kind 0, an equal rating or no path.
  // A stored rating is announced along the master pipe element's graph
  // (23/6, or 35/0 and 35/1 for programs) when the process has one.
  ZelStatus ApplyThumbs(DbThumbsRating rating);
  // Moves one count from oldLevel (4: none) to newLevel and stores the
  // counters. REQUIRES: newLevel in -3..3.
  ZelStatus UpdateVector(int32_t oldLevel, int32_t newLevel);
  // Creates the object of an element that was not found, in the caller's
  // transaction.
  ZelStatus CreateObjectNoRetry(DbObjId* out);

  // A predicted rating at the level of the largest counter.
  DbThumbsRating GetVectorThumbs() const;

  const std::string& Path() const { return pathM; }
  const std::string& Viewer() const { return viewerM; }
  int32_t Kind() const { return kindM; }
  int32_t IntKey(bool* set) const {
    *set = fIntKeyM;
    return intKeyM;
  }
  const std::string& StringKey(bool* set) const {
    *set = fStringKeyM;
    return stringKeyM;
  }
  DbThumbsRating Thumbs() const { return thumbsM; }
  const ThumbsVector& Counters() const { return countersM; }
  DbObjId Item() const { return itemM; }
  // Set by Apply/UpdateVector once the object is known.
  DbObjId ObjectRef() const { return objectM; }

 private:
  // Fails only for a program element whose program does not open.
  ZelStatus FillObject(DbObject* o);
  // The object Item refers to when the element keeps no reference.
  ZelStatus FindItemByKind(ref<DbObject>* out);
  void PostThumbsEvent(DbThumbsRating previous);
  // Opens pathM in a retried transaction and loads the object when found.
  void LoadAtPath();

  std::string pathM;  // empty: not initialised
  std::string viewerM;
  int32_t kindM = 0;
  int32_t intKeyM = 0;
  std::string stringKeyM;
  bool fIntKeyM = false;
  bool fStringKeyM = false;
  bool fItemM = false;
  DbThumbsRating thumbsM;
  ThumbsVector countersM;
  DbObjId itemM{0, 0};
  DbObjId objectM{0, 0};
  DbObjId showingM{0, 0};
};
