// mkguide: writes a guide stream (frames as the receiver delivers them)
// from a text description.
//
//   mkguide [-o out.apg] [description]       (standard input without one)
//   mkguide [-o out.apg] --generate CHANNELS DAYS [GPS_START]
//   mkguide --acquisition DIR MARKER_TRANSPONDER CHANNELS DAYS
//
// A generated guide: a boot and a time object, then per channel its channel
// object, 20 program objects and one schedule object a day of 24 hourly
// events (the programs in turn), from GPS_START (default: today 00:00 UTC).
//
// The description, one item a line (a line starting "#" is a comment):
//   frames [network=N] [scid=N] [carousel=N] [max=N] [code=N]
//   object TYPE VERSION ID [TIME_FIRST_REFERENCED]   ... end
//   bits N VALUE            N bits of VALUE, most significant first
//   bytes HEX...            bytes in hex
//   text "..."              the bytes of a text
//   strings                 a multiple-string structure ...
//     entry LANG COMP "..." one entry (COMP 0 none, 1 title, 2 description,
//                           3 dictionary; others keep the text as it is)
//   endstrings
//   descriptors             a descriptor loop (its 16-bit length first) ...
//     descriptor TAG        one descriptor (8- or 16-bit length by tag) ...
//     enddescriptor
//   enddescriptors
//   nested TYPE VERSION ID [TIME] ... endnested
//                           an embedded object, its 16-bit length first
// Numbers are decimal or 0x hex.
//
// An acquisition: the files of network 0's marker, boot and data
// transponders (DIR/marker.apg, boot.apg, data.apg) for the receiver, the
// guide from today 00:00 UTC; on standard output one FREQUENCY=FILE a line
// for each frequency of the built-in table that tunes to one of them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/zeltime.h"
#include "satellite/card/digitaltuning.h"
#include "satellite/guide/apgutil.h"
#include "testing/guideenc/guideenc.h"
#include "testing/guideenc/generate.h"

namespace {

using guideenc::BitWriter;
using guideenc::Bytes;

struct Block {
  std::string kind;  // "object", "strings", "descriptors", "descriptor", "nested"
  BitWriter body;
  std::vector<guideenc::Entry> entries;
  std::vector<Bytes> descriptors;
  uint8_t tag = 0;
};

[[noreturn]] void Fail(int line, const std::string& why) {
  fprintf(stderr, "mkguide: line %d: %s\n", line, why.c_str());
  exit(2);
}

uint32_t Number(const std::string& s, int line) {
  char* end = nullptr;
  unsigned long v = strtoul(s.c_str(), &end, 0);
  if (s.empty() || *end) Fail(line, "not a number: " + s);
  return static_cast<uint32_t>(v);
}

// The quoted text of a line, with \" \\ \n and \xHH escapes.
std::string Quoted(const std::string& line, int n) {
  size_t a = line.find('"');
  size_t b = line.rfind('"');
  if (a == std::string::npos || b == a) Fail(n, "a text in double quotes is wanted");
  std::string out;
  for (size_t i = a + 1; i < b; i++) {
    if (line[i] != '\\' || i + 1 >= b) {
      out += line[i];
      continue;
    }
    char c = line[++i];
    if (c == 'n') {
      out += '\n';
    } else if (c == 'x' && i + 2 < b) {
      out += static_cast<char>(strtoul(line.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

Bytes Header(const std::vector<std::string>& w, int line) {
  if (w.size() < 4) Fail(line, "TYPE VERSION ID [TIME] wanted");
  return guideenc::ObjectHeader(static_cast<uint8_t>(Number(w[1], line)), static_cast<uint8_t>(Number(w[2], line)),
                                w.size() > 4 ? Number(w[4], line) : 0, Number(w[3], line));
}

constexpr uint8_t kGpsUtcOffset = 18;

uint32_t Today() {
  ZelTime now;
  now.SetNow();
  int64_t day = now.Value() / ZelTime::kNsPerSec / 86400 * 86400;
  return ApgUtil::TimeToGps(ZelTime(day * ZelTime::kNsPerSec), kGpsUtcOffset);
}

uint32_t Now() {
  ZelTime now;
  now.SetNow();
  return ApgUtil::TimeToGps(now, kGpsUtcOffset);
}

int Acquisition(const std::string& dir, uint32_t marker, uint32_t channels, uint32_t days) {
  if (marker >= 32) {
    fprintf(stderr, "mkguide: the marker transponder is 0 to 31\n");
    return 2;
  }
  for (const guideenc::TransponderFile& f : guideenc::GenerateAcquisition(marker, channels, days, Today(), Now(), kGpsUtcOffset)) {
    std::string path = dir + "/" + f.name + ".apg";
    FILE* out = fopen(path.c_str(), "wb");
    if (!out || fwrite(f.stream.data(), 1, f.stream.size(), out) != f.stream.size() || fclose(out) != 0) {
      fprintf(stderr, "mkguide: cannot write %s\n", path.c_str());
      return 1;
    }
    SatTransponderInfo t = GetTransponderInfo(0, static_cast<int32_t>(f.transponder));
    printf("%u=%s\n", t.frequency, path.c_str());
    if (t.secondFrequency != t.frequency) printf("%u=%s\n", t.secondFrequency, path.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* outPath = nullptr;
  const char* inPath = nullptr;
  std::vector<uint32_t> generate;
  bool generated = false;
  if (argc == 6 && !strcmp(argv[1], "--acquisition"))
    return Acquisition(argv[2], Number(argv[3], 0), Number(argv[4], 0), Number(argv[5], 0));
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "-o") && i + 1 < argc) {
      outPath = argv[++i];
    } else if (!strcmp(argv[i], "--generate")) {
      generated = true;
      while (i + 1 < argc && argv[i + 1][0] != '-') generate.push_back(Number(argv[++i], 0));
    } else if (argv[i][0] == '-') {
      fprintf(stderr,
              "usage: mkguide [-o out.apg] [description | --generate CHANNELS DAYS [GPS_START]]\n"
              "       mkguide --acquisition DIR MARKER_TRANSPONDER CHANNELS DAYS\n");
      return 2;
    } else {
      inPath = argv[i];
    }
  }
  if (generated) {
    if (generate.size() < 2 || generate.size() > 3 || inPath) {
      fprintf(stderr, "usage: mkguide [-o out.apg] --generate CHANNELS DAYS [GPS_START]\n");
      return 2;
    }
    uint32_t start = generate.size() > 2 ? generate[2] : 0;
    if (!start) start = Today();
    size_t objects = 0;
    Bytes stream = guideenc::GenerateGuide(generate[0], generate[1], start, kGpsUtcOffset, &objects);
    FILE* out = outPath ? fopen(outPath, "wb") : stdout;
    if (!out || fwrite(stream.data(), 1, stream.size(), out) != stream.size() || (outPath && fclose(out) != 0)) {
      fprintf(stderr, "mkguide: cannot write %s\n", outPath ? outPath : "standard output");
      return 1;
    }
    fprintf(stderr, "mkguide: %zu objects, %zu bytes\n", objects, stream.size());
    return 0;
  }
  std::ifstream file;
  if (inPath) {
    file.open(inPath);
    if (!file) {
      fprintf(stderr, "mkguide: cannot read %s\n", inPath);
      return 2;
    }
  }
  std::istream& in = inPath ? file : std::cin;
  guideenc::FrameShape shape;
  std::vector<Block> stack;
  Bytes stream;
  std::string text;
  int n = 0;
  size_t objects = 0;
  while (std::getline(in, text)) {
    n++;
    const std::string& line = text;
    std::istringstream ws(line);
    std::vector<std::string> w;
    for (std::string t; ws >> t;) w.push_back(t);
    if (w.empty() || w[0][0] == '#') continue;
    const std::string& k = w[0];
    if (k == "frames") {
      for (size_t i = 1; i < w.size(); i++) {
        size_t eq = w[i].find('=');
        std::string key = w[i].substr(0, eq);
        uint32_t v = Number(eq == std::string::npos ? "" : w[i].substr(eq + 1), n);
        if (key == "network") shape.networkId = static_cast<uint16_t>(v);
        else if (key == "scid") shape.scid = static_cast<uint16_t>(v);
        else if (key == "carousel") shape.carousel = static_cast<uint8_t>(v);
        else if (key == "max") shape.maxFrame = v;
        else if (key == "code") shape.messageCode = static_cast<uint16_t>(v);
        else Fail(n, "unknown frame setting " + key);
      }
      continue;
    }
    if (k == "object" || k == "nested") {
      if ((k == "object") != stack.empty()) Fail(n, k == "object" ? "object inside a block" : "nested outside an object");
      Block b;
      b.kind = k;
      b.body.PutBytes(Header(w, n));
      stack.push_back(b);
      continue;
    }
    if (stack.empty()) Fail(n, "outside an object: " + k);
    Block& top = stack.back();
    if (k == "bits") {
      if (w.size() != 3) Fail(n, "bits N VALUE");
      top.body.Put(Number(w[2], n), static_cast<int>(Number(w[1], n)));
    } else if (k == "bytes") {
      for (size_t i = 1; i < w.size(); i++) top.body.Put(Number("0x" + w[i], n), 8);
    } else if (k == "text") {
      top.body.PutBytes(Quoted(line, n));
    } else if (k == "strings" || k == "descriptors") {
      Block b;
      b.kind = k;
      stack.push_back(b);
    } else if (k == "entry") {
      if (top.kind != "strings" || w.size() < 4) Fail(n, "entry LANG COMP \"text\" inside strings");
      top.entries.push_back({static_cast<uint8_t>(Number(w[1], n)), static_cast<uint8_t>(Number(w[2], n)),
                             Quoted(line, n)});
    } else if (k == "descriptor") {
      if (top.kind != "descriptors" || w.size() != 2) Fail(n, "descriptor TAG inside descriptors");
      Block b;
      b.kind = k;
      b.tag = static_cast<uint8_t>(Number(w[1], n));
      stack.push_back(b);
    } else if (k == "end" || k == "endstrings" || k == "enddescriptors" || k == "enddescriptor" ||
               k == "endnested") {
      std::string want = k == "end" ? "object" : k.substr(3);
      if (top.kind != want) Fail(n, k + " closes no " + want);
      Block done = top;
      stack.pop_back();
      if (!done.body.Aligned()) Fail(n, "the bits of a " + want + " end inside a byte");
      try {
        if (want == "object") {
          guideenc::Append(&stream, guideenc::Stream(guideenc::Frames(done.body.Data(), shape)));
          objects++;
        } else if (want == "strings") {
          stack.back().body.PutBytes(guideenc::MultipleStrings(done.entries));
        } else if (want == "descriptor") {
          stack.back().descriptors.push_back(guideenc::Descriptor(done.tag, done.body.Data()));
        } else if (want == "descriptors") {
          stack.back().body.PutBytes(guideenc::DescriptorLoop(done.descriptors));
        } else {
          stack.back().body.Put(static_cast<uint32_t>(done.body.ByteCount()), 16);
          stack.back().body.PutBytes(done.body.Data());
        }
      } catch (const std::exception& e) {
        Fail(n, e.what());
      }
    } else {
      Fail(n, "unknown item " + k);
    }
  }
  if (!stack.empty()) Fail(n, "the description ends inside a " + stack.back().kind);
  FILE* out = outPath ? fopen(outPath, "wb") : stdout;
  if (!out || fwrite(stream.data(), 1, stream.size(), out) != stream.size() || (outPath && fclose(out) != 0)) {
    fprintf(stderr, "mkguide: cannot write %s\n", outPath ? outPath : "standard output");
    return 1;
  }
  fprintf(stderr, "mkguide: %zu objects, %zu bytes\n", objects, stream.size());
  return 0;
}
