// kelures [ID=VALUE...]: lists the interface's resources as an installed
// software system brings them, for kelush to store on the box's volume: the
// first line "checksum SUM" (the resource checksum the box expects), then one
// line "ID HEX" per text, ID in hex and HEX its UTF-8 bytes in hex, so that no
// text can change the script that reads them. The values given on the
// command line come first (a box's own settings, such as its dialog
// time-out), then the recorder's values (its times, qualities and bit
// rates: the screens read some of them too, and the recorder's meaning
// holds), then the toolkit's texts and the screens' own; an id that came
// earlier is skipped (the first wins). The toolkit's pictures are left out:
// the interface logs each one missing and draws on.
//
// The listing is all it does: the volume is written by the box's own
// program, whose objects in the shared pools carry its own virtual tables.
#include <cstdio>
#include <cstdlib>
#include <set>

#include "graphics/src/data/resource/resources.h"
#include "pvr/recorder/recorderresources.h"
#include "ui/framework/uiresources.h"
#include "ui/recordings/recordingtexts.h"

namespace {

std::set<uint32_t> gSeen;

void Print(uint32_t id, const char* text) {
  if (!gSeen.insert(id).second) return;
  printf("%x ", id);
  for (const char* c = text; *c; c++) printf("%02x", static_cast<unsigned char>(*c));
  printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    char* end = nullptr;
    unsigned long id = strtoul(argv[i], &end, 0);
    if (id == 0 || id > 0xFFFFFFFFul || *end != '=') {
      fprintf(stderr, "usage: kelures [ID=VALUE...]\n");
      return 2;
    }
  }
  printf("checksum %s\n", kRmBuiltInChecksum);
  for (int i = 1; i < argc; i++) {
    char* end = nullptr;
    unsigned long id = strtoul(argv[i], &end, 0);
    Print(static_cast<uint32_t>(id), end + 1);
  }
  ForEachRecorderResource([](uint32_t id, const char* text) { Print(id, text); });
  int32_t n = 0;
  const UiResourceText* texts = UiResourceTexts(&n);
  for (int32_t i = 0; i < n; i++) Print(texts[i].id, texts[i].text);
  RecordingTexts::ForEach([](const UiResourceText& t) { Print(t.id, t.text); });
  return fflush(stdout) == 0 ? 0 : 1;
}
