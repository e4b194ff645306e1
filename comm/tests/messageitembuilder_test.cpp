/*
 * Turns one line of "Name:value" fields into a stored message and checks both halves of the way.
 * The first test goes through Build, which parses the text, stores the item and announces the
 * change, and then reads the item back in a job. The second calls Parse on a builder of its own
 * for each text and looks at the builder's fields, so nothing is stored. Rejected input gives 1
 * and a log line that says why.
 */
#include "comm/messageitembuilder.h"

#include <string>
#include <vector>

#include "comm/callstatusreporter.h"
#include "comm/commglobals.h"
#include "comm/tests/commdbtest.h"
#include "db/schema/dbmessageitem.h"
#include "db/schema/tests/schemadb.h"
#include "runtime/zeltime.h"

namespace {

struct MessageItemTest : commtest::CommDb<true> {
  // Today as a day number, the unit in which expiration dates are stored; the seconds within the
  // day are dropped.
  static int32_t Today() {
    ZelTime now;
    now.SetNow();
    int32_t day = 0, seconds = 0;
    now.ToDaySeconds(&day, &seconds);
    return day;
  }
};

TEST_F(MessageItemTest, TextBecomesAStoredItem) {
  DbObjId id{};
  // Read before Build, so if midnight passes in between, the expiration is 15 days after this
  // value and not 14. The range below allows for both.
  int32_t today = Today();
  // Only the first colon of a field separates, so the subject keeps its own. The space after
  // "Service" is trimmed, and the two characters backslash and n become a real newline.
  ASSERT_EQ(MessageItemBuilder::Build(pool, "From: Service |Subject:Hello: there|Body:line one\\nline two", &id), 0);
  ASSERT_NE(id.idFile, 0u);
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              ref<DbMessageItem> item;
              if (ZelStatus s = DbMessageItem::Fetch(id, &item)) return s;
              ref<ZelString> text;
              item->GetFrom(&text);
              EXPECT_STREQ(text->Utf8(), "Service");
              item->GetSubject(&text);
              EXPECT_STREQ(text->Utf8(), "Hello: there");
              item->GetBody(&text);
              EXPECT_STREQ(text->Utf8(), "line one\nline two");
              // From here on the values are the defaults, as the text names none of these fields.
              EXPECT_EQ(item->GetFromId(), 8);
              EXPECT_EQ(item->GetPriority(), 3);
              EXPECT_EQ(item->GetDisplayFrequency(), 8640000);
              EXPECT_EQ(item->GetWrvnCountRemaining(), 1);
              EXPECT_GE(item->GetExpirationDate(), today + 14);
              EXPECT_LE(item->GetExpirationDate(), today + 15);
              EXPECT_EQ(item->GetDestinationCount(), 1);
              EXPECT_EQ(item->GetDestination(0), 1);
              return 0;
            }),
            0);
  EXPECT_TRUE(logs->Has("CallStatusReporter: sending data changed event 12"));
  // Cleared so that the last check sees only the second Build, which must not announce a change.
  logs->Clear();
  EXPECT_EQ(MessageItemBuilder::Build(pool, "From:a|Subject:b", &id), 1);
  EXPECT_TRUE(logs->Has("MessageItemBuilder: missing required field"));
  EXPECT_TRUE(logs->Has("MessageItemBuilder: failed to parse message string"));
  EXPECT_FALSE(logs->Has("sending data changed event"));
}

TEST_F(MessageItemTest, ParsesFieldsEscapesAndExpiry) {
  struct Case {
    const char* text;
    int32_t result;
    const char* body;
    // Days since 1 January 1970: 12/31/99 is 10956, the day before 1 January 2000, and the year 05
    // is read as 2005. A time after the date doesn't alter the day in these cases.
    int32_t expiration;  // 0: not checked
    std::vector<int32_t> destinations;
    int32_t priority;
  } cases[] = {
      {"From:a&Subject:b&Body:x\\ny", 0, "x\ny", 0, {}, 3},
      {"From:a|Subject:b|Body:fish \\& chips", 0, "fish & chips", 0, {}, 3},
      {"From:a|Subject:b|Body:c|Priority: 7x|Destination:2 5|Colour:red|Date:1/1/70", 0, "c", 0, {2, 5}, 7},
      {"From:a|Subject:b|Body:c|Expire:12/31/99", 0, "c", 10956, {}, 3},
      {"From:a|Subject:b|Body:c|Expire:1/2/05 23:59", 0, "c", 12785, {}, 3},
      {"From:a|Subject:b|Body:c|Expire:6/1/2010 10:00:30", 0, "c", 14761, {}, 3},
      {"From:a|Subject:b|Body:c|Expire:12/31", 1, "c", 0, {}, 3},
      {"From:a|Subject:b|Body:c|Expire:25:00", 1, "c", 0, {}, 3},
      {"From:a|Subject:b|Body:c|Expire:tomorrow", 1, "c", 0, {}, 3},
      {"From:a|Subject:b|Body:c\\", 0, "c", 0, {}, 3},
      {"From:a|Subject:b|Body\\:c", 0, "c", 0, {}, 3},  // an escaped ":" still separates
  };
  for (const Case& c : cases) {
    // A new builder for each text, since destinations or a priority from one case would otherwise
    // show up in the next.
    MessageItemBuilder builder(pool);
    EXPECT_EQ(builder.Parse(c.text), c.result) << c.text;
    if (c.result != 0) continue;
    EXPECT_EQ(builder.from, "a") << c.text;
    EXPECT_EQ(builder.body, c.body) << c.text;
    if (c.expiration) {
      EXPECT_EQ(builder.expirationDate, c.expiration) << c.text;
    }
    EXPECT_EQ(builder.destinations, c.destinations) << c.text;
    EXPECT_EQ(builder.priority, c.priority) << c.text;
  }
  // The log is gathered over the whole loop, so the messages of the rejected dates and the unknown
  // field are checked once at the end. An unknown field is only logged; its text still parses with
  // 0.
  EXPECT_TRUE(logs->Has("MessageItemBuilder: can't parse date \"12/31\""));
  EXPECT_TRUE(logs->Has("MessageItemBuilder: can't parse time \"25:00\""));
  EXPECT_TRUE(logs->Has("MessageItemBuilder: unknown field Colour"));
}

}  // namespace
