/*
 * Converts the switcher connection's messages between memory and their byte images, and the key
 * between bytes and text. The encoders clear the whole image before writing big-endian words into
 * it, so bytes without a field go out as zero. The decoders copy fields without judging them. Text
 * made by EvtEncodeKeyText gives the same key back through EvtDecodeKey.
 */
#include "events/evtwire.h"

#include <cstring>

void EvtEncodeHandshake(const EvtHandshake& handshake, uint8_t out[kEvtHandshakeSize]) {
  std::memset(out, 0, kEvtHandshakeSize);
  EvtPutWireWord(out, kEvtHandshakeMagicOffset, handshake.magic);
  // The key is a byte string, not words, so it is copied without any byte-order change.
  std::memcpy(out + kEvtHandshakeKeyOffset, handshake.key, kEvtKeySize);
  EvtPutWireWord(out, kEvtHandshakeTransportOffset, handshake.transport);
  EvtPutWireWord(out, kEvtHandshakeGroupOffset, handshake.groupId);
}

void EvtDecodeHandshake(const uint8_t in[kEvtHandshakeSize], EvtHandshake* out) {
  out->magic = EvtGetWireWord(in, kEvtHandshakeMagicOffset);
  std::memcpy(out->key, in + kEvtHandshakeKeyOffset, kEvtKeySize);
  out->transport = EvtGetWireWord(in, kEvtHandshakeTransportOffset);
  out->groupId = EvtGetWireWord(in, kEvtHandshakeGroupOffset);
}

namespace {
// Not a hex parser: the launcher writes lower-case digits, and anything else
// must give a key that matches nothing rather than be refused.
uint32_t KeyDigit(unsigned char c) { return (c >= 'a' && c <= 'f') ? c - 87u : c - 48u; }
}  // namespace

void EvtDecodeKey(const char* text, uint8_t key[kEvtKeySize]) {
  // Cleared before the check, so the early return for null or a wrong length leaves the zero key.
  std::memset(key, 0, kEvtKeySize);
  if (text == nullptr || std::strlen(text) != kEvtKeyTextLength) return;
  for (size_t i = 0; i < kEvtKeySize; ++i) {
    const auto hi = static_cast<unsigned char>(text[2 * i]);
    const auto lo = static_cast<unsigned char>(text[2 * i + 1]);
    // "a7" gives 16 * 10 + 7 = 167 (0xa7). Upper-case "A0" gives 16 * 17 + 0 = 272, which the mask
    // cuts to 16.
    key[i] = static_cast<uint8_t>((16u * KeyDigit(hi) + KeyDigit(lo)) & 0xFF);
  }
}

void EvtEncodeKeyText(const uint8_t key[kEvtKeySize], char out[kEvtKeyTextLength + 1]) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < kEvtKeySize; ++i) {
    out[2 * i] = kDigits[key[i] >> 4];
    out[2 * i + 1] = kDigits[key[i] & 0xF];
  }
  // Index 32, so out needs 33 bytes.
  out[kEvtKeyTextLength] = '\0';
}

void EvtEncodeHandshake2(uint32_t connectionId, uint8_t out[kEvtHandshake2Size]) {
  std::memset(out, 0, kEvtHandshake2Size);
  EvtPutWireWord(out, 0, connectionId);
}

uint32_t EvtDecodeHandshake2(const uint8_t in[kEvtHandshake2Size]) { return EvtGetWireWord(in, 0); }

void EvtEncodeControl(uint32_t subCode, uint32_t word1, uint32_t word2, uint32_t word3,
                      uint8_t out[kEvtWireEventSize]) {
  std::memset(out, 0, kEvtWireEventSize);
  // ON_EVENT (9) gives 0x00090013: the sub-code in the upper half, type 19 in the lower.
  EvtPutWireWord(out, 0, EvtControlWord0(subCode));
  EvtPutWireWord(out, 4, word1);
  EvtPutWireWord(out, 8, word2);
  EvtPutWireWord(out, 12, word3);
}

// The names are string literals, so the caller never frees them, but it must handle null before
// printing.
const char* EvtSwitcherCodeName(uint32_t subCode) {
  switch (subCode) {
    case CLIENT_FINISHED: return "CLIENT_FINISHED";
    case UNLISTEN: return "UNLISTEN";
    case CLIENT_DIE: return "CLIENT_DIE";
    case MFS_ACTIVE: return "MFS_ACTIVE";
    case ON_EVENT: return "ON_EVENT";
    case OFF_EVENT: return "OFF_EVENT";
    case ALL_EVENT: return "ALL_EVENT";
    case UNALL_EVENT: return "UNALL_EVENT";
    case CLIENT_STARTUP: return "CLIENT_STARTUP";
    case PING: return "PING";
    default: return nullptr;
  }
}
