#include "game/background_init.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/core/engine_locks.h"

namespace {

struct Seen {
    std::thread::id thread;
    int onBackground = 0;
    bool mapLockHeldElsewhere = false;
};

TEST(BackgroundInit, TheJobRunsOnItsOwnThreadWhileTheCallerHoldsTheMapLockAndWaits) {
    Seen seen;
    ScopedLock map(MapLock);
    ASSERT_EQ(RunOnBackgroundInitThread(
                  [](void* user) {
                      Seen& s = *static_cast<Seen*>(user);
                      s.thread = std::this_thread::get_id();
                      s.onBackground = OnBackgroundInitThread();
                      // The caller holds the map access lock for the whole job.
                      s.mapLockHeldElsewhere = !MapLock.TryEnter();
                      if (!s.mapLockHeldElsewhere) MapLock.Leave();
                  },
                  &seen),
              1);
    EXPECT_NE(seen.thread, std::this_thread::get_id());
    EXPECT_EQ(seen.onBackground, 1);
    EXPECT_TRUE(seen.mapLockHeldElsewhere);
    EXPECT_EQ(OnBackgroundInitThread(), 0);
    EXPECT_EQ(RunOnBackgroundInitThread(nullptr, nullptr), 0);
}

}  // namespace
