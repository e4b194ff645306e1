#pragma once
// The process's genre mapper: programs carry numeric genre codes; screens,
// the suggestion engine and the scheduler ask the mapper for a genre object
// by code (or the list of top-level genres) and the genre for its name and
// sub-genres. KeluGenreMapper reads "/Genre/%ld" and "/DataSet/GenreVersion";
// the satellite guide has a mapper of its own behind the same interface.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ZelMempool;
class ZelString;

// The top-level codes used when the database gives none ("1 2 3").
constexpr uint32_t kRmTopGenreCodes = 0x160011;
// Genre names: 0xA0010 + code up to 999, else 0xB0000 + code - 983.
constexpr uint32_t kRmGenreNameLow = 0xA0010;
constexpr uint32_t kRmGenreNameHigh = 0xB0000;
// The genre resource of a code.
uint32_t GenreNameResourceId(int32_t code);

class UniversalGenre : public ZelCore {
 public:
  UniversalGenre() : ZelCore(kOwnerRecorder) {}
  // The display name, in a retried job of its own.
  virtual void GetName(ref<ZelString>* out) = 0;
  // The same inside the caller's job; a transient status asks for a retry.
  virtual ZelStatus GetNameNoRetry(ref<ZelString>* out) = 0;
  virtual int32_t GetCode() = 0;
  // Loads the sub-genre codes once (own retried job / the caller's job);
  // a failure leaves none loaded so a later call tries again.
  virtual ZelStatus LoadChildren() { return kZelOk; }
  virtual ZelStatus LoadChildrenNoRetry() { return kZelOk; }
  virtual int32_t GetChildCount() = 0;
  // REQUIRES: 0 <= index < GetChildCount() (the array asserts).
  virtual int32_t GetChildCode(int32_t index) = 0;
  virtual int32_t FIsValid() = 0;
  virtual int32_t FIsBrowsable() { return 1; }
  virtual int32_t FIsDescriptive() { return 1; }
  virtual int32_t FIsSpecial() { return 0; }
};

class GenreMapper : public ZelCore {
 public:
  GenreMapper() : ZelCore(kOwnerRecorder) {}
  // The mapper registered in PVRGlobals; none stops the process ("Get").
  static void Get(ref<GenreMapper>* out);
  // A new genre whose children are the top-level genres.
  virtual void GetTopGenres(ref<UniversalGenre>* out) = 0;
  // The genre for a code, or null.
  virtual void GetGenre(ref<UniversalGenre>* out, int32_t code) = 0;
  virtual ZelStatus CreateGenre(int32_t code, ref<UniversalGenre>* out) = 0;
  // The code of one of three fixed roles (0, 1, 2); -1 for any other index.
  virtual int32_t GetSpecialGenreCode(int32_t index) = 0;
};

class KeluGenreMapper : public GenreMapper {
 public:
  // REQUIRES: made by operator new (size, pool).
  KeluGenreMapper() = default;
  void GetTopGenres(ref<UniversalGenre>* out) override;
  void GetGenre(ref<UniversalGenre>* out, int32_t code) override;
  ZelStatus CreateGenre(int32_t code, ref<UniversalGenre>* out) override;
  int32_t GetSpecialGenreCode(int32_t index) override;
};

// A genre of "/Genre/%ld": nothing is read until its name or children are
// asked for, and neither is refreshed afterwards.
class KeluGenre : public UniversalGenre {
 public:
  // REQUIRES: made by operator new (size, pool).
  explicit KeluGenre(int32_t code);
  ~KeluGenre() override;
  void GetName(ref<ZelString>* out) override;
  ZelStatus GetNameNoRetry(ref<ZelString>* out) override;
  int32_t GetCode() override { return codeM; }
  ZelStatus LoadChildren() override;
  ZelStatus LoadChildrenNoRetry() override;
  int32_t GetChildCount() override { return childrenM.Count(); }
  int32_t GetChildCode(int32_t index) override { return static_cast<int32_t>(childrenM.Get(index)); }
  int32_t FIsValid() override { return 1; }
  int32_t FIsSpecial() override { return GetCode() == 1006; }

  // Fields in order.
  int32_t loadedM;
  ref<ZelString> resourceNameM;
  ref<ZelString> databaseNameM;
  int32_t codeM;
  ZelArray childrenM;
};

// The top-level genres: the "Data" list of "/DataSet/GenreVersion", else the
// codes of resource 0x160011.
class KeluTopGenres : public UniversalGenre {
 public:
  // REQUIRES: made by operator new (size, pool).
  KeluTopGenres();
  ~KeluTopGenres() override;
  void GetName(ref<ZelString>* out) override { *out = nullptr; }
  ZelStatus GetNameNoRetry(ref<ZelString>* out) override {
    *out = nullptr;
    return kZelOk;
  }
  int32_t GetCode() override { return 0; }
  ZelStatus LoadChildren() override;
  ZelStatus LoadChildrenNoRetry() override;
  int32_t GetChildCount() override { return codesM.Count(); }
  int32_t GetChildCode(int32_t index) override { return static_cast<int32_t>(codesM.Get(index)); }
  int32_t FIsValid() override { return 1; }

  // Fields in order.
  int32_t loadedM;
  ref<ZelString> nameM;
  ZelArray codesM;

 private:
  ZelStatus UseFallbackCodes();
};
