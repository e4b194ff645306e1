/*
 * A program source whose showings come from a stored theme, together with the iterator that walks
 * them. The pass holds only the theme's id and fetches the object when a search or a save needs
 * it. The iterator gathers its showings on construction, so it walks a fixed list and a new search
 * needs a new iterator.
 */
#pragma once
// Standing searches turned into recordings (source types 3 and 10).
#include <cstdint>

#include "pvr/scheduler/programsource.h"

class TvThemePass : public TvProgramSource {
 public:
  class Iterator : public TvProgramSource::Iterator {
   public:
    // Runs the search from the window start; at most kMaxShowings kept.
    Iterator(TvThemePass* source, const ZelTime& windowStart, int32_t includeRunning);
    ZelStatus GetCandidate(ref<DbRecordingListItem>* out) override;

   protected:
    // Also called from the constructor, where C++ runs this class's version even if a derived
    // class overrides it.
    void Position() override;

   private:
    // Taken from the source at construction; GetCandidate uses it to choose between suggestion and
    // ordinary field values.
    uint8_t nSourceTypeM;
  };
  static constexpr int32_t kMaxShowings = 100;

  explicit TvThemePass(uint8_t sourceType = kSourceThemePass);
  ~TvThemePass() override;

  ZelStatus SaveToObject(DbEpisodia* object) override;
  // 0x30020 without a Theme.
  ZelStatus InitFromObject(DbEpisodia* object) override;
  ZelStatus CreateIterator(const ZelTime& windowStart, int32_t includeRunning,
                           ref<TvProgramSource::Iterator>* out) override;
  ZelStatus FIncludesShowing(DbShowing* showing, int32_t* out) override;
  ZelStatus GetPolicyNoRetry(ref<TvProgramSourcePolicy>* out) override;
  ZelStatus Describe(ref<ZelString>* out) override;

  DbObjId GetTheme() const { return idThemeM; }

  static void Create(ZelMempool* pool, int32_t quality, int32_t priority, int32_t keepTime, int32_t maxRecordings,
                     const DbObjId& theme, uint8_t sourceType, ref<TvThemePass>* out);
  static ZelStatus CreateAndSave(ZelMempool* pool, int32_t quality, int32_t priority, int32_t keepTime,
                                 int32_t maxRecordings, const DbObjId& theme, uint8_t sourceType,
                                 ref<TvThemePass>* out);

 private:
  DbObjId idThemeM = DbNullObjId;
};
