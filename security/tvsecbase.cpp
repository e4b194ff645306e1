// Objects of the access policy keep their callouts in a header in front of
// the object, so the release still finds them after the destructor ran.
#include "security/tvsecbase.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// The alignment pads the header to 16 bytes, so the object behind it is as well aligned as a block
// that starts on a 16-byte boundary.
struct alignas(16) Header {
  const TvMarshalCallouts* callouts;
};

Header* HeaderOf(const void* object) {
  return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(object)) - sizeof(Header));
}

}  // namespace

void TvSecAssertFailed(const char* expression, const char* file, int line, const char* function) {
  fprintf(stderr, "%s: %s:%d: %s: Assertion `%s' failed.\n", program_invocation_short_name, file, line, function,
          expression);
  abort();
}

void* TvMarshalCalloutsAlloc(const TvMarshalCallouts* callouts, size_t size) {
  return callouts->alloc(size, callouts->userData);
}

void TvMarshalCalloutsFree(const TvMarshalCallouts* callouts, void* block) {
  if (block) callouts->free(block, callouts->userData);
}

void* TvSecBase::operator new(size_t size, const TvMarshalCallouts* callouts) {
  // Null callouts take the same path as a failed allocation and end in the assertion.
  void* pBase = callouts ? TvMarshalCalloutsAlloc(callouts, sizeof(Header) + size) : nullptr;
  TV_SEC_ASSERT(pBase, "TvSecBase");
  auto* header = static_cast<Header*>(pBase);
  header->callouts = callouts;
  return header + 1;
}

void TvSecBase::operator delete(void* memory) {
  if (!memory) return;
  Header* header = HeaderOf(memory);
  // The block starts at the header, so that address is released, not the object's.
  TvMarshalCalloutsFree(header->callouts, header);
}

// The form C++ calls when a constructor throws after the matching new; the header already names
// the callouts.
void TvSecBase::operator delete(void* memory, const TvMarshalCallouts*) { operator delete(memory); }

// Works inside constructors too, because new fills the header first. It needs an object made by
// that new, as others have no header.
const TvMarshalCallouts* TvSecBase::Callouts() const { return HeaderOf(this)->callouts; }
