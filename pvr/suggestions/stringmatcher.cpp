// Person tables of the viewer profile.
#include "pvr/suggestions/stringmatcher.h"

#include "runtime/zelcrc.h"

// Entries store this checksum instead of the name, so names match byte for byte, including case,
// and two names with equal checksums share an entry.
uint32_t StringMatcher::Key(const std::string& name) {
  return ~ZelCrc32Update(~0u, name.data(), name.size());
}

// Returns the position of the entry's key word in entriesM, a multiple of 3, or kNone. The caller
// holds lockM, since even a lookup writes the cache. Misses are not cached, so a later Append
// needs no cache reset.
int32_t StringMatcher::Find(uint32_t key) {
  if (cacheValidM && cachedKeyM == key) return cachedIndexM;
  auto it = firstM.find(key);
  if (it == firstM.end()) return kNone;
  cacheValidM = true;
  cachedKeyM = key;
  cachedIndexM = it->second;
  return cachedIndexM;
}

// Needed after an erase, which shifts later entries by three words. emplace keeps the first
// position of a repeated key, as Append does.
void StringMatcher::Reindex() {
  firstM.clear();
  for (size_t i = 0; i + 2 < entriesM.size(); i += 3) firstM.emplace(entriesM[i], static_cast<int32_t>(i));
}

// An entry is three words: the key, the counts for levels -3 to 0, then the counts for 1 to 3 with
// the explicit level in the lowest byte.
void StringMatcher::Append(uint32_t key, uint32_t counts, uint32_t levels) {
  firstM.emplace(key, static_cast<int32_t>(entriesM.size()));
  entriesM.push_back(key);
  entriesM.push_back(counts);
  entriesM.push_back(levels);
}

void StringMatcher::Decode(int32_t index, uint8_t out[8]) const {
  uint32_t counts = entriesM[index + 1], levels = entriesM[index + 2];
  for (int i = 0; i < 4; i++) {
    out[i] = static_cast<uint8_t>(counts >> (24 - 8 * i));
    out[4 + i] = static_cast<uint8_t>(levels >> (24 - 8 * i));
  }
}

namespace {
// Negative levels are kept as two's complement bytes, so -1 is stored as 0xFF.
uint32_t LevelByte(int32_t level) { return static_cast<uint8_t>(static_cast<int8_t>(level)); }
}  // namespace

void StringMatcher::Add(const std::string& name, const uint8_t c[7], int32_t explicitLevel) {
  std::lock_guard<std::mutex> hold(lockM);
  uint32_t counts = uint32_t{c[0]} << 24 | uint32_t{c[1]} << 16 | uint32_t{c[2]} << 8 | c[3];
  uint32_t levels = uint32_t{c[4]} << 24 | uint32_t{c[5]} << 16 | uint32_t{c[6]} << 8;
  bool known = explicitLevel >= -3 && explicitLevel <= 3;
  Append(Key(name), counts, levels | LevelByte(known ? explicitLevel : 4));
}

void StringMatcher::AddLevel(const std::string& name, int32_t level, bool fExplicit) {
  std::lock_guard<std::mutex> hold(lockM);
  if (level < -3 || level > 3) return;
  uint32_t explicitByte = LevelByte(fExplicit ? level : 4);
  // Sets one count in the packed layout: level -3 lands at bit 24 and level 0 at bit 0 of the
  // first word, level 1 at bit 24 and level 3 at bit 8 of the second.
  if (level <= 0) Append(Key(name), 1u << (8 * -level), explicitByte);
  else Append(Key(name), 0, (1u << (8 * (4 - level))) | explicitByte);
}

void StringMatcher::SetExplicitLevel(const std::string& name, int32_t level) {
  if (level < -3 || level > 3) return;
  int32_t e;
  {
    std::lock_guard<std::mutex> hold(lockM);
    // The inner block releases lockM before AddLevel, which locks it again; std::mutex is not
    // recursive.
    e = Find(Key(name));
    if (e != kNone) {
      entriesM[e + 2] = (entriesM[e + 2] & ~0xFFu) + LevelByte(level);
      return;
    }
  }
  AddLevel(name, level, true);
}

void StringMatcher::Step(int32_t e, int32_t level, bool up) {
  uint8_t decoded[8];
  Decode(e, decoded);
  uint8_t current = decoded[level + 3];
  // Stopping at 255 and 0 keeps the addition or subtraction from carrying into the neighbouring
  // level's byte.
  if (up ? current == 255 : current == 0) return;
  uint32_t& word = level <= 0 ? entriesM[e + 1] : entriesM[e + 2];
  int byte = level <= 0 ? level + 3 : level - 1;
  uint32_t shift = 24 - 8 * byte;
  word = up ? word + (1u << shift) : word - (1u << shift);
}

// An old level of 4 only raises the new count. An unknown name gets a new entry holding one count
// at newLevel, with nothing to lower.
void StringMatcher::MoveCount(const std::string& name, int32_t oldLevel, int32_t newLevel) {
  if (newLevel < -3 || newLevel > 3 || newLevel == oldLevel) return;
  {
    std::lock_guard<std::mutex> hold(lockM);
    int32_t e = Find(Key(name));
    if (e != kNone) {
      if (oldLevel >= -3 && oldLevel <= 3) Step(e, oldLevel, false);
      Step(e, newLevel, true);
      return;
    }
  }
  AddLevel(name, newLevel, false);
}

bool StringMatcher::HasExplicit(const std::string& name) {
  std::lock_guard<std::mutex> hold(lockM);
  int32_t e = Find(Key(name));
  return e != kNone && (entriesM[e + 2] & 0xFF) != 4;
}

int32_t StringMatcher::GetExplicitLevel(const std::string& name) {
  std::lock_guard<std::mutex> hold(lockM);
  int32_t e = Find(Key(name));
  if (e == kNone || (entriesM[e + 2] & 0xFF) == 4) return 0;
  // The signed cast restores negative levels: 0xFE becomes -2.
  return static_cast<int8_t>(entriesM[e + 2] & 0xFF);
}

// An unknown name yields seven zeros, so callers can merge the result without checking.
void StringMatcher::GetVector(const std::string& name, uint8_t out[7]) {
  std::lock_guard<std::mutex> hold(lockM);
  int32_t e = Find(Key(name));
  uint8_t decoded[8] = {};
  if (e != kNone) Decode(e, decoded);
  for (int i = 0; i < 7; i++) out[i] = decoded[i];
}

uint8_t StringMatcher::GetCount(const std::string& name, int32_t level) {
  if (level < -3 || level > 3) return 0;
  uint8_t v[7];
  GetVector(name, v);
  return v[level + 3];
}

// Removes the entry Find reports and rebuilds the index. The cache is dropped because its position
// may now belong to another person.
void StringMatcher::Remove(const std::string& name) {
  std::lock_guard<std::mutex> hold(lockM);
  int32_t e = Find(Key(name));
  if (e != kNone) {
    entriesM.erase(entriesM.begin() + e, entriesM.begin() + e + 3);
    Reindex();
  }
  cacheValidM = false;
  cachedIndexM = kNone;
}

void StringMatcher::Clear() {
  std::lock_guard<std::mutex> hold(lockM);
  entriesM.clear();
  firstM.clear();
  cacheValidM = false;
  cachedIndexM = kNone;
}

// Takes no lock, so a caller walking the table must hold it throughout. n counts entries, not
// words: entry 2 starts at word 6. An n out of range gives zeros.
void StringMatcher::GetVectorAt(int32_t n, uint8_t out[7]) const {
  uint8_t decoded[8] = {};
  if (n >= 0 && n < GetEntryCount()) Decode(n * 3, decoded);
  for (int i = 0; i < 7; i++) out[i] = decoded[i];
}
