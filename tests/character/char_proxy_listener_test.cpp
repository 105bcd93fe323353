#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "tests/platform/physics/phys_test_world.h"

namespace {

// What the callbacks were called with, in order.
struct Call {
    char kind;  // 'm' marked, 'k' keyframed, 'f' flagged, 'c' character, 'o' object
    PhysRigidBody* body;
    intptr_t context;
    intptr_t otherContext;
};
std::vector<Call> g_calls;

void OnMarked(const PhysProxyContact&, intptr_t context) { g_calls.push_back({'m', nullptr, context, 0}); }
void OnKeyframed(const PhysProxyContact&, PhysRigidBody* body, intptr_t context) {
    g_calls.push_back({'k', body, context, 0});
}
void OnFlagged(intptr_t context, const PhysProxyContact&, PhysRigidBody* bodyB) {
    g_calls.push_back({'f', bodyB, context, 0});
}
void OnCharacter(PhysCharacterProxy*, PhysCharacterProxy*, const PhysProxyContact&, intptr_t context,
                 intptr_t otherContext) {
    g_calls.push_back({'c', nullptr, context, otherContext});
}
void OnObject(PhysCharacterProxy*, const PhysObjectInteractionInput&, PhysObjectInteractionOutput&, intptr_t context) {
    g_calls.push_back({'o', nullptr, context, 0});
}

void RegisterAll() {
    ProxyMarkedContactCallback = OnMarked;
    ProxyKeyframedContactCallback = OnKeyframed;
    ProxyFlaggedContactCallback = OnFlagged;
    ProxyCharacterInteractionCallback = OnCharacter;
    ProxyObjectInteractionCallback = OnObject;
}

// A body outside any world with one property key (0 for none) and a motion type.
PhysRigidBody* MakeBody(uint32_t key, int32_t motion) {
    PhysBodyDesc d;
    d.shape = PhysCreateBox(MakeVec3(0.5f, 0.5f, 0.5f), 0.01f);
    d.motion = motion;
    d.mass = motion == kPhysMotionFixed || motion == kPhysMotionKeyframed ? 0.0f : 1.0f;
    PhysRigidBody* b = PhysRigidBody::Create(d);
    d.shape->Release();
    if (b && key) b->SetProperty(key, PhysPropertyValue(1));
    return b;
}

// A point whose side `side` is the body with the shape key; the other side is nothing.
PhysProxyContact PointOn(int side, PhysRigidBody* body, int32_t key) {
    PhysProxyContact p{};
    p.normal = MakeVec3(0, 0, 1);
    p.sides[0].shapeKey = -1;
    p.sides[1].shapeKey = -1;
    p.sides[side].body = body;
    p.sides[side].shapeKey = key;
    return p;
}

class ProxyListener : public PhysTestWorld {
protected:
    void SetUp() override {
        PhysTestWorld::SetUp();
        g_calls.clear();
        InstallProxyHooks();
    }
    void TearDown() override {
        ClearProxyContactCallbacks();
        for (PhysRigidBody* b : bodies) b->Release();
        PhysTestWorld::TearDown();
    }
    PhysRigidBody* Body(uint32_t key, int32_t motion) {
        bodies.push_back(MakeBody(key, motion));
        return bodies.back();
    }
    std::vector<PhysRigidBody*> bodies;
};

TEST_F(ProxyListener, EachKindOfBodyOnEitherSideGivesItsCallback) {
    struct Case {
        const char* label;
        uint32_t key;
        int32_t motion;
        char wantKind;  // 0: nothing reported
    };
    const Case cases[] = {
        {"marked", kProxyMarkedBodyKey, kPhysMotionBoxInertia, 'm'},
        {"keyframed contact on a keyframed body", kProxyKeyframedContactKey, kPhysMotionKeyframed, 'k'},
        {"keyframed contact on a fixed body", kProxyKeyframedContactKey, kPhysMotionFixed, 0},
        {"flagged", kProxyFlaggedContactKey, kPhysMotionBoxInertia, 'f'},
        {"no property", 0, kPhysMotionBoxInertia, 0},
    };
    RegisterAll();
    for (const Case& c : cases) {
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(testing::Message() << c.label << " as side " << (side ? "B" : "A"));
            g_calls.clear();
            CharProxyListener listener(nullptr);
            listener.context = 77;
            PhysRigidBody* body = Body(c.key, c.motion);
            const int32_t shapeKey = 3 + side;
            listener.ContactPointAdded(PointOn(side, body, shapeKey));
            EXPECT_EQ(listener.contactCount, 1);
            if (!c.wantKind) {
                EXPECT_TRUE(g_calls.empty());
                continue;
            }
            ASSERT_EQ(g_calls.size(), 1u);
            EXPECT_EQ(g_calls[0].kind, c.wantKind);
            EXPECT_EQ(g_calls[0].context, 77);
            if (c.wantKind == 'm') {
                EXPECT_EQ(listener.touchingMarked, 1);
                EXPECT_EQ(listener.markedShapeKey, shapeKey);
            } else {
                EXPECT_EQ(listener.touchingMarked, 0);
            }
            if (c.wantKind == 'k') {
                EXPECT_EQ(g_calls[0].body, body);
            }
            // The flagged callback is handed side B's body, whichever side carries the flag.
            if (c.wantKind == 'f') {
                EXPECT_EQ(g_calls[0].body, side == 1 ? body : nullptr);
            }
        }
    }
}

TEST_F(ProxyListener, AMarkedBodyWinsOverTheOtherSidesKeysAndSideAWinsOverSideB) {
    RegisterAll();
    CharProxyListener listener(nullptr);
    PhysRigidBody* keyframed = Body(kProxyKeyframedContactKey, kPhysMotionKeyframed);
    PhysRigidBody* marked = Body(kProxyMarkedBodyKey, kPhysMotionBoxInertia);
    PhysRigidBody* marked2 = Body(kProxyMarkedBodyKey, kPhysMotionBoxInertia);
    PhysProxyContact p = PointOn(0, keyframed, 1);
    p.sides[1] = {marked, nullptr, 9};
    listener.ContactPointAdded(p);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].kind, 'm');
    EXPECT_EQ(listener.markedShapeKey, 9);

    p.sides[0] = {marked2, nullptr, 4};
    listener.ContactPointAdded(p);
    EXPECT_EQ(listener.markedShapeKey, 4);
}

TEST_F(ProxyListener, WithoutTheMarkedCallbackContactsAreOnlyCounted) {
    RegisterAll();
    ProxyMarkedContactCallback = nullptr;
    CharProxyListener listener(nullptr);
    for (uint32_t key : {kProxyMarkedBodyKey, kProxyKeyframedContactKey, kProxyFlaggedContactKey})
        listener.ContactPointAdded(PointOn(1, Body(key, kPhysMotionKeyframed), 2));
    EXPECT_EQ(listener.contactCount, 3);
    EXPECT_EQ(listener.touchingMarked, 0);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ProxyListener, RemovalClearsTheMarkOnlyForTheSameShapeKey) {
    RegisterAll();
    CharProxyListener listener(nullptr);
    PhysRigidBody* marked = Body(kProxyMarkedBodyKey, kPhysMotionFixed);
    PhysRigidBody* other = Body(0, kPhysMotionFixed);
    listener.ContactPointAdded(PointOn(1, marked, 6));
    listener.ContactPointAdded(PointOn(1, marked, 7));  // the mark moves to key 7
    listener.ContactPointAdded(PointOn(1, other, 7));
    listener.ContactPointRemoved(PointOn(1, marked, 6));
    EXPECT_EQ(listener.touchingMarked, 1) << "another key of the same body";
    listener.ContactPointRemoved(PointOn(1, other, 7));
    EXPECT_EQ(listener.touchingMarked, 1) << "an unmarked body with the same key";
    listener.ContactPointRemoved(PointOn(1, marked, 7));
    EXPECT_EQ(listener.touchingMarked, 0);
    EXPECT_EQ(listener.markedShapeKey, 0);
}

TEST_F(ProxyListener, CountsNeverGoBelowZeroAndInteractionsNeverExceedContacts) {
    RegisterAll();
    CharProxyListener listener(nullptr);
    PhysRigidBody* body = Body(0, kPhysMotionFixed);
    PhysObjectInteractionInput in{};
    PhysObjectInteractionOutput out{};

    listener.ObjectInteraction(nullptr, in, out);
    EXPECT_TRUE(g_calls.empty()) << "no contact, no interaction";

    listener.ContactPointAdded(PointOn(1, body, 0));
    listener.ContactPointAdded(PointOn(1, body, 1));
    listener.ContactPointRemoved(PointOn(1, body, 1));
    EXPECT_EQ(listener.contactCount, 1);

    listener.ObjectInteraction(nullptr, in, out);
    listener.CharacterInteraction(nullptr, nullptr, PointOn(1, body, 0));
    listener.ObjectInteraction(nullptr, in, out);
    ASSERT_EQ(g_calls.size(), 1u) << "one contact allows one interaction";
    EXPECT_EQ(g_calls[0].kind, 'o');
    EXPECT_EQ(listener.interactionCount, 1);

    for (int i = 0; i < 3; ++i) {
        listener.ContactPointRemoved(PointOn(1, body, 0));
        EXPECT_GE(listener.contactCount, 0);
        EXPECT_GE(listener.interactionCount, 0);
        EXPECT_LE(listener.interactionCount, listener.contactCount);
    }
    EXPECT_EQ(listener.contactCount, 0);
    EXPECT_EQ(listener.interactionCount, 0);
}

TEST_F(ProxyListener, ACharacterInteractionCarriesTheOtherCharactersContext) {
    RegisterAll();
    CharacterController a, b;
    a.physicsWorld = b.physicsWorld = world;
    a.SetUpProxy(2);
    b.SetUpProxy(2);
    ASSERT_NE(a.proxyListener, nullptr);
    ASSERT_NE(b.proxyListener, nullptr);
    b.proxyListener->context = 1234;
    a.proxyListener->ContactPointAdded(PointOn(1, nullptr, 0));
    a.proxyListener->CharacterInteraction(a.proxy, b.proxy, PointOn(1, nullptr, 0));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].kind, 'c');
    EXPECT_EQ(g_calls[0].context, -1) << "a character the sound system did not register";
    EXPECT_EQ(g_calls[0].otherContext, 1234);
    a.ReleaseProxy();
    b.ReleaseProxy();
}

TEST_F(ProxyListener, ANewProxyStartsWithoutAirDescentOrRagdollTime) {
    CharacterController c;
    c.physicsWorld = world;
    c.airborneTime = c.descentTime = c.ragdollTime = 2.0f;
    c.SetUpProxy(2);
    ASSERT_NE(c.proxy, nullptr);
    EXPECT_EQ(c.airborneTime, 0.0f);
    EXPECT_EQ(c.descentTime, 0.0f);
    EXPECT_EQ(c.ragdollTime, 0.0f);
    c.ReleaseProxy();
}

TEST_F(ProxyListener, CallbacksRegisteredBeforeAnotherCharacterIsMadeStillFire) {
    CharacterController player;
    player.physicsWorld = world;
    player.SetUpProxy(2);
    RegisterAll();
    player.proxyListener->context = reinterpret_cast<intptr_t>(&player);

    // Soldiers and pooled characters made later.
    CharacterController soldiers[2];
    for (CharacterController& s : soldiers) {
        s.physicsWorld = world;
        s.SetUpProxy(2);
    }
    CharProxyListener loose(nullptr);

    EXPECT_EQ(ProxyMarkedContactCallback, &OnMarked);
    EXPECT_EQ(ProxyKeyframedContactCallback, &OnKeyframed);
    EXPECT_EQ(ProxyFlaggedContactCallback, &OnFlagged);
    EXPECT_EQ(ProxyCharacterInteractionCallback, &OnCharacter);
    EXPECT_EQ(ProxyObjectInteractionCallback, &OnObject);
    player.proxyListener->ContactPointAdded(PointOn(1, Body(kProxyMarkedBodyKey, kPhysMotionFixed), 0));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].context, reinterpret_cast<intptr_t>(&player));

    // Start-up empties them (once, before any character).
    InstallProxyHooks();
    EXPECT_EQ(ProxyMarkedContactCallback, nullptr);
    EXPECT_EQ(ProxyObjectInteractionCallback, nullptr);
    for (CharacterController& s : soldiers) s.ReleaseProxy();
    player.ReleaseProxy();
}

TEST(ProxyContactHelpers, HeadOnContactAndPowerSwimImpact) {
    struct HeadOn {
        Vec4 a, b;
        float aimPitch;
        uint8_t want;
    };
    const HeadOn headOn[] = {
        {{1, 0, 0, 0}, {-1, 0, 0, 0}, 0.0f, 1},
        {{1, 0, 0, 0}, {-0.75f, 0.6614f, 0, 0}, 0.0f, 0},  // exactly -0.75 is not below
        {{1, 0, 0, 0}, {-0.8f, 0.6f, 0, 0}, 0.0f, 1},
        {{1, 0, 0, 0}, {-1, 0, 0, 0}, -15.0f, 1},  // -15 is not below -15
        {{1, 0, 0, 0}, {-1, 0, 0, 0}, -15.5f, 0},  // aiming down
        {{0, 0, 1, 0}, {0, 0, 1, 0}, 0.0f, 0},
    };
    for (const HeadOn& h : headOn) {
        CharacterController c;
        c.aimPitch = h.aimPitch;
        EXPECT_EQ(c.IsHeadOnContact(h.a, h.b), h.want) << "b.x " << h.b.x << " pitch " << h.aimPitch;
    }

    struct Impact {
        int32_t state;
        Vec4 normal;
        float wantSpeed;
    };
    const Impact impacts[] = {
        {201, {0, -1, 0, 0}, 0.0f},
        {201, {0, -0.7f, 0.714f, 0}, 0.0f},  // exactly -0.7 counts
        {201, {0, -0.6f, 0.8f, 0}, 5.0f},
        {201, {1, 0, 0, 0}, 5.0f},
        {12, {0, -1, 0, 0}, 5.0f},  // not power swimming
    };
    for (const Impact& i : impacts) {
        CharacterController c;
        c.currentState = i.state;
        c.facing = Vec4{0, 1, 0, 0};
        c.powerSwimSpeed = 5.0f;
        c.OnPowerSwimImpact(i.normal);
        EXPECT_EQ(c.powerSwimSpeed, i.wantSpeed) << "state " << i.state << " normal.y " << i.normal.y;
    }
}

}  // namespace
