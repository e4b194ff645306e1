#pragma once
// Header routines for messages composed straight into a caller's buffer:
// the guide stream, the access card and the tuner share them. The 12-byte
// header is big-endian: length at 0-1 (and as 24 bits at 5-7), command word
// at 2-3, sequence byte at 4, cookie at 8-11.
#include <cstdint>

// Rounds a requested length the way the receiver expects it: below 32
// becomes 32, anything else goes up to a multiple of 4 (at most 65532).
uint32_t ApgMsgRoundLength(uint32_t length);
// Writes the rounded length to bytes 0-1 and 5-7 and answers it.
// REQUIRES: the buffer holds at least 12 bytes.
uint32_t ApgMsgSetLength(uint8_t* message, uint32_t length);
// Writes the whole 16-bit command word (bytes 2-3).
void ApgMsgSetCommand(uint8_t* message, uint16_t command);
// Writes the cookie (bytes 8-11).
void ApgMsgSetCookie(uint8_t* message, uint32_t cookie);

// The media pipeline's names for the same routines.
inline uint32_t CamMsgSetSize(uint8_t* message, uint32_t size) { return ApgMsgSetLength(message, size); }
inline void CamMsgSetCommand(uint8_t* message, uint16_t command) { ApgMsgSetCommand(message, command); }
inline void CamMsgSetWord8(uint8_t* message, uint32_t word) { ApgMsgSetCookie(message, word); }
