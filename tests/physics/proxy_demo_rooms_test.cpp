#include <vector>

#include "app/core/world_axes.h"
#include "physics/wall_pieces.h"
#include "platform/physics/phys_proxy.h"
#include "tests/physics/physics_fixture.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;
constexpr float kKeep = 0.05f;

struct Discard : PhysCdPointCollector {
    void AddCdPoint(const PhysCdPoint&) override {}
};

class ProxyDemoRooms : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        std::vector<uint8_t> bytes = ZWMakeDemoActFile();
        map->SelectArea(-1);
        ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
        map->SelectArea(0);
        SetRegionPieceSource(FillRegionPiecesWithWalls);
        for (int r = -1; r < map->GetRegionCount(); ++r) BuildRegionCollisionFromSource(map.get(), r);
        SetRegionPieceSource(FillRegionPiecesFromRects);
        // A standing capsule (radius 0.35, 1.8 tall) on layer 2, as characters' proxies are.
        PhysShape* capsule = PhysCreateCapsule(MakeVec3(0, 0, 0.35f), MakeVec3(0, 0, 1.45f), 0.35f);
        Vec3 start = GameToPhysics(MakeVec3(200, 200, -20));
        PhysSimpleShapePhantom* phantom = PhysSimpleShapePhantom::Create(capsule, {start, PhysIdentityRotation()}, 2);
        capsule->Release();
        GetPhysicsWorld()->AddPhantom(phantom);
        PhysCharacterProxyDesc d;
        d.position = start;
        d.shapePhantom = phantom;
        d.keepDistance = kKeep;
        d.characterStrength = 110.0f;
        d.maxSlope = 1.2217305f;
        d.penetrationRecoverySpeed = 5.0f;
        proxy = PhysCharacterProxy::Create(d);
        phantom->Release();
        ASSERT_NE(proxy, nullptr);
    }
    void TearDown() override {
        proxy->Release();
        PhysicsFixture::TearDown();
    }
    void Walk(const Vec3& wanted, int steps) {
        for (int i = 0; i < steps; ++i) {
            PhysicsWriteScope write;
            PhysSurfaceInfo s;
            proxy->CheckSupport(MakeVec3(0, 0, -1), s);
            float vz = s.state == kPhysSupportSupported ? 0.0f : proxy->GetLinearVelocity().z - 9.8f * kDt;
            proxy->SetLinearVelocity(MakeVec3(wanted.x, wanted.y, vz));
            Discard start, cast;
            ASSERT_EQ(proxy->Integrate({0, kDt, kDt, 1 / kDt}, GetPhysicsWorld()->GetGravity(), start, cast), 1);
        }
    }
    int Support() {
        PhysSurfaceInfo s;
        proxy->CheckSupport(MakeVec3(0, 0, -1), s);
        return s.state;
    }
    PhysCharacterProxy* proxy = nullptr;
};

// Room 1 of the demo act spans 0..4 m on x and y with its floor at height 0 and a wall along x = 0.
TEST_F(ProxyDemoRooms, StandsOnTheFloorAndSlidesAlongTheWall) {
    Walk(MakeVec3(0, 0, 0), 30);
    EXPECT_NEAR(proxy->GetPosition().z, kKeep, 0.01f);
    EXPECT_EQ(Support(), kPhysSupportSupported);

    // Into the wall and along it: x stops short of the wall, y keeps its 0.5 m/s.
    Walk(MakeVec3(-1.5f, 0.5f, 0), 60);
    float x = proxy->GetPosition().x, y = proxy->GetPosition().y;
    EXPECT_GT(x, 0.35f);
    EXPECT_LT(x, 0.8f);
    EXPECT_NEAR(y, 3.0f, 0.02f);
    Walk(MakeVec3(-1.5f, 0.5f, 0), 15);
    EXPECT_NEAR(proxy->GetPosition().x, x, 1e-3f);
    EXPECT_NEAR(proxy->GetPosition().y, y + 0.25f, 0.02f);
    EXPECT_NEAR(proxy->GetPosition().z, kKeep, 0.01f);
    EXPECT_EQ(Support(), kPhysSupportSupported);
}

}  // namespace
