#pragma once
// DbSliceLoader: the slice loader that builds objects. Every loaded object
// carries a server id and is found again through "/Server/%s" (or among the
// objects this transaction completed). A new version is built as the file's
// secondary object and swapped in as the primary when it is complete and
// every object it depends on is present; a new object starts as a
// PlaceHolder primary carrying only its ServerId, so references made before
// it arrives stay valid. Copies still waiting for their dependencies are
// completed by ProcessWaiting.
//
// Attribute numbers, kinds and sizes come from downloaded data: each is
// checked against the record's type before it is written, and a bad one
// answers errDbBadSlice for the packet.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/core/dbloader.h"
#include "db/core/dbobject.h"
#include "mfs/tmtrans.h"
#include "runtime/zelarray.h"

class NmActive;
class ZelString;

class DbSliceLoader : public DbLoader {
 public:
  // At most this many dependencies are resolved in one transaction.
  static constexpr int32_t kWaitingRemovalsPerTransaction = 10;

  // status is set to 0. REQUIRES: made by operator new (size, pool) with the
  // database's pool, and the thread's database initialised.
  DbSliceLoader(int32_t mode, ZelStatus* status);
  ~DbSliceLoader() override;

  // Completes the waiting copies under "/Database/Waiting%d" whose targets
  // have arrived, pass after pass while a pass swapped one in. Errors of
  // single objects are logged and passed; answers the scan's error or 0.
  // REQUIRES: no current transaction.
  ZelStatus ProcessWaiting();
  // One waiting copy of the file, in transactions of its own; *progress says
  // it was swapped in (its superseded copy is deleted after the commit).
  ZelStatus ProcessOneWaitingGeneric(uint32_t fsid, int32_t* progress);

  // Server ids resolved through the "/Server" names in this loader's runs
  // (its map answers the others), for the status line and tests.
  int32_t nNameLookupsM = 0;

  // The object-building operations the generic reader calls.
  ZelStatus EndGeneric(int32_t* done) override;
  ZelStatus BeginMainObj(const ZelString* serverId, int32_t version, int32_t type, int32_t* skip) override;
  ZelStatus BeginSubObj(int32_t subId, int32_t type) override;
  ZelStatus EndSubObj(int32_t subId, int32_t type, ZelStatus status) override;
  ZelStatus EndAttr(uint32_t attr, int32_t kind, ZelStatus status) override;
  ZelStatus AttrInt(uint32_t attr, int32_t value) override;
  ZelStatus AttrString(uint32_t attr, ZelString* value) override;
  ZelStatus AttrObj(uint32_t attr, const char* serverId, int32_t type) override;
  ZelStatus AttrSubObj(uint32_t attr, int32_t subId, int32_t type) override;
  ZelStatus BeginAttrDataFile(uint32_t attr, int32_t size) override;
  ZelStatus AttrDataFileChunk(uint32_t attr, const uint8_t* bytes, int32_t length, int32_t offset) override;
  ZelStatus EndDataFile(uint32_t attr, ZelStatus status) override;
  ZelStatus BeginAttrStreamFile(uint32_t attr, int32_t nRec, int32_t sRec) override;
  ZelStatus AttrStreamFileChunk(uint32_t attr, const uint8_t* bytes, int32_t length, int32_t record) override;
  ZelStatus EndStreamFile(uint32_t attr, ZelStatus status) override;

 protected:
  void ResetTransactionState() override;
  void ResetPacketState() override;
  ZelStatus DeleteSecondary(uint32_t fsid) override;
  void TransactionEnded(ZelStatus status) override;
  void RunEnded() override;
  uint32_t OwnWatchOwner() const override { return watchOwnerM; }

 private:
  // A server id's file and the type of its primary; kTypeUnknown when only
  // opening the primary tells (a PlaceHolder may be completed in place).
  static constexpr uint32_t kTypeUnknown = 0x10000;
  // An entry of a name read from the directory, whose id was not looked up.
  static constexpr uint32_t kNameOnly = 0x20000;
  struct Known {
    uint32_t fsid;
    uint32_t type;
  };
  struct IdHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using KnownMap = std::unordered_map<std::string, Known, IdHash, std::equal_to<>>;
  // The run map's entries of the ids referred to last, by a hash of the
  // text: a day's Showings name the same station and a few programs again
  // and again, and the map's nodes lie all over the heap. Each entry is
  // the map's own for its id (rewritten or dropped with it).
  struct Recent {
    static constexpr uint32_t kSlots = 64;
    static constexpr uint32_t kIdBytes = 24;  // longer ids go to the map alone
    struct Slot {
      char id[kIdBytes];  // NUL-terminated; empty when free
      Known known;
    };
    Slot slots[kSlots] = {};
    static uint32_t SlotOf(std::string_view id);
    const Known* Find(std::string_view id) const;
    void Put(std::string_view id, Known known);
    void Forget(std::string_view id);
    void Clear();
  };

  // Fills the status fields of the object of the server id.
  ZelStatus GetObjStatus(const char* serverId);
  // The primary of the server id's file: this transaction's completed
  // objects and placeholders first, then the run's map, then the name;
  // errDbNotFound.
  ZelStatus LookupByServerId(const char* serverId, ref<DbObject>* out);
  // The same without opening a primary whose type the map knows: *out is
  // set only when the name was looked up.
  ZelStatus ResolveServerId(const char* serverId, Known* known, ref<DbObject>* out);
  // Whether the map holds for this transaction: the "/Server" directory is
  // held by it and the watch on the directory stands (taken afresh, with an
  // empty map, when it broke). errDbNotFound-free errors of the directory
  // are answered.
  ZelStatus MapUsable(bool* usable);
  // Notes what this transaction made or completed under the server id.
  void NoteMade(const char* serverId, uint32_t fsid, uint32_t type);
  // Notes a "/Server" name (the part after "/Server/") a ServerId value
  // this transaction writes gets at its commit.
  void NoteName(const char* serverId);
  // The "/Server" names of a directory of one page, read once as its watch
  // is taken: the names then known whole. REQUIRES: dir held by the
  // current transaction.
  void ReadNames(NmActive* dir);
  // An id the names answer for: its name is its own text and short.
  static bool FPlainId(std::string_view id);
  void DropMap();
  // A PlaceHolder primary carrying the server id, kept in PlaceHolders.
  // REQUIRES: LookupByServerId answered errDbNotFound for the id.
  ZelStatus CreatePlaceHolder(const char* serverId, ref<DbObject>* out);
  // The subobject the packet made under sub id, or none with status 0.
  ZelStatus LookupSubobject(int32_t subId, ref<DbObject>* out);
  ZelStatus CreateMainCopy(const ZelString* serverId, int32_t version, int32_t type);
  // The object values are added to: the main copy or the current subobject.
  DbObject* Current() const;
  // Whether a value of the kind and size may be added to the current object
  // under attr: errDbBadSlice (logged) when not.
  ZelStatus CheckAttr(uint32_t attr, int32_t kind, uint32_t size);
  ZelStatus ProcessOneWaitingInTr(uint32_t fsid, int32_t* swapped, int32_t* more);
  ZelStatus WaitingPass(int32_t* progress);

  ZelCoreArray placeHoldersM;
  ZelCoreArray loadedM;
  // The run's map of server ids, filled as objects are found by name and
  // as this loader's commits make them; it holds while the watch on the
  // "/Server" directory stands (another process's change to a name there
  // breaks it; the loader's own commits leave it). This transaction's own
  // objects wait apart until it commits, so an abort leaves none behind.
  KnownMap knownM;
  KnownMap pendingM;
  // While fNamesWholeM, the map holds an entry (kNameOnly where no more is
  // known) for every "/Server" name there is, and perhaps a few gone since:
  // the names were read when the watch was taken on a directory of one
  // page, then joined by those this loader's commits made. A plain id
  // without an entry has no name, and is not looked up. Goes with the map.
  bool fNamesWholeM = false;
  std::vector<std::string> pendingNamesM;  // this transaction's, until it commits
  TranId pendingNamesTidM{0, 0};
  Recent recentM;
  uint32_t watchOwnerM = 0;
  uint32_t watchDirM = 0;  // the directory watched, 0 when none
  TranId pendingTidM{0, 0};
  TranId checkedTidM{0, 0};
  bool mapUsableM = false;
  // This transaction links or unlinks a "/Server" name the map cannot
  // follow (a Path value there): the map goes at its end.
  bool fOwnNamesChangedM = false;
  ZelArray subMapM;  // pairs: server sub id, local subobject number
  // The handles of the subobjects this transaction made, by map entry (null
  // for one made in an earlier batch): its records open them again
  // without a search of the file. Dropped before every commit.
  ZelCoreArray subHandlesM;
  ref<DbObject> pCurMainObjectM;
  ref<DbObject> pCurSubObjectM;
  int32_t fCreatedM;
  ref<ZelString> pServerIdM;
  int32_t fHasVersionM, nVersionM, tyCurrentM;
  int32_t fSecExistsM, tySecM;
  int32_t fSecWaitingM, nSecVersionM;
  uint32_t fsidFileM;
  int32_t fStreamOpenM;
};
