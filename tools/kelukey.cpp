// Presses keys on a running box as its remote or front panel would: asks
// the simulated front panel to send the packets.
//
//   kelukey [-d device] [-a address] KEY...   "PLAY", "UP:1200" (held ms), "125" (digits)
//   kelukey [-d device] -f BUTTONS...         front-panel button bits ("0x4", "4:800")
//   kelukey [-d device] [-a address] [-f]     the same words from standard input
//   kelukey [-d device] status                LEDs, micro version, blasts
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "input/keluremote.h"
#include "platform/frontpanel.h"

namespace {

// More than the box's release window, so that two words are two presses.
constexpr useconds_t kBetweenUs = 300000;

void Usage() {
  fprintf(stderr,
          "usage: kelukey [-d device] [-a address] [-f] [KEY[:ms]...]\n"
          "       kelukey [-d device] status\n"
          "KEY is a key name (PLAY, UP, NUM1, ...) or digits (125); with -f, front-panel\n"
          "button bits. Without keys, words are read from standard input.\n");
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[3];
  for (uint8_t v : bytes) snprintf(b, sizeof b, "%02x", v), s += b;
  return s;
}

bool Send(const std::string& device, const std::vector<uint8_t>& packet, int holdMs) {
  std::string answer = KeluFrontPanelControl("send " + Hex(packet) + " " + std::to_string(holdMs), device);
  if (answer != "ok") {
    fprintf(stderr, "kelukey: the front panel at %s does not answer%s%s\n", device.c_str(),
            answer.empty() ? "" : ": ", answer.c_str());
    return false;
  }
  usleep(static_cast<useconds_t>(holdMs) * 1000 + kBetweenUs);
  return true;
}

std::vector<uint8_t> NecPacket(TvKeyCode key, int address) {
  uint8_t p[5];
  MicroNecBytes(NecCodeForKey(key), address, p);
  return {0x80 | IRPACK_NEC, p[0], p[1], p[2], p[3], p[4]};
}

// One word; false when it names nothing or the panel does not answer.
bool Press(const std::string& device, const std::string& word, int address, bool panel) {
  std::string name = word;
  int hold = 0;
  size_t colon = word.find(':');
  if (colon != std::string::npos) {
    name = word.substr(0, colon);
    hold = atoi(word.c_str() + colon + 1);
  }
  if (panel) {
    char* end = nullptr;
    unsigned long bits = strtoul(name.c_str(), &end, 0);
    // Each data byte carries 7 bits; the box reads p1 + p2 x 256 + ...
    if (name.empty() || *end != 0 || bits == 0 || (bits & 0x80808080ul) != 0 || bits > 0xFFFFFFFFul) {
      fprintf(stderr, "kelukey: bad button bits %s\n", name.c_str());
      return false;
    }
    std::vector<uint8_t> p = {0x80 | IRPACK_FRONTPANEL};
    for (int i = 0; i < 4; i++) p.push_back(static_cast<uint8_t>((bits >> (8 * i)) & 0x7F));
    p.push_back(0);
    return Send(device, p, hold);
  }
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return isdigit(c); })) {
    for (char c : name)
      if (!Send(device, NecPacket(TVKEY_NUM0 + (c - '0'), address), hold)) return false;
    return true;
  }
  for (char& c : name) c = static_cast<char>(toupper(c));
  TvKeyCode key = TvKeyFromName(name.c_str());
  if (key == TVKEY_NONE || NecCodeForKey(key) == 0) {
    fprintf(stderr, "kelukey: no remote key %s\n", name.c_str());
    return false;
  }
  return Send(device, NecPacket(key, address), hold);
}

int Status(const std::string& device) {
  std::string s = KeluFrontPanelControl("status", device);
  if (s.compare(0, 3, "ok ") != 0) {
    fprintf(stderr, "kelukey: the front panel at %s does not answer\n", device.c_str());
    return 1;
  }
  std::istringstream in(s.substr(3));
  std::string field;
  int blasts = 0;
  while (in >> field) {
    size_t eq = field.find('=');
    std::string key = field.substr(0, eq), value = field.substr(eq + 1);
    if (key == "leds") {
      unsigned leds = static_cast<unsigned>(strtoul(value.c_str(), nullptr, 16));
      printf("LEDs:");
      for (int n = 0; n < 8; n++)
        if (leds & (1u << n)) printf(" %d", n);
      printf("\n");
    } else if (key == "version") {
      printf("Micro version: %s\n", value.c_str());
    } else if (key == "blasts") {
      blasts = atoi(value.c_str());
      printf("Blasts: %d\n", blasts);
    }
  }
  for (int i = 0; i < blasts; i++) {
    std::string b = KeluFrontPanelControl("blast " + std::to_string(i), device);
    printf("Blast %d: %s\n", i, b.compare(0, 3, "ok ") == 0 ? b.c_str() + 3 : b.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string device = getenv("REMOTE_DEVICE") && *getenv("REMOTE_DEVICE") ? getenv("REMOTE_DEVICE")
                                                                            : kFrontPanelDevice;
  int address = 0;
  bool panel = false;
  int opt;
  while ((opt = getopt(argc, argv, "d:a:fh")) != -1) {
    switch (opt) {
      case 'd': device = optarg; break;
      case 'a': address = atoi(optarg) & 0xF; break;
      case 'f': panel = true; break;
      default: Usage(); return opt == 'h' ? 0 : 2;
    }
  }
  if (optind < argc && strcmp(argv[optind], "status") == 0) return Status(device);
  std::vector<std::string> words(argv + optind, argv + argc);
  if (words.empty()) {
    std::string w;
    while (std::cin >> w) {
      if (w[0] == '#') {
        std::getline(std::cin, w);
        continue;
      }
      if (!Press(device, w, address, panel)) return 1;
    }
    return 0;
  }
  for (const std::string& w : words)
    if (!Press(device, w, address, panel)) return 1;
  return 0;
}
