#pragma once
// Containers of the access policy, allocated through the callouts: an array
// of owned objects, an array of 32-bit integers and a byte buffer.
#include <cstdint>
#include <cstdio>

#include "security/tvsecbase.h"

class TvSecGenericArray {
 public:
  explicit TvSecGenericArray(const TvMarshalCallouts* callouts) : callouts_(callouts) {}
  // Frees the slots; elements are deleted only by ClearAndDelete.
  ~TvSecGenericArray();
  TvSecGenericArray(const TvSecGenericArray&) = delete;
  TvSecGenericArray& operator=(const TvSecGenericArray&) = delete;

  // Appends an element; growing to n elements takes n + 8 slots.
  void Append(TvSecBase* element);
  // Element i; asserts 0 <= i < count.
  TvSecBase* operator[](int32_t i) const;
  // Takes element i out (not deleted), shifting the later ones down.
  void Remove(int32_t i);
  // Forgets every element / deletes every element, last first.
  void Clear();
  void ClearAndDelete();
  int32_t Count() const { return nUsedM; }

 private:
  const TvMarshalCallouts* callouts_;
  int32_t nUsedM = 0;
  int32_t capacity_ = 0;
  TvSecBase** elements_ = nullptr;
};

class TvSecIntArray {
 public:
  explicit TvSecIntArray(const TvMarshalCallouts* callouts) : callouts_(callouts) {}
  ~TvSecIntArray();
  TvSecIntArray(const TvSecIntArray&) = delete;
  TvSecIntArray& operator=(const TvSecIntArray&) = delete;

  void Append(int32_t value);
  // Element i; asserts 0 <= i < count.
  int32_t operator[](int32_t i) const;
  void Remove(int32_t i);
  void Clear() { nUsedM = 0; }
  // True when the value is an element.
  bool FPresent(int32_t value) const;
  int32_t Count() const { return nUsedM; }

 private:
  const TvMarshalCallouts* callouts_;
  int32_t nUsedM = 0;
  int32_t capacity_ = 0;
  int32_t* elements_ = nullptr;
};

class TvSecBuffer {
 public:
  // Starts empty over a one-byte allocation.
  explicit TvSecBuffer(const TvMarshalCallouts* callouts);
  ~TvSecBuffer();
  TvSecBuffer(const TvSecBuffer&) = delete;
  TvSecBuffer& operator=(const TvSecBuffer&) = delete;

  void AppendBytes(const void* bytes, int32_t length);
  void AppendText(const char* text);
  void AppendChar(char c, int32_t count);
  // The number with "%ld" (its 32-bit value).
  void AppendNumber(int32_t value);
  // Each byte as "%02x".
  void AppendHex(const uint8_t* bytes, int32_t length);
  void Clear() { length_ = 0; }
  // Same length and bytes.
  bool Equals(const TvSecBuffer& other) const;
  // Hands the bytes (allocated through the callouts) and their length to the
  // caller, who frees them through the callouts; the buffer starts again empty.
  void Detach(int32_t* length, uint8_t** bytes);

  int32_t Length() const { return length_; }
  const uint8_t* Bytes() const { return bytes_; }

 private:
  void Reserve(int32_t length);

  const TvMarshalCallouts* callouts_;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
  uint8_t* bytes_ = nullptr;
};

// The print of every dumpable object: its dump into a fresh buffer, written
// with "%s\n" to the stream.
template <class T>
void TvSecPrintDump(const T& object, FILE* stream, int32_t indent) {
  TvSecBuffer text(object.Callouts());
  object.Dump(&text, indent);
  text.AppendChar('\0', 1);
  fprintf(stream, "%s\n", reinterpret_cast<const char*>(text.Bytes()));
}
