#pragma once
// Marra's behaviour character from the build's data caught on a ledge of a physics world of its own: the bodies a
// ledge scene is made of (fixed boxes, the grab body on the lip's edge), the player made with or without the
// traversal set-up, and the catch that lifts her into the hang. `character` is null or not set up when the build's
// behaviour data lacks the player's files.
#include <initializer_list>
#include <vector>
#include <memory>

#include "app/core/file_layer.h"
#include "camera/camera_maths.h"
#include "character/behaviour_node_hooks.h"
#include "character/character_controller.h"
#include "climb/traversal_setup.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_object.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"

struct LedgeScene {
    static constexpr float kStep = 1.0f / 30.0f;
    static constexpr int32_t kClimbIdle = 214;
    static constexpr int32_t kEventClimb = 205;
    static constexpr int32_t kVarClimbHeight = 113;  // the catch height (the game's variable 114)

    LedgeScene() {
        BhvRegisterBuiltInClasses();
        SetDataRoot(QENTARA_DEMO_DIR);
        CharacterController::SmoothCriticallyDamped = SmoothCD;
        world = PhysWorld::Create(PhysWorldSettings{});
        CreateCollisionFilter(world)->Release();
    }
    ~LedgeScene() {
        {
            PhysicsWriteScope lock;
            if (character) character->RemoveFromWorld();
            character.reset();
            for (PhysRigidBody* b : bodies) {
                world->RemoveBody(b);
                b->Release();
            }
        }
        PhysWorld::Destroy(world);
    }
    LedgeScene(const LedgeScene&) = delete;
    LedgeScene& operator=(const LedgeScene&) = delete;

    // Bodies are added under the caller's write scope and go with the scene.
    PhysRigidBody* Add(PhysBodyDesc& d) {
        PhysRigidBody* body = PhysRigidBody::Create(d);
        d.shape->Release();
        world->AddBody(body);
        bodies.push_back(body);
        return body;
    }
    PhysRigidBody* FixedBox(const Vec3& at, const Vec3& half) {
        PhysBodyDesc d;
        d.shape = PhysCreateBox(half, 0.0f);
        d.position = at;
        d.motion = kPhysMotionFixed;
        return Add(d);
    }
    // The small grab body the climb sensors find on a lip's edge.
    PhysRigidBody* Lip(const Vec3& at) {
        PhysBodyDesc d;
        d.shape = PhysCreateBox(MakeVec3(0.02f, 0.02f, 0.02f), 0.0f);
        d.motion = kPhysMotionFixed;
        d.position = at;
        d.rotation = Vec4{0.0f, -0.7071068f, 0.0f, 0.7071068f};
        d.filterInfo = 9;
        PhysRigidBody* lip = PhysRigidBody::Create(d);
        d.shape->Release();
        for (uint32_t key : {102u, 104u, 106u}) lip->AddProperty(key, PhysPropertyValue(1));
        world->AddBody(lip);
        bodies.push_back(lip);
        return lip;
    }

    // A ledge as the map's collision has it: the face across x at y = `face` from `floor` up to `top`, and the top
    // running on 2 beyond the edge (triangles meeting at the edge). Under the caller's write scope.
    PhysRigidBody* FaceAndTop(float face, float floor, float top) {
        const float v[] = {-3, face, floor, 3, face, floor, -3, face, top, 3, face, top, -3, face + 2, top, 3, face + 2, top};
        const int32_t indices[] = {0, 1, 2, 3, 2, 3, 4, 5};
        const int32_t strips[] = {4, 4};
        const PhysMeshDesc mesh{v, 6, indices, 8, strips, 2, 0.0f, 1};
        PhysBodyDesc g;
        g.shape = PhysCreateMesh(mesh);
        g.motion = kPhysMotionFixed;
        return Add(g);
    }

    // The player standing at `at` facing +y, her graphs bound with or without the traversal set-up, stepped ten
    // times. Under the caller's write scope.
    void MakePlayer(const Vec4& at, bool traversal = true) {
        auto& hook = g_CharacterBehaviourHooks.traversalSetUp;
        auto* const saved = hook;
        hook = traversal ? WithTraversal : nullptr;
        SetAnimationPoolFolder("havokbehaviour\\animationpool\\marra_dovra", 0);
        character = std::make_unique<CharacterController>(world, "havokbehaviour\\marra_m", "Qenta_Main.hkx",
                                                          "characters\\Marra06_Skeleton.hkx",
                                                          "characters\\Marra06_Ragdoll.hkx", 3, nullptr,
                                                          kGraphSetPlayer, 0, at);
        hook = saved;
        if (!character->IsSetUp()) return;
        character->AddToWorld();
        character->Reset(0.0f, at);
        input.cameraForward[1] = 1.0f;
        input.cameraRight[0] = 1.0f;
        input.breath = 1.0f;  // not out of breath: a swimmer out of it panics
        for (int i = 0; i < 10; ++i) StepUnlocked();
    }
    // The player made at `at`, then the catch at `height` and two seconds in the hang. Under the caller's write scope.
    void CatchWithPlayer(const Vec4& at, float height, bool traversal = true) {
        MakePlayer(at, traversal);
        if (!character->IsSetUp()) return;
        character->SetVariableFloat(kVarClimbHeight, height);
        character->RequestEvent(kEventClimb);
        for (int i = 0; i < 60; ++i) StepUnlocked();
    }
    bool Hanging() const { return character && character->IsSetUp() && character->currentState == kClimbIdle; }
    // The character's step and the world's, under the caller's write scope.
    void StepUnlocked() {
        character->PhysicsStep(input);
        world->Step(kStep);
    }
    void Step() {
        PhysicsWriteScope lock;
        StepUnlocked();
    }
    Vec4 Root() const { return character->behaviourCharacter.worldFromModel.translation; }

    PhysWorld* world = nullptr;
    std::vector<PhysRigidBody*> bodies;
    std::unique_ptr<CharacterController> character;
    CharacterStepInput input{};

private:
    static void WithTraversal(CharacterController& c) { SetupPlayerTraversalGraphs(c); }
};
