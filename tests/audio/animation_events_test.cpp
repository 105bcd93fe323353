// The queue of characters' animation events for the sound and effect triggers.
#include <gtest/gtest.h>

#include "audio/animation_events.h"

namespace {

CharacterController* Controller(int i) { return reinterpret_cast<CharacterController*>(uintptr_t(0x1000 + 16 * i)); }

TEST(AnimationEventQueue, HoldsAtMost128EventsInOrderUntilTheFrameDrainsIt) {
    DrainAnimationEvents();
    for (int i = 0; i < kAnimationEventQueueSize; ++i)
        EXPECT_EQ(TriggerAnimationEvent(uint32_t(100 + i), i % 3, i, Controller(i)), 1) << i;
    EXPECT_EQ(TriggerAnimationEvent(999, 0, 0, nullptr), 0);
    EXPECT_EQ(TriggerAnimationEvent(998, 0, 0, nullptr), 0);
    EXPECT_EQ(AnimationEventQueueCount(), kAnimationEventQueueSize);
    EXPECT_EQ(DroppedAnimationEventCount(), 2);
    for (int i : {0, 1, 64, kAnimationEventQueueSize - 1}) {
        const QueuedAnimationEvent* e = QueuedAnimationEventAt(i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->code, uint32_t(100 + i));
        EXPECT_EQ(e->repeat, i % 3);
        EXPECT_EQ(e->owner, i);
        EXPECT_EQ(e->controller, Controller(i));
    }
    EXPECT_EQ(QueuedAnimationEventAt(kAnimationEventQueueSize), nullptr);
    EXPECT_EQ(QueuedAnimationEventAt(-1), nullptr);

    EXPECT_EQ(DrainAnimationEvents(), kAnimationEventQueueSize);
    EXPECT_EQ(AnimationEventQueueCount(), 0);
    EXPECT_EQ(DroppedAnimationEventCount(), 0);
    EXPECT_EQ(QueuedAnimationEventAt(0), nullptr);
    // The next frame queues again.
    EXPECT_EQ(TriggerAnimationEvent(7, 1, 2, nullptr), 1);
    EXPECT_EQ(DrainAnimationEvents(), 1);
    EXPECT_EQ(DrainAnimationEvents(), 0);
}

}  // namespace
