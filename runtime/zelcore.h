#pragma once
// Counted objects that live in named pools.
//
// The C++ ABI puts the virtual-table pointer at offset 0 of a dynamic class,
// so the root of the chain is dynamic: every counted object then starts at
// the payload of its pool block, and the owning pool is found from the
// block's address (pools occupy fixed, disjoint address ranges).
#include <cstddef>
#include <cstdint>

class ZelMempool;

// Marks code that may reach counted objects another program made in a shared
// pool: their virtual-table pointer is that program's, so the undefined-
// behaviour sanitizer's dynamic-type check must not follow it. Such code
// makes no virtual call on those objects.
#define ZEL_FOREIGN_OBJECTS __attribute__((no_sanitize("vptr")))

// Owner ids that label every block for the pool's statistics and limits.
enum ZelOwner : int32_t {
  kOwnerFree = 0,
  kOwnerUnassigned = 1,
  kOwnerUnknown = 2,
  kOwnerZel = 3,
  kOwnerFile = 4,
  kOwnerDirectory = 5,
  kOwnerDatabase = 6,
  kOwnerMom = 7,
  kOwnerTcl = 8,
  kOwnerExecutive = 9,
  kOwnerFont = 10,
  kOwnerOsd = 11,
  kOwnerDistobj = 12,
  kOwnerMcp = 13,
  kOwnerDbgc = 14,
  kOwnerQelo = 15,
  kOwnerApg = 16,
  kOwnerZelevent = 17,
  kOwnerIdl = 18,
  kOwnerScheduler = 19,
  kOwnerRecorder = 20,
  kOwnerPrioritizer = 21,
  kOwnerLocal0 = 32,
  kOwnerCount = 40,
};

// Allocation from a pool: the block is labelled owner 1 until a constructor
// of the counted chain names its real owner. Never returns null.
void* operator new(size_t size, ZelMempool* pool);
void* operator new[](size_t size, ZelMempool* pool);
// Matching forms, used only if a constructor throws (none does).
void operator delete(void* p, ZelMempool* pool) noexcept;
void operator delete[](void* p, ZelMempool* pool) noexcept;

// Returns the memory of an object to the pool it came from, without looking
// at its count. Null-safe.
void ZelFreeToPool(void* object);

// As operator new (size, pool), the block charged to owner at once.
void* ZelAllocForOwner(size_t size, ZelMempool* pool, int32_t owner);

// In a counted class whose objects all have one owner: its blocks are
// allocated for that owner, so the constructor has nothing to relabel and a
// new object takes the pool's lock once instead of twice.
#define ZEL_ALLOCATED_FOR_OWNER(owner)                                                          \
  static void* operator new(size_t size, ZelMempool* pool) { return ZelAllocForOwner(size, pool, owner); } \
  static void operator delete(void* p, ZelMempool* pool) noexcept { ZelSpore::operator delete(p, pool); }   \
  static void operator delete(void* p) { ZelSpore::operator delete(p); }

// Root: remembers the owning pool.
class ZelSpore {
 public:
  // REQUIRES: this object was made by operator new (size, pool).
  explicit ZelSpore(int32_t owner);
  virtual ~ZelSpore();

  // The pool the object lives in (borrowed).
  ZelMempool* Pool() const { return pPoolM; }

  // Counted objects come only from pools; the pair below keeps allocation
  // and release matched for the compiler.
  static void* operator new(size_t size, ZelMempool* pool);
  static void operator delete(void* p, ZelMempool* pool) noexcept;
  // Frees into the owning pool; an object still referenced is an assertion
  // failure named __dl.
  static void operator delete(void* p);

 protected:
  ZelMempool* pPoolM;
};

// Adds the reference count (changed only atomically).
class ZelSeed : public ZelSpore {
 public:
  explicit ZelSeed(int32_t owner) : ZelSpore(owner), nRefsM(0) {}

  // Adds a reference (null-safe) and answers the object. Either may be
  // given another program's object.
  ZEL_FOREIGN_OBJECTS static ZelSeed* RefSeed(ZelSeed* object) {
    if (object) __atomic_fetch_add(&object->nRefsM, 1, __ATOMIC_RELAXED);
    return object;
  }
  // Destroys and frees the object when this drops the last reference.
  ZEL_FOREIGN_OBJECTS static void UnrefSeed(ZelSeed* object) {
    if (object && __atomic_fetch_sub(&object->nRefsM, 1, __ATOMIC_ACQ_REL) == 1) delete object;
  }
  // A snapshot, for checks and tests only.
  ZEL_FOREIGN_OBJECTS int32_t RefCount() const { return __atomic_load_n(&nRefsM, __ATOMIC_RELAXED); }

  int32_t nRefsM;
};

// A class that needs a virtual destructor but no Query.
class ZelVirtualSeed : public ZelSeed {
 public:
  explicit ZelVirtualSeed(int32_t owner) : ZelSeed(owner) {}
};

template <class T>
class ref;

class ZelCore : public ZelVirtualSeed {
 public:
  explicit ZelCore(int32_t owner) : ZelVirtualSeed(owner) {}

  // RefSeed and UnrefSeed for counted cores: a new object starts at 0, so
  // the first ref<> (or Ref) owns it and the last Unref destroys it.
  ZEL_FOREIGN_OBJECTS static ZelCore* Ref(ZelCore* object) { return static_cast<ZelCore*>(RefSeed(object)); }
  ZEL_FOREIGN_OBJECTS static void Unref(ZelCore* object) { UnrefSeed(object); }

  // An interface id is the address of an id function.
  using InterfaceIdFn = void* (*)();
  static void* InterfaceId();
  // A new reference when asked for ZelCore's own id, else null.
  virtual void Query(void* interfaceId, ref<ZelCore>* out);
};

// The counted reference: copying adds a reference, destruction drops one,
// assignment adds the new before releasing the old.
template <class T>
class ref {
 public:
  ref() : pM(nullptr) {}
  ref(std::nullptr_t) : pM(nullptr) {}
  ref(T* object) : pM(object) { ZelSeed::RefSeed(object); }
  ref(const ref& other) : pM(other.pM) { ZelSeed::RefSeed(pM); }
  template <class U>
  ref(const ref<U>& other) : pM(other.get()) { ZelSeed::RefSeed(pM); }
  ref(ref&& other) noexcept : pM(other.pM) { other.pM = nullptr; }
  ~ref() { ZelSeed::UnrefSeed(pM); }

  ref& operator=(const ref& other) { return Assign(other.pM); }
  ref& operator=(T* object) { return Assign(object); }
  ref& operator=(std::nullptr_t) { return Assign(nullptr); }
  ref& operator=(ref&& other) noexcept {
    if (this != &other) {
      T* old = pM;
      pM = other.pM;
      other.pM = nullptr;
      ZelSeed::UnrefSeed(old);
    }
    return *this;
  }

  // Borrowed: the pointer stays valid while this ref holds it.
  T* get() const { return pM; }
  T* operator->() const { return pM; }
  T& operator*() const { return *pM; }
  operator T*() const { return pM; }
  explicit operator bool() const { return pM != nullptr; }

  // Takes over a reference the caller already holds (no new reference).
  void Adopt(T* object) {
    T* old = pM;
    pM = object;
    ZelSeed::UnrefSeed(old);
  }
  // Gives up the reference without releasing it.
  T* Detach() {
    T* p = pM;
    pM = nullptr;
    return p;
  }

 private:
  ref& Assign(T* object) {
    ZelSeed::RefSeed(object);
    T* old = pM;
    pM = object;
    ZelSeed::UnrefSeed(old);
    return *this;
  }
  T* pM;
};
