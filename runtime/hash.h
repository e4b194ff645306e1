#pragma once
// Hash tables of the runtime.
//
// _ZelHashTable: chained table of opaque entry words, completed by KeyOf,
// Hash and Compare and by reference/release functions; the templates below
// fill those in. ZelReplacementHash: a fixed slot array where a store
// overwrites its slot. HashTable: open addressing on the ordinary heap, for
// the tools.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

// --- string and byte hashes ---

// Jenkins lookup2 over a NUL-terminated text (null hashes as empty); *value
// is the initial value in and the hash out.
void ZelHashBytesJenkins(const char* text, uint32_t* value);
// Jenkins lookup2 over `length` bytes.
uint32_t ZelHashJenkins(const void* bytes, uint32_t length, uint32_t initial);
// ZelHashBytesJenkins with initial value 0.
uint32_t ZelHashString(const char* text);
// value = byte ^ rotl(value, 5) for every byte.
void ZelHashBytes(const void* bytes, uint32_t length, uint32_t* value);
// The unsigned comparison of the tables: -1, 0 or 1.
inline int32_t ZelCompareU32(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// --- the chained table ---

class _ZelHashTable {
 public:
  // Called with the table's pool and the entry word.
  using RefFn = void (*)(ZelMempool* pool, uintptr_t entry);

  struct Node {
    uintptr_t entry;
    Node* next;
  };

  // A bucket count of 0 becomes 1. The bucket array is taken zero-filled.
  _ZelHashTable(ZelMempool* pool, int32_t buckets, int32_t autoGrow, RefFn reference, RefFn release,
                int32_t owner);
  // Removes every entry and frees the bucket array.
  virtual ~_ZelHashTable();

  // Stores the entry, replacing (and releasing) one with an equal key.
  virtual void _Store(uintptr_t entry);
  // The entry whose key compares equal, or 0.
  virtual uintptr_t Lookup(uintptr_t key);
  // 1 when an entry was removed (and released), else 0.
  virtual int32_t Remove(uintptr_t key);
  virtual uintptr_t KeyOf(uintptr_t entry) = 0;
  virtual uint32_t Hash(uintptr_t key) = 0;
  // 0 when equal.
  virtual int32_t Compare(uintptr_t a, uintptr_t b) = 0;

  // Releases and frees every node; the bucket array stays.
  void RemoveAll();
  int32_t IsEmpty() const;
  // Rehashes into m buckets (growth is by doubling, so the power-of-two flag
  // stays). REQUIRES: m >= 0.
  void _GrowTable(int32_t m);
  // Rehashes to about one bucket per entry.
  void ResizeToFit(int32_t powerOfTwoMode);

  int32_t Count() const { return static_cast<int32_t>(nCountWordM >> 1); }
  int32_t BucketCount() const { return static_cast<int32_t>(nBucketWordM >> 1); }
  int32_t IsPowerOfTwo() const { return nBucketWordM & 1; }
  int32_t AutoGrow() const { return nCountWordM & 1; }
  ZelMempool* Pool() const { return pPoolM; }
  int32_t Owner() const { return nOwnerM; }

 protected:
  friend class ZelHashIterator;
  uint32_t BucketOf(uint32_t hash) const {
    uint32_t n = nBucketWordM >> 1;
    return (nBucketWordM & 1) ? (hash & (n - 1)) : (hash % n);
  }
  // The node whose entry's key equals key, or null.
  Node* FindNode(uintptr_t key);
  void SetCount(uint32_t n) { nCountWordM = (n << 1) | (nCountWordM & 1); }
  void ReleaseEntry(uintptr_t entry) {
    if (entry && pfnReleaseM) pfnReleaseM(pPoolM, entry);
  }

  ZelMempool* pPoolM;
  Node** ppBucketsM;
  uint32_t nBucketWordM;  // count << 1 | power-of-two flag
  uint32_t nCountWordM;   // entries << 1 | auto-grow flag
  RefFn pfnReferenceM;
  RefFn pfnReleaseM;
  int32_t nOwnerM;
};

// Walks a table: buckets ascending, each chain from its head.
class ZelHashIterator {
 public:
  explicit ZelHashIterator(_ZelHashTable* table) : pTableM(table), nBucketM(0), nDepthM(0) { First(); }

  void First();
  // 1 while an entry is current.
  int32_t Next();
  int32_t IsValid() const { return NodeAt() != nullptr; }
  uintptr_t CurrentKey() const;
  uintptr_t Current() const;
  // Removes the current entry; the iterator then stands on the one after it.
  int32_t RemoveCurrent();
  // Puts entry in place of the current one, whose key must compare equal.
  int32_t ReplaceCurrent(uintptr_t entry);

 private:
  _ZelHashTable::Node* NodeAt() const;
  void AdvanceBucket();

  _ZelHashTable* pTableM;
  uint32_t nBucketM;
  uint32_t nDepthM;
};

// --- owner policies ---

struct ZelNoOwner {
  static void Ref(uintptr_t) {}
  static void Release(uintptr_t) {}
};
struct ZelCoreOwner {
  static void Ref(uintptr_t word) { ZelCore::Ref(reinterpret_cast<ZelCore*>(word)); }
  static void Release(uintptr_t word) { ZelCore::Unref(reinterpret_cast<ZelCore*>(word)); }
};
struct ZelU32Owner {
  static void Ref(uintptr_t) {}
  static void Release(uintptr_t) {}
};

template <class T>
inline uintptr_t ZelToWord(T value) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<uintptr_t>(value);
  else
    return static_cast<uintptr_t>(value);
}
template <class T>
inline T ZelFromWord(uintptr_t word) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(word);
  else
    return static_cast<T>(word);
}

// --- typed tables ---

// Entries are {key, value} pairs taken from the table's pool (owner 3); the
// table references key and value as their owner policies say.
template <class K, class V, class KeyRef = K, class ValueRef = V, class KeyOwner = ZelNoOwner,
          class ValueOwner = ZelNoOwner>
class ZelHashTable : public _ZelHashTable {
 public:
  struct Pair {
    K key;
    V value;
  };
  using HashFn = uint32_t (*)(KeyRef key);
  using CompareFn = int32_t (*)(KeyRef a, KeyRef b);

  ZelHashTable(ZelMempool* pool, int32_t buckets, int32_t autoGrow, HashFn hash, CompareFn compare,
               int32_t owner = kOwnerZel)
      : _ZelHashTable(pool, buckets, autoGrow, &RefPair, &ReleasePair, owner),
        pfnHashM(hash),
        pfnCompareM(compare) {}
  // Stores the pair (the table references key and value).
  void Store(KeyRef key, ValueRef value) {
    Pair* pair = static_cast<Pair*>(pPoolM->Alloc(sizeof(Pair), kOwnerZel));
    pair->key = key;
    pair->value = value;
    _Store(reinterpret_cast<uintptr_t>(pair));
  }
  // The stored pair of key, or null.
  Pair* LookupPair(KeyRef key) { return reinterpret_cast<Pair*>(Lookup(ZelToWord<K>(key))); }
  // 1 and the value when the key is stored.
  int32_t LookupValue(KeyRef key, V* out) {
    Pair* pair = LookupPair(key);
    if (!pair) return 0;
    *out = pair->value;
    return 1;
  }
  int32_t RemoveKey(KeyRef key) { return Remove(ZelToWord<K>(key)); }

  uintptr_t KeyOf(uintptr_t entry) override { return ZelToWord<K>(reinterpret_cast<Pair*>(entry)->key); }
  uint32_t Hash(uintptr_t key) override { return pfnHashM(ZelFromWord<K>(key)); }
  int32_t Compare(uintptr_t a, uintptr_t b) override {
    return pfnCompareM(ZelFromWord<K>(a), ZelFromWord<K>(b));
  }

 private:
  static void RefPair(ZelMempool*, uintptr_t entry) {
    Pair* pair = reinterpret_cast<Pair*>(entry);
    KeyOwner::Ref(ZelToWord<K>(pair->key));
    ValueOwner::Ref(ZelToWord<V>(pair->value));
  }
  static void ReleasePair(ZelMempool* pool, uintptr_t entry) {
    Pair* pair = reinterpret_cast<Pair*>(entry);
    KeyOwner::Release(ZelToWord<K>(pair->key));
    ValueOwner::Release(ZelToWord<V>(pair->value));
    pool->Free(pair);
  }

  HashFn pfnHashM;
  CompareFn pfnCompareM;
};

// The entry is the stored object itself; its key comes from a key function.
// With KeyRef = ZelCoreOwner the key function answers a new reference, which
// KeyOf drops again (the entry keeps its key alive).
template <class K, class V, class KeyRef = ZelNoOwner, class ValueRef = ZelCoreOwner,
          class Owner = ZelCoreOwner>
class ZelSimpleHashTable : public _ZelHashTable {
 public:
  using KeyFn = K (*)(V* entry);
  using HashFn = uint32_t (*)(K key);
  using CompareFn = int32_t (*)(K a, K b);

  ZelSimpleHashTable(ZelMempool* pool, int32_t buckets, int32_t autoGrow, KeyFn keyOf, HashFn hash,
                     CompareFn compare, int32_t owner = kOwnerZel)
      : _ZelHashTable(pool, buckets, autoGrow, &RefEntry, &ReleaseEntryFn, owner),
        pfnKeyM(keyOf),
        pfnHashM(hash),
        pfnCompareM(compare) {}
  void Store(V* entry) { _Store(reinterpret_cast<uintptr_t>(entry)); }
  V* LookupEntry(K key) { return reinterpret_cast<V*>(Lookup(ZelToWord<K>(key))); }
  int32_t RemoveKey(K key) { return Remove(ZelToWord<K>(key)); }

  uintptr_t KeyOf(uintptr_t entry) override {
    uintptr_t key = ZelToWord<K>(pfnKeyM(reinterpret_cast<V*>(entry)));
    KeyRef::Release(key);
    return key;
  }
  uint32_t Hash(uintptr_t key) override { return pfnHashM(ZelFromWord<K>(key)); }
  int32_t Compare(uintptr_t a, uintptr_t b) override {
    return pfnCompareM(ZelFromWord<K>(a), ZelFromWord<K>(b));
  }

 private:
  static void RefEntry(ZelMempool*, uintptr_t entry) { Owner::Ref(entry); }
  static void ReleaseEntryFn(ZelMempool*, uintptr_t entry) { Owner::Release(entry); }

  KeyFn pfnKeyM;
  HashFn pfnHashM;
  CompareFn pfnCompareM;
};

// Counted entries keyed by a plain value they hold.
template <class K, class T>
using ZelHashTableOfCores = ZelSimpleHashTable<K, T, ZelNoOwner, ZelCoreOwner, ZelCoreOwner>;

inline uint32_t ZelHashU32(uint32_t key) { return key; }

// Unsigned 32-bit keys to counted T (one reference per stored value).
template <class T>
class ZelHashIntToCore : public ZelHashTable<uint32_t, T*, uint32_t, T*, ZelU32Owner, ZelCoreOwner> {
 public:
  using Base = ZelHashTable<uint32_t, T*, uint32_t, T*, ZelU32Owner, ZelCoreOwner>;
  ZelHashIntToCore(ZelMempool* pool, int32_t buckets, int32_t autoGrow, int32_t owner = kOwnerZel)
      : Base(pool, buckets, autoGrow, &ZelHashU32, &ZelCompareU32, owner) {}
};

class ZelHashIntToInt
    : public ZelHashTable<uint32_t, uint32_t, uint32_t, uint32_t, ZelU32Owner, ZelU32Owner> {
 public:
  using Base = ZelHashTable<uint32_t, uint32_t, uint32_t, uint32_t, ZelU32Owner, ZelU32Owner>;
  ZelHashIntToInt(ZelMempool* pool, int32_t buckets, int32_t autoGrow, int32_t owner = kOwnerZel)
      : Base(pool, buckets, autoGrow, &ZelHashU32, &ZelCompareU32, owner) {}
};

// A set of 32-bit values: the entry is the value.
class ZelU32Set : public _ZelHashTable {
 public:
  ZelU32Set(ZelMempool* pool, int32_t buckets, int32_t autoGrow, int32_t owner = kOwnerZel)
      : _ZelHashTable(pool, buckets, autoGrow, nullptr, nullptr, owner) {}
  void Add(uint32_t value) { _Store(value); }
  int32_t Contains(uint32_t value) { return FindNode(value) != nullptr; }
  uintptr_t KeyOf(uintptr_t entry) override { return entry; }
  uint32_t Hash(uintptr_t key) override { return static_cast<uint32_t>(key); }
  int32_t Compare(uintptr_t a, uintptr_t b) override {
    return ZelCompareU32(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  }
};

// --- ZelString keys ---

// Jenkins hash of the UTF-8 form, initial value 0 (null hashes as empty).
uint32_t ZelHashStringRef(ZelString* s);
// The UTF-8 form read as a decimal number, times 5.
uint32_t ZelHashStringDecimal(ZelString* s);
// Null after any string, else the UTF-8 forms bytewise.
inline int32_t ZelCompareStringRef(ZelString* a, ZelString* b) { return ZelStringRefCompare(a, b); }

class ZelHashStringToString : public ZelHashTable<ZelString*, ZelString*, ZelString*, ZelString*,
                                                  ZelCoreOwner, ZelCoreOwner> {
 public:
  using Base = ZelHashTable<ZelString*, ZelString*, ZelString*, ZelString*, ZelCoreOwner, ZelCoreOwner>;
  ZelHashStringToString(ZelMempool* pool, int32_t buckets, int32_t autoGrow, int32_t owner = kOwnerZel)
      : Base(pool, buckets, autoGrow, &ZelHashStringRef, &ZelCompareStringRef, owner) {}
};

class ZelHashStringToInt
    : public ZelHashTable<ZelString*, int32_t, ZelString*, int32_t, ZelCoreOwner, ZelNoOwner> {
 public:
  using Base = ZelHashTable<ZelString*, int32_t, ZelString*, int32_t, ZelCoreOwner, ZelNoOwner>;
  ZelHashStringToInt(ZelMempool* pool, int32_t buckets, int32_t autoGrow, int32_t owner = kOwnerZel)
      : Base(pool, buckets, autoGrow, &ZelHashStringRef, &ZelCompareStringRef, owner) {}
};

// A set of strings: the entry is the string, holding one reference.
class ZelStringSet : public ZelSimpleHashTable<ZelString*, ZelString, ZelNoOwner, ZelCoreOwner, ZelCoreOwner> {
 public:
  using Base = ZelSimpleHashTable<ZelString*, ZelString, ZelNoOwner, ZelCoreOwner, ZelCoreOwner>;
  ZelStringSet(ZelMempool* pool, int32_t buckets, int32_t autoGrow, int32_t owner = kOwnerZel)
      : Base(pool, buckets, autoGrow, &Self, &ZelHashStringRef, &ZelCompareStringRef, owner) {}

 private:
  static ZelString* Self(ZelString* s) { return s; }
};

// --- the replacement hash ---

class _ZelReplacementHash {
 public:
  virtual ~_ZelReplacementHash() {}
};

// N slots of sizeof V; a store overwrites whatever held the key's slot.
template <class K, class V>
class ZelReplacementHash : public _ZelReplacementHash {
 public:
  // REQUIRES: hash answers indexes below the slot count.
  using HashFn = uint32_t (*)(K key, uintptr_t user);

  ZelReplacementHash(ZelMempool* pool, int32_t owner, uint32_t slotSize, uint32_t slots, HashFn hash,
                     uintptr_t user)
      : pPoolM(pool),
        nSizeM(slotSize * slots),
        pSlotsM(static_cast<uint8_t*>(pool->AllocZero(slotSize * slots, owner))),
        pfnHashM(hash),
        nUserM(user) {}
  ~ZelReplacementHash() override { pPoolM->Free(pSlotsM); }

  void Store(K key, const V& value) { *Lookup(key) = value; }
  // The key's slot, whoever wrote it last.
  V* Lookup(K key) { return Slot(pfnHashM(key, nUserM)); }
  void Clear() {
    for (uint32_t i = 0; i < nSizeM; i++) pSlotsM[i] = 0;
  }
  uint32_t SlotCount() const { return nSizeM / sizeof(V); }
  V* Slot(uint32_t index) { return reinterpret_cast<V*>(pSlotsM + index * sizeof(V)); }

  class Iterator {
   public:
    explicit Iterator(ZelReplacementHash* table) : pTableM(table), nIndexM(0) {}
    void First() { nIndexM = 0; }
    int32_t IsValid() const { return nIndexM < pTableM->SlotCount(); }
    void Next() { nIndexM++; }
    V* Current() { return IsValid() ? pTableM->Slot(nIndexM) : nullptr; }

   private:
    ZelReplacementHash* pTableM;
    uint32_t nIndexM;
  };

 private:
  ZelMempool* pPoolM;
  uint32_t nSizeM;
  uint8_t* pSlotsM;
  HashFn pfnHashM;
  uintptr_t nUserM;
};

// --- open addressing on the ordinary heap ---

class HashTable {
 public:
  using HashFn = uint32_t (*)(const void* key);
  using CompareFn = int32_t (*)(const void* a, const void* b);
  using FreeFn = void (*)(void* p);

  struct Entry {
    void* key;
    void* value;
  };

  // compare may be HashTable::CmpString, which selects strcmp.
  HashTable(const char* name, HashFn hash, CompareFn compare, FreeFn keyFree, FreeFn valueFree);
  ~HashTable();

  void* Lookup(const void* key);
  // Takes over key and value. On a match the given key is freed (unless it
  // is the stored key itself) with the old value; a null value deletes the
  // entry, freeing its key too.
  void Insert(void* key, void* value);
  void Remove(void* key) { Insert(key, nullptr); }
  void Clear();

  void First();
  int32_t IsValid() const { return pCursorM != nullptr && pCursorM < pEndM; }
  void* Key() const { return pCursorM->key; }
  void* Value() const { return pCursorM->value; }
  void Next();

  uint32_t Capacity() const { return nCapacityM; }
  uint32_t LiveCount() const { return nLiveM; }
  uint32_t DeletedCount() const { return nDeletedM; }

  static uint32_t HashString(const void* key);
  static uint32_t HashInt(const void* key);
  static uint32_t HashIntString(const void* key);
  static int32_t CmpInt(const void* a, const void* b);
  // A marker only; calling it is an assertion failure.
  static int32_t CmpString(const void* a, const void* b);
  static void FreeHeap(void* p);

 private:
  Entry* Search(const void* key);
  int32_t Equal(const void* a, const void* b) const;
  void Rebuild(uint32_t capacity);
  void SkipToLive();

  const char* pNameM;
  HashFn pfnHashM;
  CompareFn pfnCompareM;
  FreeFn pfnKeyFreeM;
  FreeFn pfnValueFreeM;
  Entry* vEntryM;
  uint32_t nCapacityM;
  uint32_t nLiveM;
  uint32_t nDeletedM;
  Entry* pEndM;
  Entry* pCursorM;
};
