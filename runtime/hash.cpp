#include "runtime/hash.h"

#include <cstdlib>
#include <cstring>

// --- Jenkins lookup2 (1996) ---

namespace {

inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

inline uint32_t Le32(const uint8_t* p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

uint32_t ZelHashJenkins(const void* bytes, uint32_t length, uint32_t initial) {
  const uint8_t* k = static_cast<const uint8_t*>(bytes);
  uint32_t a = 0x9e3779b9, b = 0x9e3779b9, c = initial;
  uint32_t len = length;
  while (len >= 12) {
    a += Le32(k);
    b += Le32(k + 4);
    c += Le32(k + 8);
    Mix(a, b, c);
    k += 12;
    len -= 12;
  }
  c += length;
  switch (len) {  // every case falls through
    case 11: c += uint32_t(k[10]) << 24; [[fallthrough]];
    case 10: c += uint32_t(k[9]) << 16; [[fallthrough]];
    case 9: c += uint32_t(k[8]) << 8; [[fallthrough]];
    case 8: b += uint32_t(k[7]) << 24; [[fallthrough]];
    case 7: b += uint32_t(k[6]) << 16; [[fallthrough]];
    case 6: b += uint32_t(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += uint32_t(k[3]) << 24; [[fallthrough]];
    case 3: a += uint32_t(k[2]) << 16; [[fallthrough]];
    case 2: a += uint32_t(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; [[fallthrough]];
    default: break;
  }
  Mix(a, b, c);
  return c;
}

void ZelHashBytesJenkins(const char* text, uint32_t* value) {
  if (!text) text = "";
  *value = ZelHashJenkins(text, static_cast<uint32_t>(strlen(text)), *value);
}

uint32_t ZelHashString(const char* text) {
  uint32_t value = 0;
  ZelHashBytesJenkins(text, &value);
  return value;
}

void ZelHashBytes(const void* bytes, uint32_t length, uint32_t* value) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t v = *value;
  for (uint32_t i = 0; i < length; i++) v = p[i] ^ ((v << 5) | (v >> 27));
  *value = v;
}

uint32_t ZelHashStringRef(ZelString* s) { return ZelHashString(s ? s->Utf8() : nullptr); }

uint32_t ZelHashStringDecimal(ZelString* s) {
  return static_cast<uint32_t>(strtoul(s ? s->Utf8() : "", nullptr, 10)) * 5;
}

// --- _ZelHashTable ---

_ZelHashTable::_ZelHashTable(ZelMempool* pool, int32_t buckets, int32_t autoGrow, RefFn reference,
                             RefFn release, int32_t owner)
    : pPoolM(pool),
      ppBucketsM(nullptr),
      nBucketWordM(0),
      nCountWordM(autoGrow ? 1 : 0),
      pfnReferenceM(reference),
      pfnReleaseM(release),
      nOwnerM(owner) {
  uint32_t n = buckets <= 0 ? 1 : static_cast<uint32_t>(buckets);
  nBucketWordM = (n << 1) | ((n & (n - 1)) == 0 ? 1 : 0);
  ppBucketsM = static_cast<Node**>(pPoolM->AllocZero(n * sizeof(Node*), nOwnerM));
}

_ZelHashTable::~_ZelHashTable() {
  RemoveAll();
  pPoolM->Free(ppBucketsM);
}

_ZelHashTable::Node* _ZelHashTable::FindNode(uintptr_t key) {
  for (Node* node = ppBucketsM[BucketOf(Hash(key))]; node; node = node->next)
    if (Compare(KeyOf(node->entry), key) == 0) return node;
  return nullptr;
}

void _ZelHashTable::_Store(uintptr_t entry) {
  ZelRtAssert(Count() <= 0x7ffffffe, "_Store");
  uintptr_t key = KeyOf(entry);
  Node* found = FindNode(key);
  uint32_t n = nBucketWordM >> 1;
  // Runs before the entry is counted, and also on a replacement.
  if (AutoGrow() && static_cast<uint32_t>(Count()) > (3 * n) / 2) _GrowTable(static_cast<int32_t>(2 * n));
  if (pfnReferenceM) pfnReferenceM(pPoolM, entry);
  if (found) {
    ReleaseEntry(found->entry);
    found->entry = entry;
    return;
  }
  Node* node = static_cast<Node*>(pPoolM->Alloc(sizeof(Node), nOwnerM));
  node->entry = entry;
  Node** head = &ppBucketsM[BucketOf(Hash(key))];
  node->next = *head;
  *head = node;
  SetCount(Count() + 1);
}

uintptr_t _ZelHashTable::Lookup(uintptr_t key) {
  Node* node = FindNode(key);
  return node ? node->entry : 0;
}

int32_t _ZelHashTable::Remove(uintptr_t key) {
  for (Node** link = &ppBucketsM[BucketOf(Hash(key))]; *link; link = &(*link)->next) {
    Node* node = *link;
    if (Compare(KeyOf(node->entry), key) != 0) continue;
    *link = node->next;
    ReleaseEntry(node->entry);
    pPoolM->Free(node);
    SetCount(Count() - 1);
    return 1;
  }
  return 0;
}

void _ZelHashTable::RemoveAll() {
  uint32_t n = nBucketWordM >> 1;
  for (uint32_t i = 0; i < n; i++) {
    while (Node* node = ppBucketsM[i]) {
      ppBucketsM[i] = node->next;
      ReleaseEntry(node->entry);
      pPoolM->Free(node);
    }
  }
  SetCount(0);
}

int32_t _ZelHashTable::IsEmpty() const {
  uint32_t n = nBucketWordM >> 1;
  for (uint32_t i = 0; i < n; i++)
    if (ppBucketsM[i]) return 0;
  return 1;
}

void _ZelHashTable::_GrowTable(int32_t m) {
  ZelRtAssert(m >= 0, "_GrowTable");
  uint32_t old = nBucketWordM >> 1;
  uint32_t now = static_cast<uint32_t>(m);
  if (now == old) return;
  Node** fresh = static_cast<Node**>(pPoolM->AllocZero(now * sizeof(Node*), nOwnerM));
  Node** previous = ppBucketsM;
  ppBucketsM = fresh;
  nBucketWordM = (now << 1) | (nBucketWordM & 1);
  for (uint32_t i = 0; i < old; i++) {
    Node* node = previous[i];
    while (node) {
      Node* next = node->next;
      Node** head = &ppBucketsM[BucketOf(Hash(KeyOf(node->entry)))];
      node->next = *head;
      *head = node;
      node = next;
    }
  }
  pPoolM->Free(previous);
}

void _ZelHashTable::ResizeToFit(int32_t powerOfTwoMode) {
  uint32_t entries = static_cast<uint32_t>(Count());
  if (entries <= 1) entries = 1;
  uint32_t chosen = entries;
  int32_t flag;
  if (powerOfTwoMode) {
    uint32_t b = 1;
    while (b < entries) b <<= 1;
    if (b - entries > b / 4) b /= 2;  // the nearer power
    chosen = b;
    flag = 1;
  } else {
    flag = (chosen & (chosen - 1)) == 0;
  }
  // The flag always agrees with the chosen count, so an unchanged count
  // indexes as before.
  nBucketWordM = (nBucketWordM & ~1u) | static_cast<uint32_t>(flag);
  _GrowTable(static_cast<int32_t>(chosen));
}

// --- ZelHashIterator ---

_ZelHashTable::Node* ZelHashIterator::NodeAt() const {
  if (nBucketM >= static_cast<uint32_t>(pTableM->BucketCount())) return nullptr;
  _ZelHashTable::Node* node = pTableM->ppBucketsM[nBucketM];
  for (uint32_t i = 0; node && i < nDepthM; i++) node = node->next;
  return node;
}

void ZelHashIterator::AdvanceBucket() {
  uint32_t n = static_cast<uint32_t>(pTableM->BucketCount());
  nDepthM = 0;
  while (nBucketM < n && !pTableM->ppBucketsM[nBucketM]) nBucketM++;
}

void ZelHashIterator::First() {
  nBucketM = 0;
  nDepthM = 0;
  AdvanceBucket();
}

int32_t ZelHashIterator::Next() {
  if (nBucketM >= static_cast<uint32_t>(pTableM->BucketCount())) return 0;
  nDepthM++;
  if (!NodeAt()) {
    nBucketM++;
    AdvanceBucket();
  }
  return IsValid();
}

uintptr_t ZelHashIterator::CurrentKey() const {
  _ZelHashTable::Node* node = NodeAt();
  return node ? pTableM->KeyOf(node->entry) : 0;
}

uintptr_t ZelHashIterator::Current() const {
  _ZelHashTable::Node* node = NodeAt();
  return node ? node->entry : 0;
}

int32_t ZelHashIterator::RemoveCurrent() {
  if (!NodeAt()) return 0;
  _ZelHashTable::Node** link = &pTableM->ppBucketsM[nBucketM];
  for (uint32_t i = 0; i < nDepthM; i++) link = &(*link)->next;
  _ZelHashTable::Node* node = *link;
  *link = node->next;
  pTableM->ReleaseEntry(node->entry);
  pTableM->pPoolM->Free(node);
  pTableM->SetCount(pTableM->Count() - 1);
  // The position now holds the following node; move on only past a chain's end.
  if (!NodeAt()) {
    nBucketM++;
    AdvanceBucket();
  }
  return 1;
}

int32_t ZelHashIterator::ReplaceCurrent(uintptr_t entry) {
  _ZelHashTable::Node* node = NodeAt();
  if (!node) return 0;
  if (pTableM->Compare(pTableM->KeyOf(entry), pTableM->KeyOf(node->entry)) != 0) return 0;
  if (pTableM->pfnReferenceM) pTableM->pfnReferenceM(pTableM->pPoolM, entry);
  pTableM->ReleaseEntry(node->entry);
  node->entry = entry;
  return 1;
}

// --- HashTable ---

namespace {
void* const kDeletedKey = reinterpret_cast<void*>(~uintptr_t(0));

inline bool IsEmptySlot(const HashTable::Entry* e) { return e->key == nullptr && e->value == nullptr; }
}  // namespace

HashTable::HashTable(const char* name, HashFn hash, CompareFn compare, FreeFn keyFree, FreeFn valueFree)
    : pNameM(name),
      pfnHashM(hash),
      pfnCompareM(compare),
      pfnKeyFreeM(keyFree),
      pfnValueFreeM(valueFree),
      vEntryM(nullptr),
      nCapacityM(128),
      nLiveM(0),
      nDeletedM(0),
      pEndM(nullptr),
      pCursorM(nullptr) {
  vEntryM = static_cast<Entry*>(calloc(nCapacityM, sizeof(Entry)));
  if (vEntryM == nullptr) ZelAssertionFailure("vEntryM != __null", __FILE__, __LINE__, "HashTable");
  pEndM = vEntryM + nCapacityM;
}

HashTable::~HashTable() {
  Clear();
  free(vEntryM);
}

int32_t HashTable::Equal(const void* a, const void* b) const {
  if (pfnCompareM == &HashTable::CmpString)
    return strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
  return pfnCompareM(a, b) == 0;
}

HashTable::Entry* HashTable::Search(const void* key) {
  Entry* e = vEntryM + (pfnHashM(key) & (nCapacityM - 1));
  for (;;) {
    if (IsEmptySlot(e)) return e;
    if (e->value != nullptr && Equal(e->key, key)) return e;
    if (++e == pEndM) e = vEntryM;
  }
}

void* HashTable::Lookup(const void* key) {
  Entry* e = Search(key);
  return e->value;
}

void HashTable::Rebuild(uint32_t capacity) {
  Entry* old = vEntryM;
  Entry* oldEnd = pEndM;
  vEntryM = static_cast<Entry*>(calloc(capacity, sizeof(Entry)));
  if (vEntryM == nullptr) ZelAssertionFailure("vEntryM != __null", __FILE__, __LINE__, "Insert");
  nCapacityM = capacity;
  pEndM = vEntryM + capacity;
  for (Entry* e = old; e < oldEnd; e++)
    if (e->value != nullptr) *Search(e->key) = *e;
  nDeletedM = 0;
  pCursorM = nullptr;
  free(old);
}

void HashTable::Insert(void* key, void* value) {
  if (nCapacityM / 2 < nLiveM + nDeletedM) Rebuild(nCapacityM / 2 < nLiveM ? nCapacityM * 2 : nCapacityM);
  Entry* e = Search(key);
  if (e->value != nullptr) {
    // The given key is a duplicate of the stored one; when it is the stored
    // key itself it must live on in a replaced slot.
    if (pfnKeyFreeM && (key != e->key || value == nullptr)) pfnKeyFreeM(key);
    if (pfnValueFreeM) pfnValueFreeM(e->value);
    if (value != nullptr) {
      e->value = value;
    } else {
      // The slot's own key goes with it.
      if (pfnKeyFreeM && e->key != key) pfnKeyFreeM(e->key);
      e->key = kDeletedKey;
      e->value = nullptr;
      nLiveM--;
      nDeletedM++;
    }
  } else if (value != nullptr) {
    e->key = key;
    e->value = value;
    nLiveM++;
  }
}

void HashTable::Clear() {
  for (Entry* e = vEntryM; e < pEndM; e++) {
    if (e->value != nullptr) {
      if (pfnKeyFreeM) pfnKeyFreeM(e->key);
      if (pfnValueFreeM) pfnValueFreeM(e->value);
    }
    e->key = nullptr;
    e->value = nullptr;
  }
  nLiveM = 0;
  nDeletedM = 0;
  pCursorM = nullptr;
}

void HashTable::SkipToLive() {
  while (pCursorM < pEndM && pCursorM->value == nullptr) pCursorM++;
}

void HashTable::First() {
  pCursorM = vEntryM;
  SkipToLive();
}

void HashTable::Next() {
  if (!IsValid()) return;
  pCursorM++;
  SkipToLive();
}

uint32_t HashTable::HashString(const void* key) { return ZelHashString(static_cast<const char*>(key)); }

uint32_t HashTable::HashInt(const void* key) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)) * 5;
}

uint32_t HashTable::HashIntString(const void* key) {
  return static_cast<uint32_t>(strtoul(static_cast<const char*>(key), nullptr, 10)) * 5;
}

int32_t HashTable::CmpInt(const void* a, const void* b) {
  return ZelCompareU32(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a)),
                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b)));
}

int32_t HashTable::CmpString(const void*, const void*) {
  ZelRtAssert(false, "HashTable::CmpString");
  return 0;
}

void HashTable::FreeHeap(void* p) { free(p); }
