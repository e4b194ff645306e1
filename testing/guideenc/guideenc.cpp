// The guide stream encoder.
#include "testing/guideenc/guideenc.h"

#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>

#include "satellite/guide/apgcodebook.h"
#include "satellite/guide/apgtext.h"

namespace guideenc {

// Builds the bytes of a guide stream, most significant bit first, from bit fields up to whole
// frames. BitWriter collects fields of up to 32 bits, while the big-endian stores fill vectors
// that already have their size. Text passes through Compress into the entries of MultipleStrings,
// and Descriptor and DescriptorLoop put lengths in front of finished bytes. Frames cuts a complete
// object into chunks, has Frame wrap each one, and Stream joins them. Calls share nothing but two
// lookup tables, built on first use.
void BitWriter::Put(uint32_t value, int n) {
  for (int i = n - 1; i >= 0; i--) {
    // A byte is opened only when a bit is about to go into it, so an aligned writer has no empty
    // byte at its end. Put(5, 3) on an empty writer leaves 0xA0 with bitsM at 3.
    if (bitsM == 0) bytesM.push_back(0);
    if ((value >> i) & 1) bytesM.back() |= static_cast<uint8_t>(0x80 >> bitsM);
    bitsM = (bitsM + 1) & 7;
  }
}

void BitWriter::PutBytes(const Bytes& bytes) {
  for (uint8_t b : bytes) Put(b, 8);
}

void BitWriter::PutBytes(const std::string& bytes) {
  for (char c : bytes) Put(static_cast<uint8_t>(c), 8);
}

void BitWriter::Align() {
  // With 3 bits used this adds 5 zeros; an aligned writer gets nothing, not a whole zero byte.
  if (bitsM) Put(0, 8 - bitsM);
}

// Overwrites in place and never grows the vector: at + 1 must already be inside it.
void Put16(Bytes* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v >> 8);
  (*b)[at + 1] = static_cast<uint8_t>(v);
}

void Put24(Bytes* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v >> 16);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
  (*b)[at + 2] = static_cast<uint8_t>(v);
}

void Put32(Bytes* b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v >> 16));
  Put16(b, at + 2, static_cast<uint16_t>(v));
}

// more must not be *b itself, since insert may not take iterators into its own vector.
void Append(Bytes* b, const Bytes& more) { b->insert(b->end(), more.begin(), more.end()); }

Bytes ObjectHeader(uint8_t type, uint8_t version, uint32_t timeFirstReferenced, uint32_t objectId) {
  Bytes h(12);
  h[0] = type;
  h[1] = version;
  Put16(&h, 2, 0xFFFF);
  Put32(&h, 4, timeFirstReferenced);
  Put32(&h, 8, objectId);
  return h;
}

Bytes Descriptor(uint8_t tag, const Bytes& body) {
  Bytes d;
  d.push_back(tag);
  // The tag's top bit sets the width of the length: 300 bytes under 0x85 get 0x01 0x2C, under 0x0E
  // they throw.
  if (tag >= 0x80) {
    if (body.size() > 0xFFFF) throw std::length_error("descriptor body above 65535 bytes");
    d.push_back(static_cast<uint8_t>(body.size() >> 8));
  } else if (body.size() > 0xFF) {
    throw std::length_error("descriptor body above 255 bytes for a short tag");
  }
  d.push_back(static_cast<uint8_t>(body.size()));
  Append(&d, body);
  return d;
}

Bytes DescriptorLoop(const std::vector<Bytes>& descriptors) {
  // Gathered first because the length goes in front; an empty list gives two zero bytes.
  Bytes all;
  for (const Bytes& d : descriptors) Append(&all, d);
  Bytes out(2);
  Put16(&out, 0, static_cast<uint16_t>(all.size()));
  Append(&out, all);
  return out;
}

namespace {

using CodeKey = std::tuple<int, int, int>;

const std::map<CodeKey, std::string>& CodeWords() {
  static const std::map<CodeKey, std::string> words = [] {
    std::map<CodeKey, std::string> m;
    for (uint32_t i = 0; i < kApgCodeWordCount; i++) {
      const ApgCodeWord& w = kApgCodeWords[i];
      CodeKey k{w.book, w.prior, w.symbol};
      // For a repeated key the first listing stays, unless a later one is exactly "0".
      auto it = m.find(k);
      // A context with nothing to code lists its escape twice: send "0".
      if (it == m.end() || std::string(w.code) == "0") m[k] = w.code;
    }
    return m;
  }();
  return words;
}

void PutCode(BitWriter* w, const std::string& code) {
  for (char c : code) w->Put(c == '1', 1);
}

Bytes Huffman(int book, const std::string& text) {
  const auto& words = CodeWords();
  BitWriter w;
  int prev = 0;
  // After an escape (27) or a byte from 128 up, the next character goes out as 8 plain bits with
  // no code word.
  auto literal = [](int p) { return p == 27 || p >= 128; };
  auto code = [&](int p, int c) -> const std::string* {
    auto it = words.find(CodeKey{book, p, c});
    return it == words.end() ? nullptr : &it->second;
  };
  for (char ch : text) {
    int c = static_cast<uint8_t>(ch);
    if (literal(prev)) {
      w.Put(static_cast<uint32_t>(c), 8);
    } else if (const std::string* k = c != 27 ? code(prev, c) : nullptr) {
      PutCode(&w, *k);
    } else {
      // Reached when the context lacks the character, and for 27 itself, whose code word means
      // escape.
      const std::string* esc = code(prev, 27);
      if (!esc) throw std::runtime_error("a context without an escape");
      PutCode(&w, *esc);
      w.Put(static_cast<uint32_t>(c), 8);
    }
    prev = c;
  }
  // The text ends with a 0 coded in the last character's context; empty text is just that
  // terminator in context 0.
  if (literal(prev)) {
    w.Put(0, 8);
  } else if (const std::string* end = code(prev, 0)) {
    PutCode(&w, *end);
  } else {
    PutCode(&w, *code(prev, 27));
    w.Put(0, 8);
  }
  w.Align();
  return w.Data();
}

// Greedy: takes the longest word or fragment that matches at each position, without looking ahead.
Bytes Dictionary(const std::string& text) {
  struct Code {
    std::string text;
    Bytes code;
  };
  static const std::vector<Code> codes = [] {
    std::vector<Code> v;
    // The first byte tells the kinds apart: 0 to 2 is a page with an index after it, 3 a literal,
    // 4 and up a fragment.
    for (uint32_t page = 0; page < 3; page++)
      for (uint32_t i = 0; i < 256; i++) v.push_back({ApgDictionaryWord(page, i), {uint8_t(page), uint8_t(i)}});
    for (uint32_t c = 4; c < 256; c++) v.push_back({ApgDictionaryFragment(c), {uint8_t(c)}});
    return v;
  }();
  Bytes out;
  size_t at = 0;
  while (at < text.size()) {
    const Code* best = nullptr;
    for (const Code& p : codes) {
      // An empty entry would match anywhere and move at by nothing, so the loop could run forever.
      if (p.text.empty() || p.text.size() > text.size() - at) continue;
      if (text.compare(at, p.text.size(), p.text) != 0) continue;
      // On equal length the shorter code wins: a one-byte fragment beats a two-byte word.
      if (!best || p.text.size() > best->text.size() ||
          (p.text.size() == best->text.size() && p.code.size() < best->code.size()))
        best = &p;
    }
    if (best) {
      Append(&out, best->code);
      at += best->text.size();
    } else {
      out.push_back(3);
      out.push_back(static_cast<uint8_t>(text[at++]));
    }
  }
  return out;
}

}  // namespace

Bytes Compress(uint8_t compression, const std::string& text) {
  switch (compression) {
    case kTitle: return Huffman(1, text);
    case kDescription: return Huffman(2, text);
    case kDictionary: return Dictionary(text);
    default: return Bytes(text.begin(), text.end());
  }
}

Bytes MultipleStrings(const std::vector<Entry>& entries) {
  BitWriter w;
  w.Put(static_cast<uint32_t>(entries.size()), 8);
  for (const Entry& e : entries) {
    // A raw entry still sends its compression number, which then only labels the data.
    Bytes data = e.raw ? Bytes(e.text.begin(), e.text.end()) : Compress(e.compression, e.text);
    // Language and compression share a byte: 1 and 3 give 0x0B.
    w.Put(e.language, 5);
    w.Put(e.compression, 3);
    w.Put(static_cast<uint32_t>(data.size()), 16);
    w.PutBytes(data);
  }
  return w.Data();
}

namespace {
uint32_t Pad(uint32_t n) {
  // 33 becomes 36; 13 becomes 16 and is then raised to 32.
  uint32_t p = (n + 3) & ~3u;
  return p < 32 ? 32 : p;
}
}  // namespace

Bytes Frame(uint8_t flags, const Bytes& payload, const FrameShape& shape, uint32_t objectFrameLength,
            uint32_t objectSize) {
  bool start = flags & 0x80;
  uint32_t header = start ? 24 : 12;
  uint32_t length = Pad(header + static_cast<uint32_t>(payload.size()));
  // The zero fill also serves as the padding and as the header bytes not stored below.
  Bytes f(length, 0);
  Put16(&f, 0, static_cast<uint16_t>(length));
  Put16(&f, 2, shape.messageCode);
  f[4] = flags;
  if (start) Put24(&f, 5, objectFrameLength);
  Put32(&f, 8, shape.stamp);
  if (start) {
    Put32(&f, 12, objectSize);
    Put32(&f, 16, shape.networkId);
    Put16(&f, 20, shape.scid);
    f[23] = shape.carousel;
  }
  memcpy(f.data() + header, payload.data(), payload.size());
  return f;
}

std::vector<Bytes> Frames(const Bytes& object, const FrameShape& shape) {
  // Rounding down keeps Pad from lifting a full frame above the limit: 101 becomes 100, and 24 +
  // 76 fits exactly.
  uint32_t max = shape.maxFrame & ~3u;
  if (max < 32 || max > 4096) throw std::invalid_argument("frame size outside 32..4096");
  // Only the last frame is padded: the others' payloads join without gaps.
  std::vector<Bytes> chunks;
  size_t at = 0;
  uint32_t room = max - 24;
  // Runs at least once, so an empty object still gets one frame.
  do {
    size_t n = std::min<size_t>(room, object.size() - at);
    chunks.emplace_back(object.begin() + static_cast<long>(at), object.begin() + static_cast<long>(at + n));
    at += n;
    room = max - 12;
  } while (at < object.size());
  // One start header plus all payloads with their padding. With maxFrame 32, a 30-byte object
  // splits into 8, 20 and 2 bytes: 24 + 8 + 20 + 20 = 72, while objectSize stays 30.
  uint32_t total = 24;
  for (size_t i = 0; i < chunks.size(); i++) {
    uint32_t header = i == 0 ? 24 : 12;
    total += Pad(header + static_cast<uint32_t>(chunks[i].size())) - header;
  }
  std::vector<Bytes> frames;
  for (size_t i = 0; i < chunks.size(); i++) {
    // A lone frame carries both flags, 0xC0.
    uint8_t flags = static_cast<uint8_t>((i == 0 ? 0x80 : 0) | (i + 1 == chunks.size() ? 0x40 : 0));
    frames.push_back(Frame(flags, chunks[i], shape, Pad(total), static_cast<uint32_t>(object.size())));
  }
  return frames;
}

Bytes Stream(const std::vector<Bytes>& frames) {
  Bytes all;
  for (const Bytes& f : frames) Append(&all, f);
  return all;
}

}  // namespace guideenc
