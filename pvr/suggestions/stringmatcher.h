#pragma once
// A person table: level counters and the explicit level per person, found
// by the CRC-32 of the name (names are never kept). Three words an entry:
// key; counters of -3..0 from the top byte down; counters of +1..+3 then
// the explicit level (signed, 4 = none) in the low byte.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class StringMatcher {
 public:
  // Appends an entry of the element's counters; explicit level = rating
  // level when the rating is explicit (kind 3), else 4.
  void Add(const std::string& name, const uint8_t counts[7], int32_t explicitLevel);
  // Appends an entry with one count at level (-3..3).
  void AddLevel(const std::string& name, int32_t level, bool fExplicit);
  // Levels outside -3..3 are ignored; a missing entry is appended.
  void SetExplicitLevel(const std::string& name, int32_t level);
  // Nothing when newLevel is outside -3..3 or equals oldLevel; oldLevel 4
  // (no earlier rating) lowers nothing.
  void MoveCount(const std::string& name, int32_t oldLevel, int32_t newLevel);
  bool HasExplicit(const std::string& name);
  // 0 when none.
  int32_t GetExplicitLevel(const std::string& name);
  // Zeros when there is no entry.
  void GetVector(const std::string& name, uint8_t out[7]);
  uint8_t GetCount(const std::string& name, int32_t level);
  void Remove(const std::string& name);
  void Clear();
  int32_t GetEntryCount() const { return static_cast<int32_t>(entriesM.size() / 3); }
  // Zeros when n is out of range. REQUIRES: the caller holds Lock().
  void GetVectorAt(int32_t n, uint8_t out[7]) const;
  std::mutex& Lock() { return lockM; }

  static uint32_t Key(const std::string& name);

 private:
  static constexpr int32_t kNone = -4;
  int32_t Find(uint32_t key);
  void Append(uint32_t key, uint32_t counts, uint32_t levels);
  void Reindex();
  void Decode(int32_t index, uint8_t out[8]) const;
  void Step(int32_t index, int32_t level, bool up);

  std::mutex lockM;
  std::vector<uint32_t> entriesM;
  // Key to the word index of its first entry, so a lookup does not walk the
  // table; rebuilt on removal.
  std::unordered_map<uint32_t, int32_t> firstM;
  bool cacheValidM = false;
  uint32_t cachedKeyM = 0;
  int32_t cachedIndexM = kNone;
};
