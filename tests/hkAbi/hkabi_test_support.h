#pragma once
// What the behaviour node tests share: a physics world of fixed bodies under the game's layer
// filter, and a behaviour character whose graph defines a chosen set of variables, linked to the
// game's variable numbering.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "physics/physics_world.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_filter.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"

inline Vec4 V(float x, float y, float z, float w = 0.0f) { return Vec4{x, y, z, w}; }

// A world of its own with the game's layer filter.
class TestWorld {
public:
    TestWorld() {
        world = PhysWorld::Create(PhysWorldSettings{});
        PhysGroupFilter* filter = CreateCollisionFilter(world);
        filter->Release();  // the world keeps its own
    }
    ~TestWorld() { PhysWorld::Destroy(world); }
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    PhysRigidBody* Add(PhysShape* shape, const Vec4& at, uint32_t filterInfo = 0, const Vec4& rotation = {0, 0, 0, 1}) {
        PhysBodyDesc d;
        d.shape = shape;
        d.motion = kPhysMotionFixed;
        d.position = MakeVec3(at.x, at.y, at.z);
        d.rotation = rotation;
        d.filterInfo = filterInfo;
        PhysRigidBody* b = PhysRigidBody::Create(d);
        shape->Release();
        world->AddBody(b);
        b->Release();
        return b;
    }
    // A box of half sizes (hx, hy, hz) centred at c.
    PhysRigidBody* Box(const Vec4& c, float hx, float hy, float hz, uint32_t filterInfo = 0) {
        return Add(PhysCreateBox(MakeVec3(hx, hy, hz), 0.0f), c, filterInfo);
    }

    PhysWorld* world = nullptr;
};

// A behaviour character whose graph holds the listed variables (game index, runtime type), linked
// so that index i is the variable numbered i + 1.
class VariableGraph {
public:
    explicit VariableGraph(const std::vector<std::pair<int32_t, int32_t>>& variables, BhvGenerator* root = nullptr) {
        graph = BhvMake<BhvGraph>();
        graph->name = "Test_Graph";
        for (const auto& [index, type] : variables) graph->Data().AddVariable(Name(index).c_str(), type, 0);
        if (root) graph->SetRootGenerator(root);
        for (int32_t i = 0; i < 200; ++i) names.Append(Name(i));
        graph->Link(nullptr, &names, nullptr);
        character.SetBehavior(graph.Get());
        character.setup = BhvMake<BhvCharacterSetup>();
        character.setup->characterData = BhvMake<BhvCharacterData>();
    }
    static std::string Name(int32_t index) { return "Var_" + std::to_string(index); }
    BhvContext Context(PhysWorld* world = nullptr) const { return character.MakeContext(world); }

    BhvNameList names;
    BhvRef<BhvGraph> graph;
    BhvCharacter character;
};
