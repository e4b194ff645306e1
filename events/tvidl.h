#pragma once
// Type definitions of the service bus: the records a definition is made of,
// the definition objects over them, and the registry that caches them per
// process, loading type files "%s/%s.tvbin" from the search path on demand.
//
// Definition data follows the marshaller's in-memory layout (tvmarshal.h):
// a text is a pointer, a sequence is {32-bit count, pointer} aligned for the
// pointer, so the records below are exactly what TvUnmarshal builds from a
// type file.
#include <cstdint>

#include "runtime/hash.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zellogger.h"
#include "runtime/zelstring.h"
#include "events/tvmarshal.h"

// Type ids of the definition records. 0x10001 and 0x10002 are built in
// (tvmarshal.h); the others come from their own type files.
inline constexpr uint32_t kTvBusEnumValueId = 0x10003;     // TvBusEnumValue
inline constexpr uint32_t kTvBusEnumId = 0x10004;          // TvBusEnum
inline constexpr uint32_t kTvBusTypeCodeId = 0x10005;      // TvBusTypeCode (enumeration)
inline constexpr uint32_t kTvBusTransitionId = 0x10006;    // TvBusProtocolTransition
inline constexpr uint32_t kTvBusStateId = 0x10007;         // TvBusProtocolState
inline constexpr uint32_t kTvBusProtocolId = 0x10009;      // TvBusProtocol

// Status codes of the registry and the type files.
inline constexpr ZelStatus errTvIdlNoDefinition = 0x180002;
inline constexpr ZelStatus errTvIdlNothingToDescribe = 0x180003;
inline constexpr ZelStatus errTvIdlIdHasOtherName = 0x180004;
inline constexpr ZelStatus errTvIdlNameHasOtherId = 0x180005;
inline constexpr ZelStatus errTvIdlAlreadyStored = 0x180006;
inline constexpr ZelStatus errTvIdlNoFile = 0x190005;
inline constexpr ZelStatus errTvIdlRead = 0x190006;
inline constexpr ZelStatus errTvIdlCreate = 0x190007;
inline constexpr ZelStatus errTvIdlWrite = 0x190008;
inline constexpr ZelStatus errTvIdlNoMemory = 0x190009;
inline constexpr ZelStatus errTvIdlBadDescriptor = 0x19000B;

// --- definition data of enumerations and protocols (marshaller layout) ---

struct TvBusEnumValue {
  const char* name;
  int32_t value;
};

// Words 2 and 3 (checksum, reserved) are carried but not read.
struct TvBusEnum {
  uint32_t id;
  const char* name;
  uint32_t checksum;
  uint32_t reserved;
  TvBusSequence<TvBusEnumValue> vValue;
};

struct TvBusProtocolTransition {
  uint32_t direction;  // 1 send (server to client), 2 receive
  uint32_t idMessage;
  uint32_t nextState;
  uint32_t flags;      // bit 0: checked and advanced, not delivered
};

struct TvBusProtocolState {
  const char* name;
  TvBusSequence<TvBusProtocolTransition> vTransition;
};

struct TvBusProtocol {
  uint32_t id;
  const char* name;
  uint32_t checksum;
  TvBusSequence<TvBusProtocolState> vState;
};

// The monitor protocol of the switcher: five structures and the protocol
// `TvBusDebug`, compiled in with their given checksums.
inline constexpr uint32_t kTvBusDebugSelectId = 0x10190;
inline constexpr uint32_t kTvBusDebugConnectionStatusId = 0x10191;
inline constexpr uint32_t kTvBusDebugSessionId = 0x10192;
inline constexpr uint32_t kTvBusDebugSessionStatusId = 0x10193;
inline constexpr uint32_t kTvBusDebugEventId = 0x10194;
inline constexpr uint32_t kTvBusDebugProtocolId = 0x10195;
inline constexpr uint32_t kTvBusDebugProtocolChecksum = 0x4e9446e6;

// Their messages in memory (BOOLEAN is a 32-bit 0 or 1).
struct TvBusDebugSelect {
  uint32_t fIncludeConnectionStatus;
  TvBusSequence<uint32_t> vProtocolId;  // none: every protocol
};
struct TvBusDebugConnectionStatus {
  uint32_t idConnection;
  const char* strClientName;
  uint32_t fOpen;
};
struct TvBusDebugSession {
  uint32_t idConnection;
  uint32_t idSession;
  uint32_t idProtocol;
};
struct TvBusDebugSessionStatus {
  TvBusDebugSession session;
  uint32_t fOpen;
};
struct TvBusDebugEvent {
  TvBusDebugSession session;
  uint32_t fFromServer;
  uint32_t stateBefore;
  TvBusSequence<uint8_t> serialEvent;
  uint32_t stateAfter;
};

// The six definitions in the shape of a lookup: the data and its kind
// (0x10002 or 0x10009), or null with the kind untouched. User data unused.
void* TvIdlBusDebugLookup(void* userData, uint32_t typeId, uint32_t* kind);

// The chained lookup of a registry: the shape of the callouts' lookup.
using TvIdlLookupFn = void* (*)(void* userData, uint32_t typeId, uint32_t* kind);

// --- definition objects ---

class TvIdlDefinitionZelImpl : public ZelCore {
 public:
  // Data owned (owns != 0) is freed through the callouts at destruction.
  TvIdlDefinitionZelImpl(TvMarshalCallouts* callouts, void* data, int32_t owns);
  ~TvIdlDefinitionZelImpl() override;

  virtual uint32_t Id();
  virtual uint32_t Kind() = 0;
  virtual void Name(ref<ZelString>* out);
  // Appends the type ids this definition refers to.
  virtual ZelStatus AddReferencedTypes(ZelArray* ids) = 0;
  // 0 and the checksum; the base answers 2 (no checksum).
  virtual ZelStatus Checksum(uint32_t* checksum);
  virtual void Describe(ref<ZelString>* out) = 0;

  void* Data() const { return pDataM; }
  const char* NameText() const;

 protected:
  TvMarshalCallouts* pCalloutsM;
  uint32_t nZeroM = 0;
  int32_t fOwnsDataM;
  void* pDataM;
};

class TvIdlDefinitionZelImplForStruct : public TvIdlDefinitionZelImpl {
 public:
  using TvIdlDefinitionZelImpl::TvIdlDefinitionZelImpl;
  uint32_t Kind() override { return kTvKindStruct; }
  ZelStatus AddReferencedTypes(ZelArray* ids) override;
  void Describe(ref<ZelString>* out) override;
};

class TvIdlDefinitionZelImplForEnum : public TvIdlDefinitionZelImpl {
 public:
  using TvIdlDefinitionZelImpl::TvIdlDefinitionZelImpl;
  uint32_t Kind() override { return kTvKindEnum; }
  ZelStatus AddReferencedTypes(ZelArray* ids) override;
  void Describe(ref<ZelString>* out) override;
};

class TvIdlDefinitionZelImplForProtocol : public TvIdlDefinitionZelImpl {
 public:
  using TvIdlDefinitionZelImpl::TvIdlDefinitionZelImpl;
  uint32_t Kind() override { return kTvKindProtocol; }
  ZelStatus AddReferencedTypes(ZelArray* ids) override;
  ZelStatus Checksum(uint32_t* checksum) override;
  void Describe(ref<ZelString>* out) override;
};

// The subclass for the kind, or null for any other kind. Made in pool.
TvIdlDefinitionZelImpl* TvIdlNewDefinition(ZelMempool* pool, TvMarshalCallouts* callouts,
                                           uint32_t kind, void* data, int32_t owns);

// --- registry ---

class TvIdlRegistryZelImpl : public ZelCore {
 public:
  // Made with operator new (size, pool). The chained lookup may be null.
  TvIdlRegistryZelImpl(TvIdlLookupFn chained, void* chainedUserData);
  ~TvIdlRegistryZelImpl() override;

  // The callouts through which files and definition data are allocated and
  // unmarshalled; null detaches them (no file is loaded without them).
  void SetCallouts(TvMarshalCallouts* callouts) { pCalloutsM = callouts; }
  TvMarshalCallouts* Callouts() const { return pCalloutsM; }
  void SetSearchFiles(int32_t flag) { fSearchFilesM = flag; }

  // The definition, loading it when needed; 0x180002 when none.
  ZelStatus Lookup(uint32_t typeId, ref<TvIdlDefinitionZelImpl>* out);
  // A new reference or null.
  ref<TvIdlDefinitionZelImpl> Find(uint32_t typeId);
  // The callouts' lookup: the data and its kind, or null and kind 0.
  void* GetDefinitionData(uint32_t typeId, uint32_t* kind);
  // For use as a TvMarshalCallouts lookup with the registry as user data.
  static void* LookupCallout(void* registry, uint32_t typeId, uint32_t* kind);

  ZelStatus Store(TvIdlDefinitionZelImpl* definition);
  ZelStatus RegisterName(uint32_t typeId, ZelString* name);
  ZelStatus RegisterName(uint32_t typeId, const char* name);
  ZelStatus NameOf(uint32_t typeId, ref<ZelString>* out);
  ZelStatus IdOf(ZelString* name, uint32_t* typeId);
  ZelStatus IdOf(const char* name, uint32_t* typeId);
  // 0 and the checksum (protocols); 1 for a kind without one; 0x180002.
  ZelStatus ChecksumOf(uint32_t typeId, uint32_t* checksum);

  ZelStatus LoadById(uint32_t typeId);
  ZelStatus LoadIds(const uint32_t* ids, int32_t count);
  ZelStatus ReadIdlFile(const char* path);
  ZelStatus ParseIdl(const uint8_t* bytes, uint32_t length);
  // The printed definition; "Unknown IDL type 0x%lx" and 0x180003 for none.
  ZelStatus Describe(uint32_t typeId, ref<ZelString>* out);

  // One registered name (owner 3).
  struct NameRecord : public ZelCore {
    NameRecord() : ZelCore(kOwnerZel) {}
    ref<ZelString> pNameM;
    uint32_t nIdM = 0;
  };

 private:
  ZelStatus LoadByName(const char* name);

  ZelHashTableOfCores<uint32_t, TvIdlDefinitionZelImpl> tDefinitionsM;
  ZelHashTableOfCores<ZelString*, NameRecord> tNamesM;
  ZelLogger* pLoggerM;
  TvMarshalCallouts* pCalloutsM = nullptr;
  TvIdlLookupFn pfnChainedM;
  void* pChainedUserDataM;
  int32_t fSearchFilesM = 0;
  int32_t nLoadDepthM = 0;  // type files being parsed (nested by their kinds)
};
