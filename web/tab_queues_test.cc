// A tab's bytes between the browser and the call: translated both ways,
// bounded, and a browser that stops reading noticed.
#include "web/tab_queues.h"

#include <gtest/gtest.h>

namespace {

TEST(TabQueues, CharactersBothWays) {
  TabQueues q;
  q.FromDoor("\x1b[1;37m\xC9\xCD\xBB\r\n", 0);
  EXPECT_EQ(q.NextForBrowser(), "\x1b[1;37m\u2554\u2550\u2557\r\n");
  // A key cut between two frames, and a letter with no CP437 form.
  q.FromBrowser("1\xC3");
  q.FromBrowser("\xA9\xE2\x82\xAC\r");
  EXPECT_EQ(q.ForDoor(), "1\x82\r");
  q.SentToDoor(2);
  EXPECT_EQ(q.ForDoor(), "\r");
}

TEST(TabQueues, FramesNeverCutACharacter) {
  TabQueues q;
  std::string door(TabQueues::kChunk / 3 + 5, '\xCD');  // three UTF-8 bytes each
  q.FromDoor(door, 0);
  std::string got;
  while (q.BrowserPending()) {
    std::string_view next = q.NextForBrowser();
    ASSERT_LE(next.size(), TabQueues::kChunk);
    ASSERT_EQ(next.size() % 3, 0u);
    got += next;
    q.SentToBrowser(next.size(), 0);
  }
  std::string expected;
  for (std::size_t i = 0; i < door.size(); ++i) expected += "\u2550";
  EXPECT_EQ(got, expected);
}

TEST(TabQueues, BoundsStopReadingTheOtherSide) {
  TabQueues q;
  EXPECT_TRUE(q.ReadDoor());
  q.FromDoor(std::string(TabQueues::kBrowserLimit, 'x'), 0);
  EXPECT_FALSE(q.ReadDoor());
  q.SentToBrowser(TabQueues::kChunk, 1);
  EXPECT_TRUE(q.ReadDoor());

  EXPECT_TRUE(q.ReadBrowser());
  q.FromBrowser(std::string(TabQueues::kDoorLimit, ' '));
  EXPECT_FALSE(q.ReadBrowser());
  q.SentToDoor(1);
  EXPECT_TRUE(q.ReadBrowser());
}

TEST(TabQueues, ABrowserThatTakesNothingHasStalled) {
  TabQueues q;
  EXPECT_FALSE(q.Stalled(1'000'000));  // nothing waits
  q.FromDoor("menu", 1000);
  EXPECT_FALSE(q.Stalled(1000 + TabQueues::kStallMs - 1));
  // Output taken now and then keeps the call alive, however long it waits.
  q.SentToBrowser(2, 1000 + TabQueues::kStallMs - 1);
  q.FromDoor("more", 1000 + TabQueues::kStallMs);
  EXPECT_FALSE(q.Stalled(1000 + 2 * TabQueues::kStallMs - 2));
  EXPECT_TRUE(q.Stalled(1000 + 2 * TabQueues::kStallMs - 1));
  q.SentToBrowser(6, 1000 + 2 * TabQueues::kStallMs);
  EXPECT_FALSE(q.Stalled(1000 + 9 * TabQueues::kStallMs));
  // Output arriving at an empty queue starts a new count.
  q.FromDoor("x", 1000 + 9 * TabQueues::kStallMs);
  EXPECT_FALSE(q.Stalled(1000 + 10 * TabQueues::kStallMs - 1));
}

}  // namespace
