#pragma once
// Marra's behaviour character from the build's data (the player's graph set), standing at the origin on a 4 x 4 m
// floor of a physics world of its own with the game's collision filter: the scene of the benches that step the
// player's character. `character` is null or not set up when the build's behaviour data lacks the player's files.
#include <memory>

#include "app/core/file_layer.h"
#include "camera/camera_maths.h"
#include "character/character_controller.h"
#include "character/character_loader.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_object.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"

struct MarraOnFloor {
    MarraOnFloor() {
        BhvRegisterBuiltInClasses();
        SetDataRoot(QENTARA_DEMO_DIR);
        CharacterController::SmoothCriticallyDamped = SmoothCD;
        world = PhysWorld::Create(PhysWorldSettings{});
        CreateCollisionFilter(world)->Release();
        PhysicsWriteScope lock;
        PhysBodyDesc d;
        d.shape = PhysCreateBox(MakeVec3(200.0f, 200.0f, 0.5f), 0.0f);
        d.position = MakeVec3(0.0f, 0.0f, -0.5f);
        d.motion = kPhysMotionFixed;
        floor = PhysRigidBody::Create(d);
        d.shape->Release();
        world->AddBody(floor);
        SetAnimationPoolFolder("havokbehaviour\\animationpool\\marra_dovra", 0);
        const Vec4 at{0.0f, 0.0f, 0.0f, 0.0f};
        character = std::make_unique<CharacterController>(world, "havokbehaviour\\marra_m", "Qenta_Main.hkx",
                                                          "characters\\Marra06_Skeleton.hkx",
                                                          "characters\\Marra06_Ragdoll.hkx", 3, nullptr,
                                                          kGraphSetPlayer, 0, at);
        if (!character->IsSetUp()) return;
        character->AddToWorld();
        character->Reset(0.0f, at);
    }
    ~MarraOnFloor() {
        {
            PhysicsWriteScope lock;
            if (character) character->RemoveFromWorld();
            character.reset();
            world->RemoveBody(floor);
            floor->Release();
        }
        PhysWorld::Destroy(world);
    }
    MarraOnFloor(const MarraOnFloor&) = delete;
    MarraOnFloor& operator=(const MarraOnFloor&) = delete;
    bool Made() const { return character && character->IsSetUp(); }

    PhysWorld* world = nullptr;
    PhysRigidBody* floor = nullptr;
    std::unique_ptr<CharacterController> character;
};
