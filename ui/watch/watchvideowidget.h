#pragma once
// The trick-play speed picture over a scaled video window: the play keys
// change the session's speed through a TrickPlayPolicy and show the new
// speed's picture at the window's bottom-left; channel up and down tune the
// next or previous channel and erase it.
#include <cstdint>

#include "graphics/resourcemanager.h"
#include "runtime/zelcore.h"
#include "video/outputstate.h"

class DbChannelListItem;
class TrickPlayPolicy;
class TvVideoWatchProxy;
class UserSource;
class VxOsdRegion;

// The speed's picture (second column while the input records what it
// shows); 0 for a speed outside the table.
RmId SpeedIndicatorImage(int32_t speed, int32_t recording);

class WatchVideoWidget : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool). session and source may be null.
  WatchVideoWidget(TvVideoWatchProxy* session, VxOsdRegion* region, UserSource* source);
  ~WatchVideoWidget() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // The speed, then the channel keys; CLEAR erases; a picture that needs
  // drawing is drawn while the show flag is set; the rectangle is flushed.
  void HandleKey(int32_t key);
  void SetShowIndicator(int32_t flag);
  void SetRect(const TvVideoRect& rect);
  // Indicator 0; the rectangle filled with colour 0.
  void Erase();
  RmId GetIndicator() const { return nIndicatorM; }
  int32_t FNeedsDraw() const { return fNeedsDrawM; }
  const TvVideoRect& GetRect() const { return rectM; }
  // The source whose FORWARD and REVERSE repeat the policy switches (null: none).
  UserSource* GetKeyRepeatSource() const;

 protected:
  // Seams a test widget replaces.
  virtual int32_t CurrentSpeed();
  virtual int32_t PolicySpeed(int32_t key);
  virtual int32_t FRecording();
  virtual ref<DbChannelListItem> NeighbourChannel(int32_t up);
  virtual void RequestChannel(DbChannelListItem* channel);
  virtual void DrawIndicator();
  virtual void Flush();

 private:
  void UpdateSpeed(int32_t key);
  void ChannelKeys(int32_t key);

  ref<TvVideoWatchProxy> pVideoSessionM;
  ref<VxOsdRegion> pRegionM;
  TvVideoRect rectM;
  ref<TrickPlayPolicy> pPolicyM;
  int32_t fShowIndicatorM;
  RmId nIndicatorM;
  int32_t fNeedsDrawM;
};
