// Readable printing of a stream with header, member by member.
#include "events/tvmarshal_internal.h"

#include <cstdio>
#include <cstring>

using namespace tvmarshal_internal;

namespace {

// Prints a marshalled message as indented text while decoding it once from front to back.
// TvPrintMessage reads the header to find the definition and checks its layout; then PrintStruct
// and PrintValue call each other, with the definition saying what to read next. They share the
// reader, whose position and overrun flag carry through the recursion, and the context with the
// output and indent level. Text goes out as it is decoded, so a failed call may already have
// printed part of the message.
struct TvPrintContext {
  FILE* out;
  int level = 0;
  void Indent() const {
    for (int i = 0; i < level; ++i) fputs("    ", out);
  }
};

const char* NameOr(const char* name) { return name ? name : ""; }

ZelStatus PrintValue(const TvMarshalCallouts* callouts, Desc d, TvStreamReader* r, TvPrintContext* ctx, int depth);

ZelStatus PrintStruct(const TvMarshalCallouts* callouts, const TvBusStruct* def, TvStreamReader* r,
                      TvPrintContext* ctx, int depth) {
  if (!def) return errTvNoDefinition;
  if (depth > kMaxDepth) return errTvMalformed;
  if (def->vMember.count && !def->vMember.elements) return errTvMalformed;
  fprintf(ctx->out, "%s {\n", NameOr(def->name));
  ctx->level++;
  ZelStatus st = kZelOk;
  for (uint32_t i = 0; i < def->vMember.count && !st; ++i) {
    const TvBusStructMember& member = def->vMember.elements[i];
    ctx->Indent();
    fprintf(ctx->out, "%s: ", NameOr(member.name));
    Desc md;
    // Fixed-size reads past the end give 0 and set overrun; the loop goes on, and TvPrintMessage
    // reports the overrun at the end.
    st = MemberDesc(member, &md) ? PrintValue(callouts, md, r, ctx, depth + 1) : errTvMalformed;
    fputs("\n", ctx->out);
  }
  // Reached after a member's error too, so the brace is closed and the level restored.
  ctx->level--;
  ctx->Indent();
  fprintf(ctx->out, "} %s", NameOr(def->name));
  return st;
}

// A stream text, printed no further than the stream holds it and its first
// zero byte.
ZelStatus PrintText(TvStreamReader* r, TvPrintContext* ctx) {
  uint32_t length = r->Read32();
  // A failed Read32 gives length 0, and Skip(0) would succeed, so overrun is tested first.
  const uint8_t* text = r->overrun ? nullptr : r->Skip(length);
  if (!text) return errTvMalformed;
  fputc('"', ctx->out);
  // The encoder counts the closing zero in the length: "id" is stored as 3 bytes and prints 2.
  fwrite(text, 1, strnlen(reinterpret_cast<const char*>(text), length), ctx->out);
  fputs("\" ", ctx->out);
  return kZelOk;
}

ZelStatus PrintValue(const TvMarshalCallouts* callouts, Desc d, TvStreamReader* r, TvPrintContext* ctx, int depth) {
  if (depth > kMaxDepth || !WellFormed(d)) return errTvMalformed;
  FILE* out = ctx->out;
  switch (d.Code()) {
    case kTvTypeShort:
    case kTvTypeUnsignedShort: {
      unsigned v = r->Read16();
      fprintf(out, "%d (0x%04x) ", v, v);
      break;
    }
    case kTvTypeLongLong:
    case kTvTypeUnsignedLongLong: {
      uint64_t v = r->Read64();
      fprintf(out, "%lld (0x%016llx)", static_cast<long long>(v), static_cast<unsigned long long>(v));
      break;
    }
    case kTvTypeLong:
    case kTvTypeUnsignedLong:
    case kTvTypeEnum: {
      // The 32-bit value: -1 prints as -1.
      uint32_t v = r->Read32();
      fprintf(out, "%ld (0x%08lx)", static_cast<long>(static_cast<int32_t>(v)), static_cast<unsigned long>(v));
      break;
    }
    case kTvTypeOctet: {
      unsigned v = r->Read8();
      fprintf(out, "%d (0x%02x) ", v, v);
      break;
    }
    case kTvTypeBoolean:
      fprintf(out, "%s ", r->Read8() ? "true" : "false");
      break;
    case kTvTypeString:
      return PrintText(r, ctx);
    case kTvTypeSequence: {
      uint32_t count = r->Read32();
      fputs("[ ", out);
      // Stops a huge count before the loop: 1000 elements with 12 bytes left are refused.
      if (r->overrun || count > r->Remaining()) return errTvMalformed;
      for (uint32_t i = 0; i < count; ++i) {
        // Rest drops the SEQUENCE word, so SEQUENCE STRUCT id becomes STRUCT id.
        if (ZelStatus st = PrintValue(callouts, d.Rest(), r, ctx, depth + 1)) return st;
        if (r->overrun) return errTvMalformed;
      }
      fputs("] ", out);
      break;
    }
    case kTvTypeOptional:
      // One presence byte, with the value right behind it when that byte is nonzero.
      if (r->Read8()) return PrintValue(callouts, d.Rest(), r, ctx, depth + 1);
      fputs("<< not present >>", out);
      break;
    case kTvTypeStruct: {
      // A nested structure sits one level below its member's line: inside the top structure its
      // name is at level 2 and its own members are at level 3.
      ctx->level++;
      fputs("\n", out);
      ctx->Indent();
      ZelStatus st = PrintStruct(callouts, FindStruct(callouts, d.w[1]), r, ctx, depth + 1);
      ctx->level--;
      return st;
    }
    default:
      // An unknown code consumes no bytes, matching TypeSize, which gives it no room.
      break;
  }
  return kZelOk;
}

}  // namespace

ZelStatus TvPrintMessage(const TvMarshalCallouts* callouts, const void* bytes, uint32_t length, FILE* out) {
  // A null buffer passes only with length 0.
  if (!out || (!bytes && length)) return errTvMalformed;
  TvStreamReader r(bytes, length);
  const TvBusStruct* def = nullptr;
  if (ZelStatus st = ReadHeader(callouts, &r, &def)) return st;
  // A structure that contains itself has no layout; refuse it before
  // printing it to the nesting bound.
  uint32_t size, align;
  if (ZelStatus st = StructLayout(def, callouts, 0, &size, &align)) return st;
  TvPrintContext ctx{out};
  if (ZelStatus st = PrintStruct(callouts, def, &r, &ctx, 0)) return st;
  fputs("\n", out);
  return r.overrun ? errTvMalformed : kZelOk;
}
