#include "ai/navmesh/nav_debug_draw.h"

#include <cstdio>

#include "ai/ai_debug_draw.h"
#include "app/core/console_handler.h"
#include "app/core/world_axes.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"

KSLConsoleInt g_AIDebugNavMeshMode("qenta.AIDebugNavMeshMode", 0);
KSLConsoleInt g_AIDebugNavMesh("qenta.AIDebugNavMesh", 0);
int32_t g_NavDebugSwimPoints = 0;

namespace {

constexpr float kViewRange = 800.0f;
constexpr uint32_t kOffsetColour = 0xFF00FFFFu;
constexpr uint32_t kLinkColour = 0xFFFF0000u;
constexpr uint32_t kEdgeColour = 0xFF33CCFFu;
constexpr uint32_t kNormalColour = 0xFFAA0000u;
constexpr uint32_t kSwimTextColour = 0xFF0066FFu;
constexpr uint32_t kTextColour = 0xFFFFFFFFu;

Vec3 Along(const Vec3& p, const Vec3& d, float length) {
    return MakeVec3(p.x + d.x * length, p.y + d.y * length, p.z + d.z * length);
}

void DrawIndex(const Vec3& p, int index, uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", index);
    AIDebugDrawText3D(MakeVec3(p.x, p.y, p.z + 30.0f), text, colour, 0, 40.0f);
}

// The drawing is made for the player's eyes: the head's ragdoll body, else 170 above the actor's place.
int PlayerHeadPosition(Vec3& out) {
    const CActor* a = GetActorManager()->GetPlayer();
    if (!a) return 0;
    const CharacterController* c = a->character ? a->character->controller : nullptr;
    bool has = false;
    const Vec4 head = c ? c->GetBoneBodyPosition(c->headBone, &has) : Vec4{};
    out = has ? PhysicsToGame(MakeVec3(head.x, head.y, head.z)) : MakeVec3(a->m_vPosition.x, a->m_vPosition.y, a->m_vPosition.z - 170.0f);
    return 1;
}

}  // namespace

void CNavMesh::DebugDraw() {
    Vec3 viewer;
    if (!PlayerHeadPosition(viewer)) return;
    ConvexVolume frustum;
    const bool haveFrustum = GetCurrentViewFrustum(frustum) != 0;
    for (int i = 0; i < m_waypointCount; ++i) {
        const NavWaypoint& w = *m_waypoints[i];
        if (haveFrustum && !frustum.ContainsPoint(w.position)) continue;
        if (Vec3LengthSquared(Vec3Sub(w.position, viewer)) > kViewRange * kViewRange) continue;
        DrawIndex(w.position, i, kTextColour);
        AIDebugDrawLine(w.position, Along(w.position, w.pathOffset, 20.0f), kOffsetColour);
        for (int k = 0; k < kNavLinkSlots && w.links[k]; ++k) AIDebugDrawLine(w.position, w.links[k]->position, kLinkColour);
    }
    for (int i = 0; i < m_edgeCount; ++i) {
        const NavEdge& e = *m_edges[i];
        if (e.waypointA && NavMesh::IsStairsType(e.waypointA->type)) continue;
        AIDebugDrawLine(e.start, e.end, kEdgeColour);
        if (g_AIDebugNavMeshMode.value == 0) {
            Vec3 mid = MakeVec3((e.start.x + e.end.x) * 0.5f, (e.start.y + e.end.y) * 0.5f, (e.start.z + e.end.z) * 0.5f);
            AIDebugDrawLine(mid, Along(mid, e.normal, 20.0f), kNormalColour);
        }
    }
    if (!g_NavDebugSwimPoints) return;
    for (int i = 0; i < m_swimPoints.Count(); ++i) {
        const NavSwimPoint* s = m_swimPoints.At(i);
        DrawIndex(s->position, s->index, kSwimTextColour);
        for (int k = 0; k < s->links.Count(); ++k)
            if (const NavSwimPoint* t = NavMesh::FindSwimPoint(*this, *s->links.At(k)))
                AIDebugDrawLine(s->position, t->position, kLinkColour);
    }
}

namespace NavMesh {

void DebugDrawPath(const NavPath& path) {
    int n = path.Count();
    for (int i = 0; i < n; ++i) {
        const Vec3& p = path.At(i)->position;
        AIDebugDrawLine(p, MakeVec3(p.x, p.y, p.z + 20.0f), 0xFFFFFFFFu);
        if (i > 0) AIDebugDrawLine(path.At(i - 1)->position, p, 0xFFFF00FFu);
    }
    if (n <= 0) return;
    DrawDebugCircle(path.At(n - 1)->position, 20.0f, 0xFFFF0000u);
    DrawDebugCircle(path.At(0)->position, 20.0f, 0xFF00FF00u);
}

const NavSwimPoint* FindSwimPoint(const CNavMesh& mesh, int index) {
    const NavSwimPoint* s = mesh.m_swimPoints.At(index);
    if (s && s->index == index) return s;
    for (int i = 0; i < mesh.m_swimPoints.Count(); ++i)
        if (mesh.m_swimPoints.At(i)->index == index) return mesh.m_swimPoints.At(i);
    return nullptr;
}

}  // namespace NavMesh
