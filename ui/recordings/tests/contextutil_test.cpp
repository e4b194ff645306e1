#include "ui/recordings/contextutil.h"

#include <gtest/gtest.h>

TEST(ContextUtil, Links) { EXPECT_EQ(kShowingEventWord, 0x000C002Du); }
