#pragma once
// Resource ids: the group number in bits 31..16, the item number in bits
// 15..0. A missing id is reported with a pointer to this file, so every id
// code reads lives here.
#include <cstdint>

using RmId = uint32_t;

constexpr RmId RmMakeId(uint32_t group, uint32_t item) { return (group << 16) | (item & 0xFFFF); }
constexpr uint32_t RmGroupOf(RmId id) { return id >> 16; }
constexpr uint32_t RmItemOf(RmId id) { return id & 0xFFFF; }

// "No resource" to RmGetImage.
constexpr RmId kRmNone = 0;

// The group the service-connection process reads alone.
constexpr RmId kRmGroupServiceConnection = 0x310000;
// Its dial-up texts: numbers, servers and PPP logins of the service call.
constexpr RmId kRmBakPhone = 0x310017;
constexpr RmId kRmDefHost = 0x310018;
constexpr RmId kRmDefPhone = 0x310019;
constexpr RmId kRmDefPort = 0x31001A;
constexpr RmId kRmDefPppPasswd = 0x31001B;
constexpr RmId kRmDefPppUser = 0x31001C;
constexpr RmId kRmDefPppDomain = 0x31001D;
constexpr RmId kRmEmgHost = 0x31001E;
constexpr RmId kRmEmgPhone = 0x31001F;
constexpr RmId kRmEmgPort = 0x310020;
constexpr RmId kRmEmgPppPasswd = 0x310021;
constexpr RmId kRmEmgPppUser = 0x310022;

// 1 when the serial cable-box tuning source may be offered.
constexpr RmId kRmSerialCableControl = 0x1F0033;

// The checksum of the resource set this program was built against
// (compared with the active software system's ResourceChecksum).
constexpr const char* kRmBuiltInChecksum = "5f3c2a9e81d04b76a1e9c0d2f4b86e13";
