#pragma once
// A loop set: the clips behind menus and showcases as a small graph. States
// loop in place, transitions lead from an entrance point to an exit point,
// ports are named entry points. The loop set computes the clip lists that
// lead into a state (from a port or from the state shown) and the audio
// background beside them; the loop-set proxy hands them to the video
// manager. One per loop-set proxy; used under the guts lock.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class MediaClip;
class ZelMempool;

constexpr ZelStatus errLoopSetEmpty = 0x90007;
// The port value of a lead-in that starts with its first clip shown.
constexpr int32_t kLoopSetDefaultPort = 5;
constexpr int32_t kLoopSetPathLimit = 100;

class LoopSet : public ZelCore {
 public:
  // One clip of the graph: a transition runs from entrance to exit.
  class VideoShackle : public ZelCore {
   public:
    VideoShackle(int32_t entrance, int32_t exit, MediaClip* clip);
    ~VideoShackle() override;

    // Fields in order.
    int32_t nEntranceM;
    int32_t nExitM;
    ref<MediaClip> pClipM;
  };

  // Make with operator new(size, pool): empty, not loaded, no state.
  LoopSet();
  ~LoopSet() override;

  virtual DbObjId GetAudioBackground() const { return audioBackgroundM; }
  virtual void SetAudioPriority(int32_t value) { nAudioPriorityM = value; }
  virtual int32_t GetAudioPriority() const { return nAudioPriorityM; }
  virtual DbObjId GetLoopSetRef() const { return loopSetM; }
  // Not loaded, no state, no reference, every array emptied.
  virtual void Reset();
  // Loaded, not expired, and every clip has its files.
  virtual int32_t FPlayable();

  void SetAudioBackground(const DbObjId& ref) { audioBackgroundM = ref; }
  int32_t GetCurrentState() const { return nCurrentStateM; }
  void ClearCurrentState() { nCurrentStateM = -1; }
  int32_t GetStateCount() const { return statesM.Count(); }
  int32_t GetTransitionCount() const { return transitionsM.Count(); }
  // REQUIRES: 0 <= index < the port count.
  int32_t GetPortValue(int32_t index) const;
  int32_t GetPortCount() const { return portsM.Count(); }
  int32_t FLoaded() const { return fLoadedM; }
  ZelTime GetExpiration() const { return expirationM; }

  // LoadNoRetry in a retried job; a failure is logged ("Could not load
  // loopset %#lx, err: %s") and resets the loop set.
  ZelStatus Load(const DbObjId& loopSet);
  ZelStatus LoadNoRetry(const DbObjId& loopSet);

  // What to play to show state `state` from port `port` after the
  // promotion clips (file ids, may be null): segments S (MediaClips), the
  // audio background's clips A, and the audio priority. A list whose clip
  // lacks its files comes back empty.
  void ComputeLeadIn(const ZelArray* promotion, int32_t port, int32_t state, ZelCoreArray* segments,
                     ZelCoreArray* audio, int32_t* priority);
  // From the state shown to `state`; nothing for the state already shown.
  void GotoState(int32_t state, ZelCoreArray* segments, ZelCoreArray* audio, int32_t* priority);
  // The clip ids from the current state's exit out to port `port`. An
  // empty list on entry, no load or no state leave it empty.
  void ComputeFollowOn(int32_t port, ZelArray* clips);

  // The clip ids of the path from `start` back to `target` (transitions
  // walked from exit to entrance), first step first; at most 100 ids.
  int32_t FindPath(int32_t target, int32_t start, int32_t* values, int32_t limit);

  // Fields in order.
  DbObjId loopSetM;
  DbObjId audioBackgroundM;
  int32_t nAudioPriorityM;
  ZelTime expirationM;
  int32_t fLoadedM;
  int32_t nCurrentStateM;
  ZelCoreArray statesM;
  ZelCoreArray transitionsM;
  ZelArray portsM;

 private:
  ZelStatus LoadSegmentNoRetry(const DbObjId& clip, ref<VideoShackle>* out);
  int32_t FindPort(int32_t value) const;
  void FinishLists(ZelCoreArray* segments, ZelCoreArray* audio);
};

// Whether a media clip has its files: at least one clip, each a stream or
// a file that is busy. Inside the caller's transaction.
int32_t FMediaClipHasFiles(const MediaClip* clip);
// The audio background's entering and looping clips with the priority;
// the first failing fetch or load. A null reference gives nothing.
ZelStatus BuildAudioClips(ZelMempool* pool, const DbObjId& background, int32_t priority, ZelCoreArray* out);
// A null reference is usable; else not expired and every clip has its files.
int32_t FAudioBackgroundUsable(ZelMempool* pool, const DbObjId& background);
