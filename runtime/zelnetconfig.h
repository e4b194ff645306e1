#pragma once
// The box's network database: host names, protocols, services and networks
// come only from the sections "host", "proto", "service" and "network" of
// "/etc/keluconfig/network". There is no other name resolution and nothing
// goes to the network.
//
// These carry our own names so that the C library's resolver stays what it
// is for everything else linked into the program (Tcl among them). Results
// are static records, overwritten by the next call of the same family; alias
// lists are empty. They use the current file of zelconfig.h, so a lookup
// makes the network file current.
#include <netdb.h>

#include <cstdint>

// The network file as a box path.
extern const char kZelNetworkConfigPath[];

// Section "host": "name a.b.c.d". Not found: null, h_errno HOST_NOT_FOUND.
struct hostent* ZelGetHostByName(const char* name);
// Only 4-byte AF_INET addresses; otherwise or not found: null, h_errno NO_DATA.
struct hostent* ZelGetHostByAddr(const void* address, socklen_t length, int type);
void ZelSetHostEnt(int stayOpen);
struct hostent* ZelGetHostEnt();
void ZelEndHostEnt();

// Section "proto": "name number" (read with base detection).
struct protoent* ZelGetProtoByName(const char* name);
struct protoent* ZelGetProtoByNumber(int number);
void ZelSetProtoEnt(int stayOpen);
struct protoent* ZelGetProtoEnt();
void ZelEndProtoEnt();

// Section "service": "name port/protocol". s_port is in network byte order,
// as the standard functions have it, and ZelGetServByPort takes it so; a
// null protocol matches any.
struct servent* ZelGetServByName(const char* name, const char* protocol);
struct servent* ZelGetServByPort(int port, const char* protocol);
void ZelSetServEnt(int stayOpen);
struct servent* ZelGetServEnt();
void ZelEndServEnt();

// Section "network": "name number" (read with base detection, compared as
// written with "%ld").
struct netent* ZelGetNetByName(const char* name);
struct netent* ZelGetNetByAddr(uint32_t network, int type);
void ZelSetNetEnt(int stayOpen);
struct netent* ZelGetNetEnt();
void ZelEndNetEnt();
