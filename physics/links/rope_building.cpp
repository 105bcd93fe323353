#include <cmath>

#include "app/core/world_axes.h"
#include "physics/body_records.h"
#include "physics/links/link_services.h"
#include "physics/links/link_system.h"
#include "physics/links/ropes.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"

namespace {

constexpr uint32_t kRopeFilterInfo = 0x5000du;       // layer 13, system group 5
constexpr uint32_t kLooseRopeFilterInfo = 0x10011u;  // layer 17, system group 1
constexpr float kHeavyInertia = 800.0f;

Vec3 SplineGamePoint(const ZWSpline& s, float f) { return SplinePointAt(s, f); }

Vec3 BodySpace(const PhysRigidBody* body, const Vec3& worldPoint) { return PointInBodySpace(body->GetTransform(), worldPoint); }

// Anchors a failed build made leave with it.
void DropRecordAnchor(int record, PhysRigidBody* body) {
    KLTArrayOf<LinkAnchorBody>& list = g_QenLinkSystem.anchorBodies;
    for (int k = list.Count() - 1; k >= 0; --k)
        if (list.At(k)->record == record && list.At(k)->body == body) {
            RemoveLinkBody(body);
            list.RemoveAt(k);
        }
}

}  // namespace

int MakeRopeBodies(int first, int end, int loose, int startIsEnd, int endIsEnd, float m, PhysShape* linkShape,
                   PhysShape* endShape, const RopeLinkPlacement* placements, std::vector<PhysRigidBody*>& bodies) {
    PhysWorld* world = GetPhysicsWorld();
    const int span = end - first;
    if (!world || !linkShape || !endShape || int(bodies.size()) + span < 2) return 0;
    PhysBodyDesc d;
    d.motion = kPhysMotionBoxInertia;
    d.linearDamping = 0.5f, d.angularDamping = 0.5f, d.friction = 0.5f, d.restitution = 0.0f;
    d.filterInfo = kRopeFilterInfo;
    float inertiaMass = m * kHeavyInertia;
    if (loose) {
        d.angularDamping = 0.05f, d.linearDamping = 0.0f, d.friction = 1.0f, d.restitution = 0.0f;
        d.quality = 5;
        d.filterInfo = kLooseRopeFilterInfo;
        inertiaMass = m;
    }
    int made = 0;
    for (int i = first; i < end; ++i) {
        const int k = i - first;
        PhysBodyDesc link = d;
        link.position = placements[i].position;
        link.rotation = placements[i].rotation;
        bool endLink = (endIsEnd && i == end - 1) || (startIsEnd && i == first);
        link.shape = endLink ? endShape : linkShape;
        float inertia = inertiaMass;
        if (!loose && (startIsEnd || endIsEnd)) {
            // Towards the free end a link turns like a light one and is hardly damped.
            float w = endIsEnd ? 1.0f - float(k) / float(span) : 0.0f;
            if (startIsEnd) w = float(k) / float(span);
            link.linearDamping = 0.01f + 0.49f * w;
            link.angularDamping = 0.2f + 0.3f * w;
            inertia = m * (1.0f + 199.0f * w);
        }
        link.mass = m;
        link.inertiaMass = inertia;
        PhysRigidBody* body = PhysRigidBody::Create(link);
        if (!body) continue;
        world->AddBody(body, 1);
        body->Release();
        body->AddProperty(kBodyKeyRopeSegment, PhysPropertyValue(1));
        bodies.push_back(body);
        ++made;
    }
    return made;
}

PhysConstraintChainInstance* MakeRopeChain(const std::vector<Vec3>& pivots, const std::vector<PhysRigidBody*>& bodies) {
    PhysWorld* world = GetPhysicsWorld();
    if (!world || bodies.size() < 2) return nullptr;
    PhysBallSocketChain* data = PhysBallSocketChain::Create();
    PhysConstraintChainInstance* chain = PhysConstraintChainInstance::Create(data);
    for (size_t i = 0; i < bodies.size(); ++i) {
        bodies[i]->Activate();
        chain->AddEntity(bodies[i]);
        if (i + 1 < bodies.size() && 2 * i + 1 < pivots.size()) data->AddConstraintInfo(pivots[2 * i], pivots[2 * i + 1]);
    }
    data->Release();
    int added = world->AddConstraint(chain);
    chain->Release();
    return added ? chain : nullptr;
}

QenRope* NewRope(int recordIndex, float health, float halfLength, PhysConstraintChainInstance* chain,
                 const std::vector<PhysRigidBody*>& bodies, int breakable, int modelsPending, int startFree, int endFree) {
    ZWMap* map = LinkMap();
    auto* rope = new QenRope;
    rope->models.Init();
    rope->regionItems.Init();
    rope->recordIndex = recordIndex;
    const ZWPhysicsLink* l = GetLinkRecord(map, recordIndex);
    rope->region = l ? LinkRegion(map, *l) : -1;
    rope->health = health;
    rope->halfLength = halfLength;
    rope->chain = chain;
    rope->bodies = bodies;
    rope->breakable = breakable;
    rope->modelsPending = modelsPending;
    rope->startFree = startFree;
    rope->endFree = endFree;
    QenLinkSystem& s = g_QenLinkSystem;
    if (s.nextRopeId <= 0) s.nextRopeId = 1;
    rope->id = s.nextRopeId++;
    for (PhysRigidBody* b : bodies)
        if (b->HasProperty(kBodyKeyRopeSegment)) b->SetUserData(reinterpret_cast<void*>(intptr_t(rope->id)));
    // The chain's user word is negative: the joints' listener passes it by.
    if (chain) chain->SetUserData(intptr_t(int32_t(uint32_t(rope->id) | kRopeUserWordBit)));
    s.ropes.PushBack(rope);
    if (l && (l->flags & kLinkOption800)) SetRopeSound(rope, 1);
    return rope;
}

void SetRopeEnd(int side, PhysRigidBody* body, QenRope* rope, const Vec3& pivot) {
    if (!rope) return;
    if (side == 0) rope->startBody = body, rope->startPivot = pivot;
    else rope->endBody = body, rope->endPivot = pivot;
    if (!rope->listener) {
        rope->listener = new qentaRopeConstraintListener;
        if (PhysWorld* world = GetPhysicsWorld()) world->AddConstraintListener(rope->listener);
    }
}

QenRope* BuildRope(int recordIndex, const ZWSpline& spline, int n, const Vec3& offset) {
    ZWMap* map = LinkMap();
    ZWPhysicsLink* l = GetLinkRecord(map, recordIndex);
    if (!l || n <= 0 || !GetPhysicsWorld()) return nullptr;
    int b = ResolveLinkPart(map, *l, 1), c = ResolveLinkPart(map, *l, 2);
    PhysRigidBody* startBody = l->refTable[1] == kLinkTableContent ? GetContentRigidBody(b) : nullptr;
    PhysRigidBody* endBody = l->refTable[2] == kLinkTableContent ? GetContentRigidBody(c) : nullptr;
    PhysRigidBody* madeStart = nullptr;
    PhysRigidBody* madeEnd = nullptr;
    if ((l->flags & kLinkOption100) && l->refTable[1] != kLinkTableContent)
        startBody = madeStart = MakeRecordAnchor(recordIndex, SplineGamePoint(spline, 0.0f));
    if ((l->flags & kLinkOption200) && l->refTable[2] != kLinkTableContent)
        endBody = madeEnd = MakeRecordAnchor(recordIndex, SplineGamePoint(spline, 1.0f));

    const float h = spline.totalLength * 0.01f / float(n) * 0.5f;
    PhysShape* linkShape = PhysCreateCapsule(RopeAxisPoint(-h), RopeAxisPoint(h), kRopeRadius);
    PhysShape* endShape = PhysCreateCapsule(RopeAxisPoint(-h * 0.5f), RopeAxisPoint(h * 0.5f), kRopeRadius);
    const int startFree = startBody ? 0 : 1, endFree = endBody ? 0 : 1;

    std::vector<RopeLinkPlacement> layout(static_cast<size_t>(n));
    float f = 0.0f;
    for (int i = 0; i < n; ++i) {
        float step = (i == 0 && startFree) || (i == n - 1 && endFree) ? 1.0f / float(2 * n) : 1.0f / float(n);
        Vec3 p0 = GameToPhysics(SplineGamePoint(spline, f)), p1 = GameToPhysics(SplineGamePoint(spline, f + step));
        Vec3 centre = GameToPhysics(Vec3Add(Vec3Scale(Vec3Add(SplineGamePoint(spline, f), SplineGamePoint(spline, f + step)), 0.5f), offset));
        // Local +z points back towards the spline's start.
        layout[size_t(i)] = {centre, RotationAlongZ(Vec3Sub(p0, p1))};
        f += step;
    }

    std::vector<PhysRigidBody*> bodies;
    std::vector<Vec3> pivots;
    Vec3 startPivot = MakeVec3(0, 0, 0), endPivot = MakeVec3(0, 0, 0);
    if (startBody) {
        startPivot = BodySpace(startBody, GameToPhysics(SplineGamePoint(spline, 0.0f)));
        pivots.push_back(startPivot);
        pivots.push_back(RopeAxisPoint(h));
        bodies.push_back(startBody);
    }
    const size_t firstLink = bodies.size();
    MakeRopeBodies(0, n, startFree && endFree, startFree, endFree, LinkParamFloat(*l, 5), linkShape, endShape,
                   layout.data(), bodies);
    const int links = int(bodies.size() - firstLink);
    if (endBody) endPivot = BodySpace(endBody, GameToPhysics(SplineGamePoint(spline, 1.0f)));
    for (int j = 0; j < links; ++j) {
        if (j + 1 < links) {
            pivots.push_back(RopeAxisPoint(j == 0 && startFree ? -h * 0.5f : -h));
            pivots.push_back(RopeAxisPoint(j + 1 == links - 1 && endFree ? h * 0.5f : h));
        } else if (endBody) {
            pivots.push_back(RopeAxisPoint(-h));
            pivots.push_back(endPivot);
        }
    }
    if (endBody) bodies.push_back(endBody);

    PhysConstraintChainInstance* chain = links > 0 ? MakeRopeChain(pivots, bodies) : nullptr;
    QenRope* rope = nullptr;
    if (chain) {
        rope = NewRope(recordIndex, LinkParamFloat(*l, 3), h, chain, bodies, (l->flags & kLinkOption400) ? 0 : 1, 1,
                       startFree, endFree);
        SetRopeEnd(0, startBody, rope, startPivot);
        SetRopeEnd(1, endBody, rope, endPivot);
        rope->pivots = pivots;
        rope->linkShape = linkShape;
        rope->endShape = endShape;
    } else {
        // No rope: its link bodies and the anchors made for it leave the world rather than stay
        // there without an owner.
        for (size_t k = firstLink; k < firstLink + size_t(links); ++k) RemoveLinkBody(bodies[k]);
        if (madeStart) DropRecordAnchor(recordIndex, madeStart);
        if (madeEnd) DropRecordAnchor(recordIndex, madeEnd);
        if (linkShape) linkShape->Release();
        if (endShape) endShape->Release();
    }
    return rope;
}
