#pragma once
// The OSD device: the graphics plane the decoder lays over the picture.
// `Osd` is the abstract device, `OsdCS22` the CS22 chip behind "/dev/mpeg0v"
// whose memory holds a chain of blocks (one per shown region), and
// `OsdManager` binds all drawing to one process. One device and one manager
// per process, both kept in the process context.
#include <cstdint>
#include <cstdio>

#include "graphics/osdgeometry.h"
#include "runtime/zelcore.h"

class ZelMempool;
class OsdManager;
class OsdRegion;
class OsdPixmap;
class OsdPixmapCS22;
class OsdColorMap;

// Status of the device layer's refusals.
constexpr int32_t kOsdRefused = 0xffff;

class Osd : public ZelCore {
 public:
  // Makes the process's device once: 0, or 0xffff when the process has one
  // already or no device answers (the messages go to standard output).
  static int32_t Create(ZelMempool* pool);
  // Closes the process's device and clears it from the process context.
  static void Destroy();
  // A new reference to the process's device, or null.
  static ref<Osd> Current();

  ~Osd() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  virtual int32_t Initialize() { return 0; }
  virtual void Close() {}
  // 0 and stores the owner when none is attached; else 0xffff, unchanged.
  virtual int32_t AttachOwner(ZelCore* owner);
  // 0 and clears the owner when `owner` is it; else 0xffff, unchanged.
  virtual int32_t ReleaseOwner(ZelCore* owner);
  // 1 for the CS22 device.
  virtual int32_t DeviceFlag() { return 0; }
  // A top-level region from the device's pool; *out holds the reference.
  virtual void CreateRegion(ref<OsdRegion>* out, OsdManager* manager, const Rect& rect,
                            int32_t format, int32_t word1, int32_t word2, int32_t inMemory);
  // An in-memory region (0, 0, width, height), pixmap words 1 and 0.
  virtual void CreateMemoryRegion(ref<OsdRegion>* out, OsdManager* manager, int32_t width,
                                  int32_t height, int32_t format);
  // The same when the pool has room for its pixels; *out null when not
  // (where CreateMemoryRegion would be an assertion).
  void CreateMemoryRegionIfRoom(ref<OsdRegion>* out, OsdManager* manager, int32_t width, int32_t height,
                                int32_t format);
  // A sub-region in the parent's pool over the parent's pixels.
  virtual void CreateSubRegion(ref<OsdRegion>* out, OsdRegion* parent, const Rect& rect);
  // The device's pixmap and colour map; the base device has none (*out null).
  virtual void CreatePixmap(ref<OsdPixmap>* out, const Rect& rect, OsdColorMap* colorMap,
                            int32_t word1, int32_t word2);
  virtual void CreateColorMap(ref<OsdColorMap>* out, int32_t format);
  virtual void Off() {}
  virtual void On() {}
  virtual void SetOrigin(Point origin) { originM = origin; }
  virtual void GetOrigin(Point* out) { *out = originM; }
  // Slots without a named role: every device keeps these constant answers
  // (0, nothing, 1, 1; after SetDisplayMode, 2). Nothing calls them.
  virtual int32_t Slot16() { return 0; }
  virtual void Slot17(int32_t /*value*/) {}
  virtual int32_t Slot18() { return 1; }
  virtual int32_t Slot19() { return 1; }
  // True only for mode 2; callers ignore the answer.
  virtual bool SetDisplayMode(int32_t mode) { return mode == 2; }
  virtual int32_t Slot21() { return 2; }

  // The pool the device makes its objects in (borrowed).
  ZelMempool* DevicePool() const { return Pool(); }

 protected:
  // REQUIRES: made by operator new (size, pool).
  Osd();

  ref<ZelCore> ownerM;
  Point originM;
};

class OsdCS22 : public Osd {
 public:
  // REQUIRES: made by operator new (size, pool). Calibrates the time base and
  // counts the construction as the last Off.
  OsdCS22();
  ~OsdCS22() override;

  // Opens "/dev/mpeg0v", reads the buffer size and sets the chip up; any
  // failed request is an assertion failure (ident "Initialize").
  int32_t Initialize() override;
  void Close() override;
  int32_t DeviceFlag() override { return 1; }
  void CreatePixmap(ref<OsdPixmap>* out, const Rect& rect, OsdColorMap* colorMap, int32_t word1,
                    int32_t word2) override;
  // Formats above 2 get a plain map, the palette formats a CS22 map.
  void CreateColorMap(ref<OsdColorMap>* out, int32_t format) override;
  void Off() override;
  void On() override;

  // Copies length bytes from source into OSD memory at offset; after an Off
  // the first writes wait until 40 ms have passed. A refused request is an
  // assertion failure (ident "Write").
  void Write(uint32_t offset, uint32_t length, const void* source);
  // Appends the pixmap's block to the chain: the previous tail (null when
  // the chain was empty, or when the block does not fit: then nothing
  // changes and *placed is false).
  ref<OsdPixmapCS22> PlaceBlock(OsdPixmapCS22* pixmap, bool* placed);
  // Forgets every block (the pixmap's too) and switches the display off.
  void ResetChain(OsdPixmapCS22* pixmap);

  // Plain reads, for the pixmaps and tests.
  uint32_t NextFree() const { return nNextFreeM; }
  uint32_t BufferSize() const { return nBufferSizeM; }
  bool DisplayOn() const { return nDisplayOnM != 0; }
  OsdPixmapCS22* ChainTail() const { return chainTailM.get(); }

  // The probe: 1 when "/dev/mpeg0v" answers request 1098 with exactly 1.
  static bool Probe();

 private:
  void Request(uint32_t request, uintptr_t argument, int line, const char* ident);

  int32_t nFdM;
  ref<OsdPixmapCS22> chainTailM;
  uint32_t nChainBaseM;
  uint32_t nNextFreeM;
  uint32_t nBufferSizeM;
  uint64_t nLastOffM;
  int32_t nDisplayOnM;
};

// One per process: the process allowed to draw.
class OsdManager : public ZelCore {
 public:
  // Makes the process's manager (accessor 0) in the pool and stores it in
  // the process context.
  static void Create(ZelMempool* pool);
  // Clears the process context's slot.
  static void Destroy();

  // REQUIRES: made by operator new (size, pool).
  OsdManager() : ZelCore(kOwnerOsd), nAccessorPidM(0) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // Sets the accessor to 0; answers the previous one.
  int32_t ClearAccessor();
  // AttachOwner / ReleaseOwner of the process's device with this manager;
  // Release first prints the performance statistics to standard output.
  int32_t AttachHardware();
  int32_t ReleaseHardware();
  void PrintPerfStats(FILE* stream);
  void ResetPerfStats() {}

  int32_t nAccessorPidM;
};

// A new reference to the process's manager, or null.
ref<OsdManager> GetOsdManager();
// Stores pid as the drawing process; a second registration is an assertion
// failure (ident "RegisterOsdAccessorPid").
void RegisterOsdAccessorPid(OsdManager* manager, int32_t pid);
// An assertion failure (ident "CHECK_ACCESSOR_PID") when an accessor is
// registered and the caller is another process.
void CHECK_ACCESSOR_PID(OsdManager* manager);
