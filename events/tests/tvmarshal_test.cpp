/*
 * Checks a marshaller for structures described by type definitions: the big-endian stream, the
 * memory layout, the printed text and the refusals are compared with literal bytes and strings.
 * Header and Cat build input streams, and GuardedBytes places them against an inaccessible page so
 * that an overread faults. A Heap acts as the callouts: it serves the definitions in kDefs, can be
 * told to fail, and counts allocations, which lets a test prove that a refused call allocated
 * nothing. Blocks handed out by the marshaller go back through Heap::Free with the same Heap,
 * since its live count and size map track them.
 */
#include "events/tvmarshal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "events/tests/tvmarshal_testtypes.h"

using namespace tvtest;

namespace {

std::vector<uint8_t> ToVec(const uint8_t* p, uint32_t n) { return std::vector<uint8_t>(p, p + n); }

// Builds the 12 header bytes from three words, highest byte first. Header(0x20006, 5) gives 12 34
// 00 02, 00 02 00 06, 00 00 00 05. Nothing checks the id against the checksum, so tests can also
// build mismatched headers.
std::vector<uint8_t> Header(uint32_t id, uint32_t checksum) {
  std::vector<uint8_t> h;
  for (uint32_t w : {kTvStreamMagic, id, checksum}) {
    for (int i = 3; i >= 0; --i) h.push_back(uint8_t(w >> (8 * i)));
  }
  return h;
}

// Takes the first part by value, so appending to kAllImage leaves the shared constant unchanged.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What TvPrintMessage writes, or the status alone when it fails.
std::string Print(Heap& heap, const std::vector<uint8_t>& stream, ZelStatus* status) {
  GuardedBytes guarded(stream);
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  *status = TvPrintMessage(&heap.callouts, guarded.data(), guarded.size(), out);
  // The stream must be closed before text and size are read, because open_memstream only
  // guarantees them after a flush or close.
  fclose(out);
  std::string result(text, size);
  // The buffer made by open_memstream belongs to the caller, hence plain free and not Heap::Free.
  free(text);
  return result;
}

// Expects the values of MakeAll as they look after a trip through the stream. A failed ASSERT
// leaves only this function, and the calling test carries on.
void ExpectAllValue(const All* v) {
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->s, -1);
  EXPECT_EQ(v->us, 0x1234);
  EXPECT_EQ(v->l, -2);
  EXPECT_EQ(v->ul, 0x89abcdefu);
  EXPECT_EQ(v->ll, -3);
  EXPECT_EQ(v->ull, 0x0102030405060708ull);
  EXPECT_STREQ(v->str, "hi");
  // Fatal on mismatch, because the next lines index two elements.
  ASSERT_EQ(v->seq.count, 2u);
  EXPECT_EQ(v->seq.elements[0], 7);
  EXPECT_EQ(v->seq.elements[1], -1);
  EXPECT_STREQ(v->optStr, "x");
  EXPECT_EQ(v->optLong, nullptr);
  EXPECT_EQ(v->inner.a, 0x11223344u);
  EXPECT_EQ(v->inner.b, 5);
  EXPECT_EQ(v->inner.c, 6);
  EXPECT_EQ(v->e, 3u);
  EXPECT_EQ(v->o, 0xab);
  // MakeAll stores 7, but the stream holds a boolean as one byte, 0 or 1, so it comes back as 1.
  EXPECT_EQ(v->b, 1u);
}

}  // namespace

// Compares with hand-written bytes, since a round trip alone would miss an error made the same way
// in both directions.
TEST(TvMarshal, EveryTypeCodeMatchesLiteralImage) {
  Heap heap;
  int32_t seq[2];
  All value = MakeAll(seq);
  uint8_t* bytes;
  uint32_t length;
  ASSERT_EQ(TvMarshal(&heap.callouts, kAllId, &value, &bytes, &length), kZelOk);
  EXPECT_EQ(ToVec(bytes, length), kAllImage);
  EXPECT_EQ(heap.allocs, 1);  // one counting pass, one allocation
  Heap::Free(bytes, &heap);

  ASSERT_EQ(TvMarshalRaw(&heap.callouts, kAllId, &value, &bytes, &length), kZelOk);
  // The raw form differs only by the missing header: three words of 4 bytes, so the members start
  // at offset 12.
  EXPECT_EQ(ToVec(bytes, length), std::vector<uint8_t>(kAllImage.begin() + 12, kAllImage.end()));
  Heap::Free(bytes, &heap);
  EXPECT_EQ(heap.live, 0);
}

TEST(TvMarshal, UnmarshalIsOneBlockAndRoundTrips) {
  Heap heap;
  GuardedBytes stream(kAllImage);
  void* out;
  ASSERT_EQ(TvUnmarshal(&heap.callouts, stream.data(), stream.size(), &out), kZelOk);
  // One block holds the structure and everything it points to, so the single Free of out below
  // releases it all.
  EXPECT_EQ(heap.allocs, 1);
  auto* v = static_cast<All*>(out);
  ExpectAllValue(v);
  // Everything the structure points to lies inside its one block.
  auto* block = static_cast<uint8_t*>(out);
  size_t blockSize = heap.sizes[out];
  for (const void* p : {(const void*)v->str, (const void*)v->seq.elements, (const void*)v->optStr}) {
    // 92 is where the members of All end with 8-byte pointers: b sits at offset 88 and takes 4
    // bytes. Tail padding is not counted, so texts and elements may start right there, before
    // sizeof(All).
    EXPECT_GE(static_cast<const uint8_t*>(p), block + 92);
    EXPECT_LT(static_cast<const uint8_t*>(p), block + blockSize);
  }
  // The text "hi" takes three bytes with its zero, so elements packed straight behind such a text
  // would be misaligned without padding.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v->seq.elements) % 4, 0u);

  uint8_t* again;
  uint32_t length;
  ASSERT_EQ(TvMarshal(&heap.callouts, kAllId, v, &again, &length), kZelOk);
  EXPECT_EQ(ToVec(again, length), kAllImage);
  Heap::Free(again, &heap);
  Heap::Free(out, &heap);

  // The headerless form of the same members.
  std::vector<uint8_t> raw(kAllImage.begin() + 12, kAllImage.end());
  GuardedBytes rawStream(raw);
  ASSERT_EQ(TvUnmarshalRaw(&heap.callouts, kAllId, rawStream.data(), rawStream.size(), &out), kZelOk);
  ExpectAllValue(static_cast<All*>(out));
  Heap::Free(out, &heap);
  EXPECT_EQ(heap.live, 0);
}

TEST(TvMarshal, LayoutOfPaddedStructures) {
  Heap heap;
  uint32_t size, align;
  ASSERT_EQ(TvTypeSize(dNine, 2, &heap.callouts, &size, &align), kZelOk);
  // The size stops at the last member, 8 + 1 = 9, where a C++ sizeof would round up to 16. The
  // rounding happens only between sequence elements.
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(align, 8u);
  uint32_t outerDesc[] = {10, kOuterId};
  ASSERT_EQ(TvTypeSize(outerDesc, 2, &heap.callouts, &size, &align), kZelOk);
  // n takes 0 to 8, x is aligned up from 9 to 12 and ends at 16, and the sequence starts there.
  EXPECT_EQ(size, 16u + sizeof(TvBusSequence<void>));
  // A missing definition counts as empty; an enumeration is a plain word.
  ASSERT_EQ(TvTypeSize(dMissing, 2, &heap.callouts, &size, &align), kZelOk);
  // The size query tolerates the undefined id; reading or writing such a structure fails with
  // errTvNoDefinition, as the refusal tests show.
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(align, 1u);
  ASSERT_EQ(TvTypeSize(dEnum, 2, &heap.callouts, &size, &align), kZelOk);
  EXPECT_EQ(size, 4u);
  // The definition records lay out exactly as their C++ images.
  uint32_t memberDesc[] = {10, kTvBusStructMemberId}, structDesc[] = {10, kTvBusStructId};
  // The definition types are built in, so their sizes must come out without any callouts to look
  // them up.
  ASSERT_EQ(TvTypeSize(memberDesc, 2, nullptr, &size, &align), kZelOk);
  EXPECT_EQ(size, sizeof(TvBusStructMember));
  ASSERT_EQ(TvTypeSize(structDesc, 2, nullptr, &size, &align), kZelOk);
  EXPECT_EQ(size, sizeof(TvBusStruct));
  EXPECT_EQ(align, alignof(TvBusStruct));
  // Descriptors that end early are refused.
  EXPECT_EQ(TvTypeSize(dSeqLong, 1, &heap.callouts, &size, &align), errTvMalformed);
  // This descriptor is complete, but Self contains itself by value and so has no finite size. The
  // call must return an error and not recurse without end.
  EXPECT_EQ(TvTypeSize(dSelf, 2, &heap.callouts, &size, &align), errTvMalformed);

  // Outer {Nine n; LONG x; sequence of Nine v}: x at 12, elements at a
  // stride of 16.
  std::vector<uint8_t> body = {
      0, 0, 0, 0, 0, 0, 0, 1, 0x21,            // n
      0xca, 0xfe, 0xba, 0xbe,                  // x
      0, 0, 0, 2,                              // v: two elements
      0, 0, 0, 0, 0, 0, 0, 2, 0x22,            //
      0, 0, 0, 0, 0, 0, 0, 3, 0x23,
  };
  GuardedBytes stream(Cat(Header(kOuterId, 3), body));
  void* out;
  ASSERT_EQ(TvUnmarshal(&heap.callouts, stream.data(), stream.size(), &out), kZelOk);
  auto* block = static_cast<uint8_t*>(out);
  uint32_t x;
  // Outer has no C++ counterpart here, so its members are copied out of the raw block by offset.
  memcpy(&x, block + 12, 4);
  EXPECT_EQ(x, 0xcafebabeu);
  EXPECT_EQ(block[8], 0x21);
  TvBusSequence<uint8_t> v;
  // Any element type would do for reading the count and pointer; uint8_t makes the offsets below
  // count in bytes.
  memcpy(&v, block + 16, sizeof v);
  ASSERT_EQ(v.count, 2u);
  int64_t second;
  // In memory the second Nine starts at 16, which is 9 rounded up to the alignment of 8, and its
  // octet is at 16 + 8. In the stream the elements follow each other every 9 bytes.
  memcpy(&second, v.elements + 16, 8);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(v.elements[16 + 8], 0x23);
  uint8_t* bytes;
  uint32_t length;
  ASSERT_EQ(TvMarshalRaw(&heap.callouts, kOuterId, out, &bytes, &length), kZelOk);
  // The padding must not leak into the stream: 9 + 4 + 4 + 2 * 9 = 35 bytes again.
  EXPECT_EQ(ToVec(bytes, length), body);
  Heap::Free(bytes, &heap);
  Heap::Free(out, &heap);
}

TEST(TvMarshal, StringsAndOptionals) {
  Heap heap;
  uint8_t* bytes;
  uint32_t length;
  const char* empty = "";
  // In memory a Text is just one pointer, so the address of the pointer serves as the structure.
  ASSERT_EQ(TvMarshalRaw(&heap.callouts, kTextId, &empty, &bytes, &length), kZelOk);
  // The length word counts the zero byte, so an empty text is written as length 1 and one 0.
  EXPECT_EQ(ToVec(bytes, length), (std::vector<uint8_t>{0, 0, 0, 1, 0}));
  Heap::Free(bytes, &heap);

  // Stream texts of length 0 and without their zero byte still come out as
  // terminated texts inside the block.
  struct Case {
    std::vector<uint8_t> body;
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0}, ""},
      {{0, 0, 0, 3, 'a', 'b', 'c'}, "abc"},
      {{0, 0, 0, 4, 'a', 0, 'c', 0}, "a"},
  };
  for (const Case& c : cases) {
    GuardedBytes stream(Cat(Header(kTextId, 5), c.body));
    void* out;
    ASSERT_EQ(TvUnmarshal(&heap.callouts, stream.data(), stream.size(), &out), kZelOk);
    const char* text = *static_cast<const char**>(out);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text);
    // The terminator itself must lie inside the block. For "abc" the stream has no zero byte, so
    // the block needs one byte more than the stream supplies.
    EXPECT_LT(static_cast<const uint8_t*>((const void*)text) + strlen(text),
              static_cast<uint8_t*>(out) + heap.sizes[out]);
    Heap::Free(out, &heap);
  }

  // An absent optional string: a null pointer and the single byte 0.
  int32_t seq[2];
  All value = MakeAll(seq);
  value.optStr = nullptr;
  int32_t present = 0x01020304;
  value.optLong = &present;
  ASSERT_EQ(TvMarshal(&heap.callouts, kAllId, &value, &bytes, &length), kZelOk);
  std::vector<uint8_t> expect = kAllImage;
  // The members before optStr take 2 + 2 + 4 + 4 + 8 + 8 + 7 + 12 = 47 bytes.
  auto at = expect.begin() + 12 + 47;  // the optStr and optLong bytes
  // Removes 7 bytes for optStr "x" (presence, length word, 'x', zero) and the single absent byte
  // of optLong. The six bytes put back are one absent mark, then a presence byte and its 4-byte
  // value.
  at = expect.erase(at, at + 8);
  expect.insert(at, {0x00, 0x01, 0x01, 0x02, 0x03, 0x04});
  EXPECT_EQ(ToVec(bytes, length), expect);
  void* out;
  ASSERT_EQ(TvUnmarshal(&heap.callouts, bytes, length, &out), kZelOk);
  EXPECT_EQ(static_cast<All*>(out)->optStr, nullptr);
  ASSERT_NE(static_cast<All*>(out)->optLong, nullptr);
  EXPECT_EQ(*static_cast<All*>(out)->optLong, 0x01020304);
  Heap::Free(out, &heap);
  Heap::Free(bytes, &heap);
  EXPECT_EQ(heap.live, 0);
}

TEST(TvMarshal, UnmarshalRefusals) {
  Heap heap;
  // Starts as a non-null value, so the first check below proves that a failing call clears the
  // pointer.
  void* out = reinterpret_cast<void*>(1);
  // Every truncation of a good stream is malformed and allocates nothing.
  for (uint32_t n = 0; n < kAllImage.size(); ++n) {
    // Copies exactly n bytes, so the guard page begins where the cut is. For n = 0 the pointer
    // already points at the guard page, and reading even one byte would fault.
    GuardedBytes stream(std::vector<uint8_t>(kAllImage.begin(), kAllImage.begin() + n));
    EXPECT_EQ(TvUnmarshal(&heap.callouts, stream.data(), stream.size(), &out), errTvMalformed) << n;
    EXPECT_EQ(out, nullptr);
  }
  // The whole stream has to be checked before memory is requested, otherwise a cut near the end
  // would show up here.
  EXPECT_EQ(heap.allocs, 0);

  // Refusals caused by content and not by a plain cut. With a count of 3 and two octets left, for
  // example, the count must be rejected before space is reserved for it. The enumeration id is
  // found by the lookup, but with another kind, and counts as undefined for a structure.
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    ZelStatus status;
  } cases[] = {
      {"bad magic", Cat({0x12, 0x34, 0x00, 0x03, 0, 2, 0, 1, 0xa1, 0x1c, 0x0d, 0xe5}, {}), errTvMalformed},
      {"other checksum", Header(kAllId, kInnerId), errTvMalformed},
      {"unknown type", Header(0x2fff0, 0), errTvNoDefinition},
      {"enumeration id", Header(0x20100, 0), errTvNoDefinition},
      {"nested missing", Header(kMissingId, 8), errTvNoDefinition},
      {"sequence count past the end", Cat(Header(kBytesId, 9), {0xff, 0xff, 0xff, 0xff, 1, 2}), errTvMalformed},
      {"sequence count one too many", Cat(Header(kBytesId, 9), {0, 0, 0, 3, 1, 2}), errTvMalformed},
      // Elements that read no bytes: only the count check stops a count
      // the stream cannot back.
      {"count of empty elements past the end", Cat(Header(kEmptiesId, 10), {0, 0, 0, 3}), errTvMalformed},
      {"string longer than the stream", Cat(Header(kTextId, 5), {0x7f, 0xff, 0xff, 0xff, 'a'}), errTvMalformed},
      {"deep list", {}, errTvMalformed},
  };
  // A linked list nested far deeper than any message: refused, not a
  // stack overflow.
  std::vector<uint8_t> deep = Header(kListId, 7);
  // Each node is 5 bytes: the value 1 and a presence byte saying that another node follows.
  for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {0, 0, 0, 1, 1});
  // Ends the list properly, so depth is the only reason left to refuse the stream.
  deep.insert(deep.end(), {0, 0, 0, 1, 0});
  // Index 9 is the "deep list" row, left empty in the table. Rows added above it shift this index.
  cases[9].stream = deep;
  for (const Case& c : cases) {
    // Reset for each row, so an allocation is reported against the row that caused it.
    heap.allocs = 0;
    GuardedBytes stream(c.stream);
    EXPECT_EQ(TvUnmarshal(&heap.callouts, stream.data(), stream.size(), &out), c.status) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
    EXPECT_EQ(heap.allocs, 0) << c.what;
  }

  // A longer stream is fine; the rest is ignored.
  GuardedBytes longer(Cat(kAllImage, {1, 2, 3}));
  ASSERT_EQ(TvUnmarshal(&heap.callouts, longer.data(), longer.size(), &out), kZelOk);
  ExpectAllValue(static_cast<All*>(out));
  Heap::Free(out, &heap);

  // A shallow list is fine.
  std::vector<uint8_t> shallow = Header(kListId, 7);
  for (int i = 0; i < 20; ++i) shallow.insert(shallow.end(), {0, 0, 0, uint8_t(i), 1});
  shallow.insert(shallow.end(), {0, 0, 0, 20, 0});
  ASSERT_EQ(TvUnmarshal(&heap.callouts, shallow.data(), uint32_t(shallow.size()), &out), kZelOk);
  int count = 0;
  // Values were written as 0 to 20, so the comparison also proves the order of the nodes. The last
  // presence byte is 0, which gives the null next that ends the loop.
  for (auto* node = static_cast<List*>(out); node; node = node->next) EXPECT_EQ(node->value, count++);
  EXPECT_EQ(count, 21);
  // Nested nodes share the block of the first, so one Free releases all 21. Freeing nodes one by
  // one would be wrong.
  Heap::Free(out, &heap);

  // No memory.
  heap.fail = true;
  // The stream is good, so the failing allocation is the only possible cause of the error.
  EXPECT_EQ(TvUnmarshal(&heap.callouts, kAllImage.data(), uint32_t(kAllImage.size()), &out), errTvNoMemory);
  EXPECT_EQ(out, nullptr);
  heap.fail = false;
  EXPECT_EQ(heap.live, 0);
}

TEST(TvMarshal, EmptyStructureAndStreamTypeId) {
  Heap heap;
  void* out = reinterpret_cast<void*>(1);
  std::vector<uint8_t> stream = Header(kEmptyId, 4);
  EXPECT_EQ(TvUnmarshal(&heap.callouts, stream.data(), uint32_t(stream.size()), &out), kZelOk);
  // Success with a null result: a structure without members needs no block. Callers must therefore
  // judge by the status and not by the pointer.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(heap.allocs, 0);
  uint8_t* bytes;
  uint32_t length;
  // A null value is accepted here because there are no members to read; the result is the bare
  // header.
  ASSERT_EQ(TvMarshal(&heap.callouts, kEmptyId, nullptr, &bytes, &length), kZelOk);
  EXPECT_EQ(ToVec(bytes, length), stream);
  Heap::Free(bytes, &heap);

  EXPECT_EQ(TvStreamTypeId(kAllImage.data(), 12), kAllId);
  // A header needs all 12 bytes. Short, null or foreign input yields 0 in place of a type id.
  EXPECT_EQ(TvStreamTypeId(kAllImage.data(), 11), 0u);
  std::vector<uint8_t> bad = kAllImage;
  // Byte 3 is the lowest byte of the big-endian magic, which turns 0x12340002 into 0x12340001.
  bad[3] = 0x01;
  EXPECT_EQ(TvStreamTypeId(bad.data(), uint32_t(bad.size())), 0u);
  EXPECT_EQ(TvStreamTypeId(nullptr, 0), 0u);
}

TEST(TvMarshal, MarshalRefusals) {
  Heap heap;
  int32_t seq[2];
  All value = MakeAll(seq);
  // Both outputs start with junk, so the checks after the first call show that a failure resets
  // them to null and 0.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(1);
  uint32_t length = 99;

  // A plain string must be present; only an optional one may be null, as optStr is in
  // StringsAndOptionals.
  const char* nullText = nullptr;
  EXPECT_EQ(TvMarshal(&heap.callouts, kTextId, &nullText, &bytes, &length), errTvMalformed);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(TvMarshal(&heap.callouts, 0x2fff0, &value, &bytes, &length), errTvNoDefinition);
  uint8_t gone = 0;
  EXPECT_EQ(TvMarshal(&heap.callouts, kMissingId, &gone, &bytes, &length), errTvNoDefinition);
  // A cycle in memory stops at the nesting bound.
  List loop{1, nullptr};
  loop.next = &loop;
  EXPECT_EQ(TvMarshal(&heap.callouts, kListId, &loop, &bytes, &length), errTvMalformed);
  // Self has no scalar at any level, so it does not matter what value really is. The type recurses
  // without end and has to hit a limit.
  EXPECT_EQ(TvMarshal(&heap.callouts, kSelfId, &value, &bytes, &length), errTvMalformed);
  EXPECT_EQ(heap.allocs, 0);  // a failed counting pass allocates nothing

  heap.fail = true;
  EXPECT_EQ(TvMarshal(&heap.callouts, kAllId, &value, &bytes, &length), errTvNoMemory);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(heap.live, 0);
}

TEST(TvMarshal, DefinitionsMarshalThemselves) {
  // A type file is a TvBusStruct record marshalled with the built-in
  // definitions; read it back and print it.
  Heap heap;
  uint8_t* bytes;
  uint32_t length;
  // Entry 2 of kDefs is Nine, so the expected bytes depend on the order of that table.
  ASSERT_EQ(TvMarshal(&heap.callouts, kTvBusStructId, &kDefs[2], &bytes, &length), kZelOk);
  std::vector<uint8_t> expect = Cat(Header(kTvBusStructId, kTvBusStructChecksum), {
      0x00, 0x02, 0x00, 0x03,                    // id
      0, 0, 0, 5, 'N', 'i', 'n', 'e', 0,         // name
      0x00, 0x00, 0x00, 0x02,                    // checksum
      0, 0, 0, 2,                                // two members
      0, 0, 0, 4, 'b', 'i', 'g', 0, 0, 0, 0, 1, 0, 0, 0, 5,
      0, 0, 0, 6, 's', 'm', 'a', 'l', 'l', 0, 0, 0, 0, 1, 0, 0, 0, 12,
  });
  EXPECT_EQ(ToVec(bytes, length), expect);
  void* out;
  ASSERT_EQ(TvUnmarshal(&heap.callouts, bytes, length, &out), kZelOk);
  auto* def = static_cast<TvBusStruct*>(out);
  EXPECT_EQ(def->id, kNineId);
  EXPECT_STREQ(def->name, "Nine");
  ASSERT_EQ(def->vMember.count, 2u);
  EXPECT_STREQ(def->vMember.elements[1].name, "small");
  ASSERT_EQ(def->vMember.elements[1].vType.count, 1u);
  EXPECT_EQ(def->vMember.elements[1].vType.elements[0], 12u);
  // Names, members and their descriptors all live in the block of def, so nothing read through def
  // may be used after this.
  Heap::Free(out, &heap);

  ZelStatus st;
  std::string text = Print(heap, expect, &st);
  EXPECT_EQ(st, kZelOk);
  // The match is exact, including the spaces before line ends. Each nested structure indents by 8
  // from its parent's brace, and the closing bracket follows the last element on the same line.
  EXPECT_EQ(text,
            "TvBusStruct {\n"
            "    id: 131075 (0x00020003)\n"
            "    name: \"Nine\" \n"
            "    checksum: 2 (0x00000002)\n"
            "    vMember: [ \n"
            "        TvBusStructMember {\n"
            "            name: \"big\" \n"
            "            vType: [ 5 (0x00000005)] \n"
            "        } TvBusStructMember\n"
            "        TvBusStructMember {\n"
            "            name: \"small\" \n"
            "            vType: [ 12 (0x0000000c)] \n"
            "        } TvBusStructMember] \n"
            "} TvBusStruct\n");
  Heap::Free(bytes, &heap);
  EXPECT_EQ(heap.live, 0);
}

TEST(TvPrintMessage, EveryTypeCodeExactText) {
  Heap heap;
  ZelStatus st;
  std::string text = Print(heap, kAllImage, &st);
  EXPECT_EQ(st, kZelOk);
  // The number in brackets shows the raw bits. 16-bit values print unsigned, so s = -1 appears as
  // 65535, while 32-bit values print signed, so 0x89abcdef appears as -1985229329. Sequence
  // elements follow each other without a separator, and u, whose type code 99 is unknown, prints
  // its name alone.
  EXPECT_EQ(text,
            "All {\n"
            "    s: 65535 (0xffff) \n"
            "    us: 4660 (0x1234) \n"
            "    l: -2 (0xfffffffe)\n"
            "    ul: -1985229329 (0x89abcdef)\n"
            "    ll: -3 (0xfffffffffffffffd)\n"
            "    ull: 72623859790382856 (0x0102030405060708)\n"
            "    str: \"hi\" \n"
            "    seq: [ 7 (0x00000007)-1 (0xffffffff)] \n"
            "    optStr: \"x\" \n"
            "    optLong: << not present >>\n"
            "    inner: \n"
            "        Inner {\n"
            "            a: 287454020 (0x11223344)\n"
            "            b: 5 (0x0005) \n"
            "            c: 6 (0x0006) \n"
            "        } Inner\n"
            "    e: 3 (0x00000003)\n"
            "    o: 171 (0xab) \n"
            "    b: true \n"
            "    u: \n"
            "} All\n");
  // Printing works straight from the stream and needs no block for the values.
  EXPECT_EQ(heap.allocs, 0);
}

TEST(TvPrintMessage, BoundedByTheStream) {
  Heap heap;
  ZelStatus st;
  // The last text lacks its zero byte and ends the buffer: printed up to
  // the stream's end, never beyond (the guard page would fault).
  EXPECT_EQ(Print(heap, Cat(Header(kTextId, 5), {0, 0, 0, 3, 'a', 'b', 'c'}), &st), "Text {\n    text: \"abc\" \n} Text\n");
  EXPECT_EQ(st, kZelOk);
  // A text printed up to its first zero byte.
  EXPECT_EQ(Print(heap, Cat(Header(kTextId, 5), {0, 0, 0, 3, 'a', 0, 'c'}), &st), "Text {\n    text: \"a\" \n} Text\n");

  // Output written before an error stays, and open braces are still closed. In "short value" one
  // byte is left for the two-byte b, so b and c print as 0 and only the status reveals the
  // failure. Errors found in the header or in the type itself print nothing.
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    ZelStatus status;
    const char* text;
  } cases[] = {
      {"text past the end", Cat(Header(kTextId, 5), {0, 0, 0, 9, 'a', 'b'}), errTvMalformed, "Text {\n    text: \n} Text"},
      {"count past the end", Cat(Header(kBytesId, 9), {0, 0, 0, 3, 1, 2}), errTvMalformed, "Bytes {\n    data: [ \n} Bytes"},
      {"short value", Cat(Header(kInnerId, 1), {0, 0, 0, 1, 0}), errTvMalformed,
       "Inner {\n    a: 1 (0x00000001)\n    b: 0 (0x0000) \n    c: 0 (0x0000) \n} Inner\n"},
      {"checksum", Header(kTextId, 6), errTvMalformed, ""},
      {"magic", Cat({0, 0, 0, 0}, Header(kTextId, 5)), errTvMalformed, ""},
      {"missing nested", Header(kMissingId, 8), errTvNoDefinition, "Missing {\n    gone: \n        \n} Missing"},
      {"contains itself", Header(kSelfId, 6), errTvMalformed, ""},
  };
  for (const Case& c : cases) {
    // Must come before the status check, because this call to Print is what sets st.
    EXPECT_EQ(Print(heap, c.stream, &st), c.text) << c.what;
    EXPECT_EQ(st, c.status) << c.what;
  }
}

TEST(TvMarshal, TypeNames) {
  const char* names[] = {"SHORT", "UNSIGNED_SHORT", "LONG", "UNSIGNED_LONG", "LONG_LONG", "UNSIGNED_LONG_LONG",
                         "STRING", "TYPE_SEQUENCE", "TYPE_OPTIONAL", "STRUCT", "ENUM", "OCTET", "BOOLEAN"};
  // Codes start at 1, so code 1 maps to names[0] and code 13 to names[12].
  for (uint32_t code = 1; code <= 13; ++code) EXPECT_STREQ(TvTypeName(code), names[code - 1]);
  EXPECT_STREQ(TvTypeName(0), "Type(0x0)");
  // Codes outside 1 to 13 come back as hexadecimal text; 0x63 is 99, the code that dUnknown uses.
  EXPECT_STREQ(TvTypeName(0x63), "Type(0x63)");
}
