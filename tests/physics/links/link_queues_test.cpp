// The link queues under their lock: threads queue activations and deactivations while the game's update processes
// them and the world step moves the links on its worker.
#include <atomic>
#include <thread>
#include <vector>

#include "physics/physics_step.h"
#include "tests/physics/links/link_fixture.h"

namespace {

class LinkQueues : public LinkFixture {};

TEST_F(LinkQueues, ThreadsQueueWhileTheUpdateProcessesAndTheStepRuns) {
    for (uint32_t k = 0; k < 4; ++k) {
        Content(11 + k, MakeVec3(float(k) * 100.0f, 0, -200));
        ZWConstraint* l = Link(900 + k, kLinkBallSocket, MakeVec3(float(k) * 100.0f, 0, -250));
        Ref(l, 0, kUidContent, 11 + k);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                if ((i + t) % 3 == 0) g_QenLinkSystem.QueueDeactivation(i % 4);
                else g_QenLinkSystem.QueueActivation(i % 4);
                std::this_thread::yield();
            }
        });
    for (int frame = 0; frame < 60; ++frame) {
        WaitPhysicsStep();
        g_QenLinkSystem.ProcessDeactivations();
        g_QenLinkSystem.ProcessActivations();
        g_QenLinkSystem.UpdateRopes(0.033f);
        g_QenLinkSystem.StepAttachments();
        RequestPhysicsStep(1.0f);
    }
    stop.store(true);
    for (std::thread& t : threads) t.join();
    WaitPhysicsStep();
    // Whatever the threads left queued is processed; a record is built at most once.
    for (uint32_t k = 0; k < 4; ++k) g_QenLinkSystem.QueueActivation(int(k));
    g_QenLinkSystem.ProcessDeactivations();
    g_QenLinkSystem.ProcessActivations();
    EXPECT_EQ(WorldConstraints(), 4);
    EXPECT_EQ(g_QenLinkSystem.constraints.Count(), 4);
}

}  // namespace
