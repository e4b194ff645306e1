// Thumbs events: the layout each element kind posts, and the checked
// reading of records that any process may send.
#include "pvr/suggestions/prefsevents.h"

#include <gtest/gtest.h>

namespace {

// MakePrefsThumbsEvent packs a rating change into a fixed record, and DecodeElementChanged and
// DecodeTeachEvent unpack the two families: changes to an element, and ratings of a program or
// showing. Levels travel as signed bytes. The decoders check sub-code and level ranges, because a
// record may come from another process, and return false instead of handing on a value outside the
// scale.
DbThumbsRating R(int level, int kind) {
  DbThumbsRating r;
  r.SetLevel(level, kind);
  return r;
}

TEST(PrefsEvents, ElementKindsAndLayout) {
  PrefsThumbsPost post;
  // Four different bytes in the id, so a wrong byte order shows in the comparison below.
  post.element = {0x01020304, 7};
  post.rating = R(-2, 3);
  const struct {
    int kind;
    bool posts;
  } kinds[] = {{14, true}, {15, true}, {17, true}, {19, true}, {21, true}, {22, true},
               {18, false}, {20, false}, {23, false}, {1, false}, {99, false}};
  for (const auto& k : kinds) {
    post.kind = k.kind;
    EvtEvent e;
    ASSERT_EQ(MakePrefsThumbsEvent(post, &e), k.posts) << k.kind;
    if (!k.posts) continue;
    const uint8_t* b = e.Bytes();
    // Sub-code 6 in bytes 0-1, type 23 in 2-3, the reference big-endian.
    const uint8_t want[14] = {0, 6, 0, 23, 1, 2, 3, 4, 0, 0, 0, 7, 0xFE, 1};
    // The last two bytes are the level, -2 as 0xFE, and 1 for an explicit rating.
    for (int i = 0; i < 14; i++) EXPECT_EQ(b[i], want[i]) << k.kind << " byte " << i;
  }
  post.kind = 14;
  post.rating = R(1, 2);
  EvtEvent e;
  ASSERT_TRUE(MakePrefsThumbsEvent(post, &e));
  EXPECT_EQ(e.Byte(13), 0);  // implicit
}

TEST(PrefsEvents, ProgramFormsRoundTrip) {
  PrefsThumbsPost post;
  post.kind = 16;
  post.intKey = 4242;
  post.viewer = "a";
  post.rating = R(3, 3);
  EvtEvent e;
  ASSERT_TRUE(MakePrefsThumbsEvent(post, &e));
  TeachEvent t;
  ASSERT_TRUE(DecodeTeachEvent(e, &t));
  // Without a showing the event has sub-code 1 and names the program by its integer key with -1;
  // once a showing is set below, it has sub-code 0 and names the showing.
  EXPECT_EQ(t.subCode, 1);
  EXPECT_EQ(t.reference, (DbObjId{4242, -1}));
  EXPECT_EQ(t.previous, 4);  // no earlier rating
  EXPECT_EQ(t.level, 3);
  EXPECT_STREQ(t.viewer, "a");

  post.showing = {9, 1};
  post.previous = R(-1, 3);
  post.viewer = "abcdefghij";
  ASSERT_TRUE(MakePrefsThumbsEvent(post, &e));
  ASSERT_TRUE(DecodeTeachEvent(e, &t));
  EXPECT_EQ(t.subCode, 0);
  EXPECT_EQ(t.reference, (DbObjId{9, 1}));
  EXPECT_EQ(t.previous, -1);
  EXPECT_STREQ(t.viewer, "abcdefgh");
  // The viewer starts at byte 14 and has room for eight characters, so byte 22 must stay zero to
  // end the string.
  EXPECT_EQ(e.Byte(22), 0);
}

TEST(PrefsEvents, ForeignRecordsAreChecked) {
  EvtEvent ok = EvtEvent::Make(23, 6);
  ok.SetWord(1, 5);
  ok.SetWord(2, 0xFFFFFFFF);
  ok.SetByte(12, 0xFD);
  // Any value but zero counts as explicit, not just the 1 that the sender writes.
  ok.SetByte(13, 9);
  ElementChanged c;
  ASSERT_TRUE(DecodeElementChanged(ok, &c));
  EXPECT_EQ(c.element, (DbObjId{5, -1}));
  EXPECT_EQ(c.level, -3);
  EXPECT_TRUE(c.fExplicit);
  // 4 stands for no rating, which a change to an element cannot carry, and 0xFC is -4, just below
  // the scale.
  for (uint8_t level : {4, 5, 0x80, 0xFC}) {
    EvtEvent bad = ok;
    bad.SetByte(12, level);
    EXPECT_FALSE(DecodeElementChanged(bad, &c)) << int(level);
  }
  EXPECT_FALSE(DecodeElementChanged(EvtEvent::Make(23, 5), &c));

  const struct {
    uint16_t sub;
    uint8_t previous, level;
    bool ok;
  } teach[] = {{0, 4, 0, true}, {1, 0xFD, 3, true}, {0, 5, 1, false}, {0, 1, 4, false},
               {0, 0xF0, 1, false}, {2, 1, 1, false}};
  // As the previous level 4 is valid, as the new level it is not. 0xF0 is -16, and sub-code 2 is
  // not a rating of a program or showing.
  for (const auto& t : teach) {
    EvtEvent e = EvtEvent::Make(35, t.sub);
    e.SetByte(12, t.previous);
    e.SetByte(13, t.level);
    TeachEvent out;
    EXPECT_EQ(DecodeTeachEvent(e, &out), t.ok) << t.sub << " " << int(t.previous) << " " << int(t.level);
  }
}

}  // namespace
