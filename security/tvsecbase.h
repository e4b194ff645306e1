#pragma once
// Base of the access-policy objects: each is allocated and freed through
// the marshalling callouts it was made with, so objects of this framework
// and records of the bus's unmarshalling share one allocator.
#include <cstddef>
#include <cstdint>

#include "events/tvmarshal.h"

// Allocation failures and index errors end the process as the standard
// library's assertion does (its message on standard error, then abort),
// also in builds that leave assert() out.
#define TV_SEC_ASSERT(expr, file) \
  ((expr) ? static_cast<void>(0) : TvSecAssertFailed(#expr, file, __LINE__, __func__))
[[noreturn]] void TvSecAssertFailed(const char* expression, const char* file, int line, const char* function);

// The callouts' allocation and release (null block ignored).
void* TvMarshalCalloutsAlloc(const TvMarshalCallouts* callouts, size_t size);
void TvMarshalCalloutsFree(const TvMarshalCallouts* callouts, void* block);

class TvSecBase {
 public:
  // Allocates through the callouts and records them with the object; an
  // allocation failure asserts ("pBase").
  static void* operator new(size_t size, const TvMarshalCallouts* callouts);
  // Returns the memory through the callouts recorded with it.
  static void operator delete(void* memory);
  static void operator delete(void* memory, const TvMarshalCallouts* callouts);
  virtual ~TvSecBase() = default;

  // The callouts the object was allocated through.
  const TvMarshalCallouts* Callouts() const;
};
