// Multiple-string structures and the decodings of guide text.
#include "satellite/guide/apgtext.h"

#include <cstring>

#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "satellite/guide/apgcodebook.h"
#include "satellite/guide/apgfieldprogram.h"
#include "satellite/guide/apgobject.h"
#include "satellite/guide/apgstatus.h"

namespace {

const char kIdent[] = "ApgText";
constexpr uint32_t kEscape = 27;

// Bits of a byte string, most significant first.
struct Bits {
  const uint8_t* data;
  uint32_t total;
  uint32_t at = 0;
  uint32_t Left() const { return total - at; }
  uint32_t One() {
    uint32_t b = (data[at >> 3] >> (7 - (at & 7))) & 1;
    at++;
    return b;
  }
  uint32_t Eight() {
    uint32_t v = 0;
    for (int i = 0; i < 8; i++) v = v << 1 | One();
    return v;
  }
};

// Appends one decoded character while it and a final NUL fit.
struct Out {
  uint8_t* buffer;
  uint32_t size;
  uint32_t length = 0;
  int32_t fits = 1;
  void Put(const char* text, uint32_t n) {
    if (fits && length + n + 1 <= size) {
      memcpy(buffer + length, text, n);
    } else {
      fits = 0;
    }
    length += n;
  }
  int32_t End() {
    if (size > 0) buffer[length < size ? length : size - 1] = 0;
    return fits && length < size;
  }
};

ZelStatus StoreDeliver(ApgObject*, ApgParseFrame* frame, const ApgInstruction* step, uint32_t, uint32_t) {
  ref<ZelString> text;
  ZelStatus status = DecodeString(frame, &text);
  if (status == errApgUnknownType) {
    ZelLog(0, priwarn, kIdent, "AAA got errApgUnknownType working on %s - %s", ApgOpcodeName(step->opcode),
           "<NULL>");
    ZelString::Create(&text, frame->Pool(), "");
    status = kZelOk;
  }
  if (status != kZelOk) return status;
  return frame->StoreCore(step->target, text.get());
}

}  // namespace

const uint8_t* ApgTitleCodeBook() { return kApgTitleCodeBook; }
const uint8_t* ApgDescriptionCodeBook() { return kApgDescriptionCodeBook; }

ZelStatus ReadMultipleStrings(ApgParseFrame* frame, const ApgInstruction* step) {
  if (frame->GetRegister(step->operand) == 0) return kZelOk;
  ApgFieldLexer* lx = frame->Lexer();
  uint32_t count = lx->ReadBits(8);
  if (!lx->IsValid()) return errApgLexerExhausted;
  ApgFunctionStringFn deliver = nullptr;
  switch (step->opcode) {
    case eStoreHtmlString:
    case eStoreString: deliver = StoreDeliver; break;
    case eFunctionString:
    case eFunctionHtmlString: deliver = step->function.withString; break;
    default: break;
  }
  int32_t markup = step->opcode == eStoreString || step->opcode == eFunctionHtmlString;
  int32_t delivered = 0;
  int32_t sawPreferred = 0;
  ZelStatus status = kZelOk;
  for (uint32_t i = 0; i < count && status == kZelOk; i++) {
    frame->languageCodeM = lx->ReadBits(5);
    frame->compressionTypeM = lx->ReadBits(3);
    frame->compressedLengthM = lx->ReadBits(16);
    if (!lx->IsValid()) return errApgLexerExhausted;
    frame->dataPendingM = 1;
    frame->markupM = markup;
    uint32_t language = frame->languageCodeM;
    uint32_t length = frame->compressedLengthM;
    if (deliver && (!delivered || (language == 0 && !sawPreferred))) {
      status = deliver(frame->Object(), frame, step, length, language);
      delivered = 1;
    } else {
      ref<ZelString> discard;
      status = DecodeString(frame, &discard);
      if (status == errApgUnknownType) status = kZelOk;
    }
    if (language == 0) sawPreferred = 1;
    if (status == kZelOk && frame->dataPendingM) {
      lx->SkipBytes(length);
      if (!lx->IsValid()) return errApgLexerExhausted;
    }
    frame->dataPendingM = 0;
  }
  return status;
}

ZelStatus DecodeString(ApgParseFrame* frame, ref<ZelString>* out) {
  ZelMempool* pool = frame->Pool();
  ApgFieldLexer* lx = frame->Lexer();
  uint32_t n = frame->compressedLengthM;
  uint8_t local[ApgState::kStringBufferBytes];
  uint8_t* data = n <= sizeof local ? local : static_cast<uint8_t*>(pool->Alloc(n, kOwnerApg));
  int32_t got = lx->ReadBytesInto(data, n);
  frame->dataPendingM = 0;
  if (!got) {
    if (data != local) pool->Free(data);
    return errApgLexerExhausted;
  }
  uint8_t own[ApgState::kStringBufferBytes];
  ApgState* state = frame->State();
  uint8_t* buffer = state ? state->StringBuffer() : own;
  uint32_t size = ApgState::kStringBufferBytes;
  uint8_t* temp = nullptr;
  uint32_t length = 0;
  uint32_t type = frame->compressionTypeM;
  ZelStatus status = kZelOk;
  auto decode = [&](uint8_t* into, uint32_t room) -> int32_t {
    switch (type) {
      case kApgTextNone: {
        uint32_t k = n < room ? n : (room ? room - 1 : 0);
        memcpy(into, data, k);
        into[k] = 0;
        length = n;
        return n < room;
      }
      case kApgTextTitle: return DecodeHuffman(data, n, into, room, &length, kApgTitleCodeBook);
      case kApgTextDescription: return DecodeHuffman(data, n, into, room, &length, kApgDescriptionCodeBook);
      default: return DecodeDictionary(data, n, into, room, &length);
    }
  };
  if (type > kApgTextDictionary) {
    ZelLog(0, prierr, kIdent, "Unknown string compression type %ld", static_cast<long>(type));
    buffer[0] = 0;
    status = errApgUnknownType;
  } else if (!decode(buffer, size)) {
    temp = static_cast<uint8_t*>(pool->Alloc(length + 1, kOwnerApg));
    decode(temp, length + 1);
    buffer = temp;
  }
  if (data != local) pool->Free(data);
  ApgLatin1ToString(pool, buffer, temp ? length + 1 : size, out);
  if (status == kZelOk && frame->markupM) {
    ref<ZelString> plain = *out;
    MarkupToStoredText(pool, plain->Utf8(), out, 0);
  }
  if (temp) {
    ZelLog(0, priinfo, kIdent, "APG String Buffer overflow: temporary %ld byte buffer created",
           static_cast<long>(length + 1));
    pool->Free(temp);
  }
  return status;
}

int32_t DecodeHuffman(const uint8_t* data, uint32_t length, uint8_t* buffer, uint32_t size, uint32_t* outLength,
                      const uint8_t* codeBook) {
  Bits in{data, length * 8};
  Out out{buffer, size};
  uint32_t prev = 0;
  for (;;) {
    uint32_t c;
    if (prev == kEscape || prev >= 128) {
      if (in.Left() < 8) break;
      c = in.Eight();
    } else {
      uint32_t offset = uint32_t{codeBook[2 * prev]} << 8 | codeBook[2 * prev + 1];
      uint32_t node = 0;
      int32_t ended = 0;
      for (;;) {
        if (in.Left() == 0) {
          ended = 1;
          break;
        }
        uint32_t b = codeBook[offset + 2 * node + in.One()];
        if (b >= 128) {
          c = b - 128;
          break;
        }
        node = b;
      }
      if (ended) break;
      // A decoded escape only switches the next character to a literal.
      if (c == kEscape) {
        prev = kEscape;
        continue;
      }
    }
    if (c == 0) break;
    char ch = static_cast<char>(c);
    out.Put(&ch, 1);
    prev = c;
  }
  *outLength = out.length;
  return out.End();
}

int32_t DecodeDictionary(const uint8_t* data, uint32_t length, uint8_t* buffer, uint32_t size,
                         uint32_t* outLength) {
  Out out{buffer, size};
  for (uint32_t i = 0; i < length;) {
    uint32_t code = data[i++];
    if (code <= 3) {
      if (i >= length) break;
      uint32_t arg = data[i++];
      if (code == 3) {
        char ch = static_cast<char>(arg);
        out.Put(&ch, 1);
      } else {
        const char* word = ApgDictionaryWord(code, arg);
        out.Put(word, static_cast<uint32_t>(strlen(word)));
      }
    } else {
      const char* fragment = ApgDictionaryFragment(code);
      out.Put(fragment, static_cast<uint32_t>(strlen(fragment)));
    }
  }
  *outLength = out.length;
  if (length == 0 && size == 0) return 0;
  return out.End();
}

void ApgLatin1ToString(ZelMempool* pool, const uint8_t* text, uint32_t n, ref<ZelString>* out) {
  ZelString::FromLatin1(out, pool, reinterpret_cast<const char*>(text), static_cast<int32_t>(strnlen(
                                                                               reinterpret_cast<const char*>(text), n)));
}
