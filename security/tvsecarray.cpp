// Containers of the access policy.
#include "security/tvsecarray.h"

#include <cstdio>
#include <cstring>

namespace {

// Moves `count` slots of `size` bytes into a new block of `capacity` slots.
void* Grow(const TvMarshalCallouts* callouts, void* old, int32_t count, int32_t capacity, size_t size,
           const char* file) {
  // The new block is filled before the old one is released. On the first growth old is null and
  // count is 0, so the copy is skipped and the release ignores the null.
  void* block = TvMarshalCalloutsAlloc(callouts, size * capacity);
  TV_SEC_ASSERT(block, file);
  if (count > 0) memcpy(block, old, size * count);
  TvMarshalCalloutsFree(callouts, old);
  return block;
}

}  // namespace

TvSecGenericArray::~TvSecGenericArray() { TvMarshalCalloutsFree(callouts_, elements_); }

void TvSecGenericArray::Append(TvSecBase* element) {
  if (nUsedM == capacity_) {
    // The first append makes 0 + 1 + 8 = 9 slots; the tenth finds all 9 used and grows to 18.
    capacity_ = nUsedM + 1 + 8;
    elements_ = static_cast<TvSecBase**>(Grow(callouts_, elements_, nUsedM, capacity_, sizeof(TvSecBase*), "TvSecArray"));
  }
  elements_[nUsedM++] = element;
}

TvSecBase* TvSecGenericArray::operator[](int32_t i) const {
  TV_SEC_ASSERT(0 <= i && i < nUsedM, "TvSecArray");
  return elements_[i];
}

void TvSecGenericArray::Remove(int32_t i) {
  TV_SEC_ASSERT(0 <= i && i < nUsedM, "TvSecArray");
  // Closes the gap and keeps the order: with 5 elements, removing element 1 moves the last 3 down
  // by one slot. Removing the last element moves nothing.
  memmove(elements_ + i, elements_ + i + 1, sizeof(TvSecBase*) * (nUsedM - i - 1));
  elements_[--nUsedM] = nullptr;
}

// The slots and the capacity stay, so later appends reuse them.
void TvSecGenericArray::Clear() { nUsedM = 0; }

void TvSecGenericArray::ClearAndDelete() {
  while (nUsedM > 0) {
    // The element leaves the array before its destructor runs, so the array never counts an object
    // that is being deleted.
    TvSecBase* last = elements_[--nUsedM];
    elements_[nUsedM] = nullptr;
    delete last;
  }
}

TvSecIntArray::~TvSecIntArray() { TvMarshalCalloutsFree(callouts_, elements_); }

void TvSecIntArray::Append(int32_t value) {
  if (nUsedM == capacity_) {
    capacity_ = nUsedM + 1 + 8;
    elements_ = static_cast<int32_t*>(Grow(callouts_, elements_, nUsedM, capacity_, sizeof(int32_t), "TvSecIntArray"));
  }
  elements_[nUsedM++] = value;
}

int32_t TvSecIntArray::operator[](int32_t i) const {
  TV_SEC_ASSERT(0 <= i && i < nUsedM, "TvSecIntArray");
  return elements_[i];
}

void TvSecIntArray::Remove(int32_t i) {
  TV_SEC_ASSERT(0 <= i && i < nUsedM, "TvSecIntArray");
  memmove(elements_ + i, elements_ + i + 1, sizeof(int32_t) * (nUsedM - i - 1));
  elements_[--nUsedM] = 0;
}

bool TvSecIntArray::FPresent(int32_t value) const {
  for (int32_t i = 0; i < nUsedM; i++) {
    if (elements_[i] == value) return true;
  }
  return false;
}

TvSecBuffer::TvSecBuffer(const TvMarshalCallouts* callouts) : callouts_(callouts) {
  // One byte is allocated even for an empty buffer so that bytes_ is not null and can be passed to
  // memcmp or memcpy with length 0.
  bytes_ = static_cast<uint8_t*>(TvMarshalCalloutsAlloc(callouts_, 1));
  TV_SEC_ASSERT(bytes_, "TvSecBuffer");
  capacity_ = 1;
}

TvSecBuffer::~TvSecBuffer() { TvMarshalCalloutsFree(callouts_, bytes_); }

void TvSecBuffer::Reserve(int32_t length) {
  if (length <= capacity_) return;
  // Takes the largest of the request, 8 and twice the old capacity. From capacity 1, a request for
  // 3 gives 8, then one for 9 gives 16, then one for 40 gives 40.
  int32_t capacity = length;
  if (capacity < 8) capacity = 8;
  if (capacity < 2 * capacity_) capacity = 2 * capacity_;
  bytes_ = static_cast<uint8_t*>(Grow(callouts_, bytes_, length_, capacity, 1, "TvSecBuffer"));
  capacity_ = capacity;
}

void TvSecBuffer::AppendBytes(const void* bytes, int32_t length) {
  if (length <= 0) return;
  Reserve(length_ + length);
  memcpy(bytes_ + length_, bytes, length);
  length_ += length;
}

// The terminating zero is not stored; whoever reads the buffer as a C string must append one, as
// TvSecPrintDump does.
void TvSecBuffer::AppendText(const char* text) { AppendBytes(text, static_cast<int32_t>(strlen(text))); }

void TvSecBuffer::AppendChar(char c, int32_t count) {
  if (count <= 0) return;
  Reserve(length_ + count);
  memset(bytes_ + length_, c, count);
  length_ += count;
}

void TvSecBuffer::AppendNumber(int32_t value) {
  // The longest value, -2147483648, takes 11 characters and the terminator, so it fits.
  char text[16];
  snprintf(text, sizeof text, "%ld", static_cast<long>(value));
  AppendText(text);
}

void TvSecBuffer::AppendHex(const uint8_t* bytes, int32_t length) {
  for (int32_t i = 0; i < length; i++) {
    // Room for two digits and the terminator snprintf writes; only the digits are appended.
    char pair[3];
    snprintf(pair, sizeof pair, "%02x", bytes[i]);
    AppendBytes(pair, 2);
  }
}

bool TvSecBuffer::Equals(const TvSecBuffer& other) const {
  return length_ == other.length_ && memcmp(bytes_, other.bytes_, length_) == 0;
}

void TvSecBuffer::Detach(int32_t* length, uint8_t** bytes) {
  *length = length_;
  *bytes = bytes_;
  // The old block now belongs to the caller, so the buffer needs one of its own before it is used
  // or destroyed again.
  bytes_ = static_cast<uint8_t*>(TvMarshalCalloutsAlloc(callouts_, 1));
  TV_SEC_ASSERT(bytes_, "TvSecBuffer");
  capacity_ = 1;
  length_ = 0;
}
