// The guide screen's banner: the watching screens' guide banner behind the
// screen's banner interface (the two libraries cannot see each other's
// headers the other way round).
#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "ui/guide/guide.h"
#include "ui/watch/guidebanner.h"

namespace {

// Adapts the guide's banner interface to a GuideBanner, which the constructor creates from the
// pool and the rectangle and region it is given. Calls pass straight through in the order the
// guide makes them, and no state is kept here besides the reference to the banner. What was set,
// what is drawn and the time of the last draw therefore live in the banner alone.
class GuideBannerHeader : public GuideHeader {
 public:
  // REQUIRES: made by operator new (size, pool).
  GuideBannerHeader(ZelMempool* pool, const Rect& rect, VxOsdRegion* region)
      : bannerM(new (pool) GuideBanner(rect, region)) {}

  void SetChannel(int32_t number, ZelString* callSign) override { bannerM->SetChannel(number, callSign); }
  void Clear() override { bannerM->Clear(); }
  void SetShowing(DbShowing* showing, DbProgram* program, uint32_t flags, DbChannelListItem* channel) override {
    bannerM->SetShowing(showing, program, flags, channel);
  }
  void SetNoShowing(DbChannelListItem* channel) override { bannerM->SetNoShowing(channel); }
  void SetChannelInfo(DbChannelListItem* channel, int32_t hidden) override { bannerM->SetChannelInfo(channel, hidden); }
  void SetRatingLine(ZelString* text) override { bannerM->SetRatingLine(text); }
  void SetDescription(ZelString* text) override { bannerM->SetDescription(text); }
  void SetThumbs(const DbThumbsRating& rating) override { bannerM->SetThumbs(rating); }
  // One call of the interface becomes two on the banner, the title and description colors together
  // and the header color apart. The casts only change signed values to the banner's unsigned ones.
  void SetColors(int32_t title, int32_t description, int32_t header) override {
    bannerM->SetAreaColors(static_cast<uint32_t>(title), static_cast<uint32_t>(description));
    bannerM->SetHeaderColor(static_cast<uint32_t>(header));
  }
  void ClearControls() override { bannerM->ClearControls(); }
  void Draw() override { bannerM->Draw(); }
  void DumpState(ZelDumper* dumper) override { bannerM->DumpState(dumper); }
  UiTime GetLastDrawTime() override { return bannerM->GetLastDrawTime(); }

 private:
  ref<GuideBanner> bannerM;
};

}  // namespace

// The declaration in guide.h is weak, so linking this definition is what makes the symbol
// non-null.
ZelStatus MakeGuideHeader(ref<GuideHeader>* out, ZelMempool* pool, const Rect& rect, VxOsdRegion* region) {
  *out = new (pool) GuideBannerHeader(pool, rect, region);
  return kZelOk;
}
