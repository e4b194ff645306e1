#pragma once
// The satellite box's genre mapper: genres are the labels of the guide's
// category tree ("/ApgBoot", its root category system, their labels and
// sub-systems), read breadth-first into a table by label Index. A task of
// the cache manager rebuilds the table whenever a boot object or category
// system changes; the new table and names are swapped in under a lock, so
// readers never see half of one.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "pvr/recorder/genremapper.h"
#include "runtime/hash.h"
#include "runtime/zelarray.h"
#include "runtime/zelsema.h"
#include "runtime/zeltask.h"

class ApgGenreMapper;
class DbApgCategoryLabel;
class DbApgCategorySystem;

constexpr int32_t kMaxApgGenres = 1024;
constexpr int32_t kApgGenreNameBytes = 8704;
constexpr int32_t kApgGenreRefreshMs = 5000;
// The pseudo-fsids the database breaks on a change of an ApgBoot (76) or
// ApgCategorySystem (77) object.
constexpr uint32_t kApgBootWatchKey = static_cast<uint32_t>(-76);
constexpr uint32_t kApgCategoryWatchKey = static_cast<uint32_t>(-77);

class ApgGenreData : public ZelCore {
 public:
  static constexpr uint16_t kCoreFlag = 0x8000;
  ApgGenreData(uint16_t code, uint16_t flags, const DbObjId& label)
      : ZelCore(kOwnerExecutive), codeM(code), flagsM(flags), labelM(label) {}
  uint16_t NameOffset() const { return flagsM & 0x7fff; }

  uint16_t codeM;
  uint16_t flagsM;  // bit 15 core; bits 0..14 the name's offset
  DbObjId labelM;
};

class GenreTableWrapper : public ZelCore {
 public:
  static constexpr int32_t kBuckets = 512;
  // REQUIRES: made by operator new (size, pool).
  GenreTableWrapper();
  ~GenreTableWrapper() override;
  // The entry of code (a new reference), or null.
  ref<ApgGenreData> Find(uint32_t code);
  void Add(ApgGenreData* entry);
  int32_t Count() const { return tableM.Count(); }
  void Empty() { tableM.RemoveAll(); }

  ZelHashIntToCore<ApgGenreData> tableM;
};

class ApgGenre : public UniversalGenre {
 public:
  // entry null: the top genre (code 0, its sub-genres the root system's).
  // REQUIRES: made by operator new (size, pool).
  ApgGenre(const ApgGenreData* entry, const char* name);
  ~ApgGenre() override;
  void GetName(ref<ZelString>* out) override { *out = nameM; }
  ZelStatus GetNameNoRetry(ref<ZelString>* out) override {
    *out = nameM;
    return kZelOk;
  }
  ZelStatus CopyName(ref<ZelString>* out) {
    *out = nameM;
    return kZelOk;
  }
  int32_t GetCode() override { return dataM->codeM; }
  ZelStatus LoadChildren() override;
  ZelStatus LoadChildrenNoRetry() override;
  int32_t GetChildCount() override { return childrenM.Count(); }
  int32_t GetChildCode(int32_t index) override { return static_cast<int32_t>(childrenM.Get(index)); }
  int32_t FIsValid() override { return 1; }
  int32_t FIsSpecial() override { return FSpecialGroup(); }
  int32_t FCore() const { return (dataM->flagsM & ApgGenreData::kCoreFlag) ? 1 : 0; }
  // 0 for the specific codes (104..115, 121..125, 133..142, 147..162, 167, 287).
  int32_t FGeneral() const;
  // General genres are left out of a program's list, but for 32..41.
  int32_t FOmitFromList() const;
  int32_t FSpecialGroup() const { return dataM->codeM >= 1 && dataM->codeM <= 4 ? 1 : 0; }

  // Fields in order.
  ref<ApgGenreData> dataM;
  ref<ZelString> nameM;
  int32_t fLoadedM;
  ZelArray childrenM;
};

class ApgGenreMapperTask : public ZelTask {
 public:
  explicit ApgGenreMapperTask(ApgGenreMapper* mapper) : ZelTask(0, 0), pMapperM(mapper) {}
  // Update, then again in five seconds; ends once the mapper is gone.
  int32_t Run() override;

  ApgGenreMapper* pMapperM;  // not counted: cleared by the mapper's destructor
};

class ApgGenreMapper : public GenreMapper {
 public:
  // Builds and registers the mapper (PVRGlobals keeps the one lasting
  // reference), updating at once with updateNow.
  static void Create(ZelMempool* pool, int32_t updateNow);
  static void Shutdown();

  // REQUIRES: made by operator new (size, pool). Wakes its task on the
  // cache manager's task manager (logged when there is none).
  ApgGenreMapper();
  ~ApgGenreMapper() override;

  void GetTopGenres(ref<UniversalGenre>* out) override;
  void GetGenre(ref<UniversalGenre>* out, int32_t code) override;
  // errDbNotFound until the first build; 0 with a null genre for a code
  // the table lacks.
  ZelStatus CreateGenre(int32_t code, ref<UniversalGenre>* out) override;
  // 0 -> 5, 1 -> 1, 2 -> 1, any other -1.
  int32_t GetSpecialGenreCode(int32_t index) override;

  // Rebuilds when a watched object type changed (or nothing is watched
  // yet); a failure drops the watches so the next run tries again.
  ZelStatus Update();
  // The breadth-first walk into a new table. REQUIRES: a job.
  ZelStatus Rebuild();
  int32_t GetGeneration();
  int32_t GetCount();

  // Fields in order, after the base's.
  ref<ZelLockUnshared> pLockM;
  ref<GenreTableWrapper> pTableM;
  ref<ApgGenreMapperTask> pTaskM;
  char* pNamesM;
  int32_t nNamesSizeM;
  uint32_t watchOwnerM;
  int32_t nGenerationM;

 private:
  // REQUIRES (both): the table and buffer being built, not yet installed.
  void AddLabel(DbApgCategoryLabel* label, GenreTableWrapper* table, char* names, int32_t* used);
  void AddGenre(uint32_t code, const char* name, const DbObjId& label, int32_t core, GenreTableWrapper* table,
                char* names, int32_t* used);
  ZelStatus Walk(DbApgCategorySystem* root, GenreTableWrapper* table, char* names, int32_t* used);
  void DropWatches();
};

// The recorder's start-up hook: the satellite mapper on a box that uses the
// satellite guide, the standalone one otherwise.
void CreateGenreMapper(ZelMempool* pool, int32_t updateNow);
void InstallGenreMapperHooks();
