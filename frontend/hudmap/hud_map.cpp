#include "frontend/hudmap/hud_map.h"
#include "frontend/hudmap/hud_map_display.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/input.h"
#include "render/device_user.h"

MiniMapServicesTable g_MiniMapServices = {};
int32_t g_MiniMapActionSet = 0;
QenMiniMap g_MiniMap;

const char* const kMiniMapActionNames[kMiniMapActionCount] = {"Pan",        "Rotate",     "ZoomIn",
                                                              "ZoomOut",    "HeightUp",   "HeightDown",
                                                              "3DToggle",   "Reset",      "Database"};

namespace {

constexpr const char* kDeviceMovie = "flash\\zept";
constexpr const char* kHudMovie = "flash\\hud_fullscreen";
constexpr uint32_t kSharedLevels[4] = {0x8055dcfu, 0x108354du, 0x108354eu, 0x108354cu};
constexpr float kDegrees = 0.017453292f;

KSLConsoleFloat g_DepthBias("qenta.minimapdepthbias", 1e-05f);
int32_t s_roomsShown = 0;

// Colours of the floors, walls (odd side, even side), door faces and boxes.
constexpr uint32_t kFloorRoute = 0xC07B8F99u, kFloorCypher = 0xC08A5FB5u, kFloorFreqKey = 0xC0FF7535u,
                   kFloorOther = 0xC02D3E3Fu;
constexpr uint32_t kWallColours[4][2] = {
    {0xFFA7C3D1u, 0xFFC1E1F2u}, {0xFF9869C6u, 0xFFAD7BE0u}, {0xFFFF7E42u, 0xFFFF8D59u}, {0xC0394F51u, 0xC0455F60u}};
constexpr uint32_t kDoorFaces[3] = {0x80FF0000u, 0x8000FF00u, 0x80808080u};
constexpr uint32_t kKeyDoor = 0x805A06ADu, kContentBox = 0x806B7777u, kLineColour = 0x80000000u;

void Legend(const char* function) {
    if (g_MiniMapServices.callMovie) g_MiniMapServices.callMovie(kDeviceMovie, function, "v", nullptr);
}

int ActionState(int32_t a) { return g_MiniMapServices.actionState ? g_MiniMapServices.actionState(a) : 2; }
bool Active(int32_t a) {
    const int s = ActionState(a);
    return s == 0 || s == 1;
}
bool Pressed(int32_t a) { return ActionState(a) == 0; }
void Value(int32_t a, float& x, float& y) {
    x = y = 0.0f;
    if (g_MiniMapServices.actionValue) g_MiniMapServices.actionValue(a, x, y);
}

bool Objective(Vec3& p) { return g_MiniMapServices.objective && g_MiniMapServices.objective(p); }
bool MiniMapCollected(uint32_t id) { return g_MiniMapServices.isCollected && g_MiniMapServices.isCollected(id); }
int32_t FindRect(const Vec3& p) { return g_MiniMapServices.findRect ? g_MiniMapServices.findRect(p) : -1; }
bool Rect(int32_t i, MiniMapRect& r) { return i >= 0 && g_MiniMapServices.rect && g_MiniMapServices.rect(i, r); }
int32_t RegionCount() { return g_MiniMapServices.regionCount ? g_MiniMapServices.regionCount() : 0; }
double MiniMapNow() { return g_MiniMapServices.now ? g_MiniMapServices.now() : 0.0; }
bool MiniMapWaypointsOn() { return g_MiniMapServices.waypointsOn && g_MiniMapServices.waypointsOn(); }
// The HUD movie's tutorial panel: "ZEPT_Mode" the device prompt, "Off" hidden.
void HudTutorial(const char* frame) {
    if (g_MiniMapServices.callMovie) g_MiniMapServices.callMovie(kHudMovie, "Tutorial.gotoAndStop", "s", frame);
}
constexpr double kMiniMapPromptSeconds = 15.0;
int32_t MiniMapRectByUid(uint32_t uid) {
    MiniMapRect r{};
    const int32_t n = uid == 0xFFFFFFFFu || !g_MiniMapServices.rectCount ? 0 : g_MiniMapServices.rectCount();
    for (int32_t i = 0; i < n; ++i)
        if (Rect(i, r) && r.uid == uid) return i;
    return -1;
}
bool HasMap() { return g_MiniMapServices.rectCount && g_MiniMapServices.rectCount() > 0; }

bool Contains(const std::vector<int32_t>& list, int32_t v) { return std::find(list.begin(), list.end(), v) != list.end(); }
void PushCapped(std::vector<int32_t>& list, int32_t v, size_t cap) {
    if (list.size() < cap) list.push_back(v);
}

// Rodrigues: v rotated about the unit axis k by angle a (radians).
Vec3 Rotate(const Vec3& v, const Vec3& k, float a) {
    const float c = std::cos(a), s = std::sin(a);
    return Vec3Add(Vec3Add(Vec3Scale(v, c), Vec3Scale(Vec3Cross(k, v), s)), Vec3Scale(k, Vec3Dot(k, v) * (1.0f - c)));
}
// About the downward vertical by the yaw (radians).
Vec3 Yaw(const Vec3& v, float y) {
    const float c = std::cos(y), s = std::sin(y);
    return MakeVec3(v.x * c + v.y * s, v.y * c - v.x * s, v.z);
}
Vec3 Flat(const Vec3& v) { return MakeVec3(v.x, v.y, 0.0f); }
Vec3 ViewDir(const Vec3& d) {
    const Vec3 n = Vec3Normalise(d);
    return Vec3LengthSquared(n) > 0.0f ? n : MakeVec3(1.0f, 0.0f, 0.0f);
}
Vec3 RightAxis(const Vec3& d) {
    const Vec3 a = Vec3Normalise(MakeVec3(-d.y, d.x, 0.0f));
    return Vec3LengthSquared(a) > 0.0f ? a : MakeVec3(0.0f, 1.0f, 0.0f);
}

uint32_t WithAlpha(uint32_t colour, uint32_t alpha) { return (colour & 0x00FFFFFFu) | (alpha << 24); }

struct Quad {
    MiniMapVertex v[6];
};
static_assert(sizeof(Quad) == 144);

}  // namespace

void AppendMiniMapQuad(std::vector<MiniMapVertex>& list, const Vec3 c[4], uint32_t colour) {
    const int order[6] = {0, 0, 1, 2, 3, 3};
    for (int i : order) list.push_back(MiniMapVertex{c[i].x, c[i].y, c[i].z, colour, 0.0f, 0.0f});
}

void RegisterMiniMapConsole() {
    if (FindConsoleHandler(g_DepthBias.Name()) != &g_DepthBias) RegisterConsoleHandler(&g_DepthBias);
}
float MiniMapDepthBias() { return g_DepthBias.value; }
int32_t MiniMapRoomsShown() { return s_roomsShown; }

QenMiniMap::QenMiniMap() {
    m_boundsMin = MakeVec3(FLT_MAX, FLT_MAX, FLT_MAX);
    m_boundsMax = MakeVec3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

void QenMiniMap::ReadDeviceLimits() {
    GfxCaps caps;
    m_primitiveLimit = MainDevice.device && MainDevice.device->GetDeviceCaps(&caps) == kGfxOk && caps.maxPrimitiveCount > 0
                           ? int32_t(std::min<uint32_t>(caps.maxPrimitiveCount, 0x7FFFFFFFu))
                           : 65535;
}

void QenMiniMap::Init() {
    ResetView(0.0f);
    ReadDeviceLimits();
    m_yaw = 0.0f;
    m_zoom = 2000.0f;
    m_fitZoom = 2000.0f;
    m_lines.reserve(1000);
    m_triangles.reserve(kMiniMapDrawVertices);
    m_planOnly.reserve(1000);
    m_sorted.reserve(kMiniMapDrawVertices);
    m_wallsA.reserve(1000);
    m_wallsD.reserve(3000);
    m_wallSides.reserve(4000);
    m_route.reserve(kMiniMapRouteRegions);
    if (!m_draw) m_draw.reset(new MiniMapVertex[kMiniMapDrawVertices]);
    m_marked.clear(), m_pickups.clear(), m_airPockets.clear();
    m_cypherRegion = m_freqKeyRegion = -1;
    m_boundsMin = MakeVec3(FLT_MAX, FLT_MAX, FLT_MAX);
    m_boundsMax = MakeVec3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    m_stepsLeft = m_stepTotal = -1;
    m_spinStart = -1.0, m_spinAngle = 0.0f, m_arrowScale = 2.0f;
    m_noSpecialTarget = 1;
    m_destination = m_targetPoint = m_startPoint = m_startOffset = Vec3{};
    m_objVerticalOffset = 0.0f, m_otherZoom = -1.0f;
    m_freqKeyUid = m_cypherUid = 0;
    m_promptPending = m_promptShown = 0;
    m_promptExpiry = -1.0;
    m_open = m_openRequest = m_closeRequest = 0;
}

void QenMiniMap::ResetView(float pitch) {
    m_focusOffset = Vec3{};
    m_openingRect = -1;
    m_built = 0;
    m_drawStale = 1;
    m_floorsEnd = -1;
    m_contentBoxes = 0;
    std::memset(m_rangeMarks, 0, sizeof m_rangeMarks);
    m_3d = 0;
    m_routeActive = 1;
    m_yaw = 0.0f;
    m_pitch = pitch;
    m_fitPending = 1;
    m_lines.clear(), m_triangles.clear(), m_planOnly.clear();
    m_wallsA.clear(), m_wallsD.clear(), m_wallSides.clear(), m_route.clear();
    m_drawCount = 0;
    m_highlightFirst = m_highlightEnd = 0;
}

void QenMiniMap::RequestOpen(const Vec3& focus, const Vec3& direction) {
    if (m_open) return;
    m_openRequest = 1;
    m_requestFocus = focus;
    m_requestDirection = direction;
}

void QenMiniMap::RequestClose() {
    if (m_open) m_closeRequest = 1;
}

void QenMiniMap::SetFreqKeyRect(uint32_t uid) {
    if (MiniMapRectByUid(uid) >= 0) m_freqKeyUid = uid;
}

void QenMiniMap::ShowCypherRegion() {
    m_promptPending = 1;
    if (!MiniMapWaypointsOn()) {
        HudTutorial("ZEPT_Mode");
        m_promptExpiry = MiniMapNow() + kMiniMapPromptSeconds;
    }
    if (m_freqKeyUid != 0) {
        const int32_t index = MiniMapRectByUid(m_freqKeyUid);
        m_freqKeyUid = 0;
        FindCypherRect(index);
        return;
    }
    Vec3 player{};
    if (g_MiniMapServices.playerPosition && g_MiniMapServices.playerPosition(player)) FindCypherRect(FindRect(player));
}

void QenMiniMap::FindCypherRect(int32_t rectIndex) {
    m_cypherUid = 0;
    m_promptShown = 0;
    MiniMapRect floor{};
    if (!Rect(rectIndex, floor)) return;
    const int32_t regions = RegionCount();
    const int32_t n = g_MiniMapServices.contentCount && g_MiniMapServices.content ? g_MiniMapServices.contentCount() : 0;
    for (int32_t i = 0; i < n; ++i) {
        MiniMapContent c{};
        MiniMapRect r{};
        if (!g_MiniMapServices.content(i, c) || c.region < -1 || c.region >= regions) continue;
        if (!Rect(FindRect(c.position), r) || r.level != floor.level) continue;
        if (c.itemClass != 8 || c.storyType != 7 || c.collectable == 0 || MiniMapCollected(c.collectable)) continue;
        const uint32_t selector = g_MiniMapServices.regionSelector ? g_MiniMapServices.regionSelector(c.region) : 0;
        if (c.selector != 0 && c.selector != selector) continue;
        if (c.collectable2 == 0 || MiniMapCollected(c.collectable2)) m_cypherUid = r.uid;
    }
}

// While closed: the pending prompt's expiry, and the prompt shown once on entering the cypher room with waypoints
// on.
void QenMiniMap::UpdateClosedPrompt() {
    if (m_promptPending && m_promptExpiry != -1.0 && MiniMapNow() > m_promptExpiry) {
        m_promptPending = 0;
        m_promptExpiry = -1.0;
        HudTutorial("Off");
    }
    const int32_t region = g_MiniMapServices.playerRegion ? g_MiniMapServices.playerRegion() : -1;
    if (!MiniMapWaypointsOn() || m_cypherUid == 0 || m_promptShown || region < 0 || region >= RegionCount()) return;
    int32_t rects[256];
    const int32_t count = g_MiniMapServices.regionRects ? g_MiniMapServices.regionRects(region, rects, 256) : 0;
    MiniMapRect r{};
    for (int32_t k = 0; k < count; ++k)
        if (Rect(rects[k], r) && r.uid == m_cypherUid) {
            HudTutorial("ZEPT_Mode");
            m_promptExpiry = MiniMapNow() + kMiniMapPromptSeconds;
            m_promptShown = 1;
            return;
        }
}

void QenMiniMap::ApplyRequests() {
    if (m_closeRequest) {
        m_closeRequest = 0;
        if (m_open) ReleaseMiniMapLight();
        m_open = 0;
    }
    if (m_openRequest) {
        m_openRequest = 0;
        if (m_open) return;
        m_baseFocus = m_requestFocus;
        m_viewDirection = m_requestDirection;
        m_zoom = 2000.0f;
        ResetView(0.0f);
        m_cypherRegion = m_freqKeyRegion = -1;
        Legend("legend_Map2DView");
        Legend("legend_MapObjectiveView");
        m_controlsEnabled = 1;
        m_open = 1;
        m_stepsLeft = m_stepTotal = -1;
        m_destination = m_targetPoint = m_startPoint = m_startOffset = Vec3{};
        m_spinStart = -1.0, m_spinAngle = 0.0f, m_arrowScale = 2.0f;
        m_objVerticalOffset = 0.0f;
        m_planRotated = 0;
        m_otherZoom = -1.0f;
        m_clampReported = 0;
    }
}

void QenMiniMap::Update() {
    ApplyRequests();
    if (!HasMap()) {
        m_focusOffset = Vec3{};
        m_openingRect = -1;
        return;
    }
    if (m_open) {
        m_promptPending = 0;
        m_promptExpiry = -1.0;
        HudTutorial("Off");
    } else {
        UpdateClosedPrompt();
        ResetView(30.0f);
        return;
    }
    if (m_openingRect == -1) {
        m_openingRect = FindRect(m_baseFocus);
        if (m_openingRect == -1) return;
    }
    bool changed = false;
    const bool wasRunning = m_stepsLeft != -1;
    if (m_controlsEnabled && !wasRunning) {
        ApplyInput(changed);
    } else if (!m_3d && m_fitPending) {
        Fit(changed);
    }
    if (m_stepsLeft != -1 && m_built && (!m_controlsEnabled || wasRunning)) TransitionStep(changed);

    MiniMapRect focus{}, opening{};
    if (!Rect(FindRect(m_baseFocus), focus) || !Rect(m_openingRect, opening)) return;
    m_levelKey = int32_t(focus.level);
    m_currentRegion = focus.region;
    if (!m_built) {
        Build();
        PlaceCamera();
    } else if (changed) {
        PlaceCamera();
    }
    if (m_drawStale) RefreshDrawBuffer();
    const double t = g_MiniMapServices.now ? g_MiniMapServices.now() : 0.0;
    if (m_spinStart < 0.0) {
        m_spinStart = t;
        m_spinAngle = 0.0f;
    } else {
        if (m_spinStart + 2.0 < t) m_spinStart += 2.0;
        m_spinAngle = float((t - m_spinStart) * 0.5 * 360.0);
    }
}

// --- Navigation ---

void QenMiniMap::ApplyInput(bool& changed) {
    const bool keyboard = g_MiniMapServices.controlScheme && g_MiniMapServices.controlScheme() == 1;
    bool mouse = false;
    if (Pressed(kMiniMap3DToggle)) {
        m_3d = !m_3d;
        UpdateWallShading();
        if (m_3d) {
            if (m_otherZoom == -1.0f) m_otherZoom = m_zoom, m_zoom = 6000.0f;
            else std::swap(m_zoom, m_otherZoom);
            m_yaw = 30.0f, m_pitch = 30.0f;
            Vec3 objective{};
            if (Objective(objective)) {
                Vec3 e = Flat(Vec3Sub(CurrentFocus(), objective));
                if (Vec3LengthSquared(e) == 0.0f) e = Flat(Vec3Sub(m_baseFocus, objective));
                if (Vec3LengthSquared(e) > 0.0f) {
                    const float c = Vec3Dot(ViewDir(m_viewDirection), e) / Vec3Length(e);
                    m_yaw = std::acos(std::clamp(c, -1.0f, 1.0f)) * 57.295776f + 20.0f;
                }
            }
            Legend("legend_Map3DView");
        } else {
            m_yaw = 0.0f, m_pitch = 30.0f;
            if (m_otherZoom == -1.0f) m_otherZoom = m_zoom, m_zoom = m_fitZoom;
            else std::swap(m_zoom, m_otherZoom);
            Legend("legend_Map2DView");
        }
        changed = true;
    }
    float px, py;
    Value(kMiniMapPan, px, py);
    const Vec3 d = ViewDir(m_viewDirection);
    const Vec3 right = Yaw(Rotate(RightAxis(d), d, m_pitch * kDegrees), m_yaw * kDegrees);
    const Vec3 away = Yaw(Rotate(d, RightAxis(d), m_pitch * kDegrees), m_yaw * kDegrees);
    if (px != 0.0f) {
        if (!m_3d) {
            if (!m_planRotated) m_focusOffset.x -= px * 60.0f;
            else m_focusOffset.y += px * 60.0f;
            Legend("legend_MapResetView");
        } else {
            m_focusOffset.x += right.x * px * 60.0f;
            m_focusOffset.y += right.y * px * 60.0f;
        }
        changed = true;
    }
    if (py != 0.0f) {
        if (!m_3d) {
            if (!m_planRotated) m_focusOffset.y -= py * 60.0f;
            else m_focusOffset.x -= py * 60.0f;
        } else {
            m_focusOffset.x -= away.x * py * 60.0f;
            m_focusOffset.y -= away.y * py * 60.0f;
        }
        Legend("legend_MapResetView");
        changed = true;
    }
    float rx, ry;
    Value(kMiniMapRotate, rx, ry);
    if (m_3d && (Active(kMiniMapHeightUp) || Active(kMiniMapHeightDown))) {
        if (keyboard) m_focusOffset.z += ry * 200.0f, mouse = true;
        else m_focusOffset.z += Active(kMiniMapHeightUp) ? -60.0f : 60.0f;
        Legend("legend_MapResetView");
        changed = true;
    }
    if (Pressed(kMiniMapReset)) {
        const Vec3 focus = CurrentFocus();
        if (!(Vec3LengthSquared(m_focusOffset) > 0.0f)) {
            const Vec3 t = m_targetPoint;
            if (Vec3DistanceSquared(t, focus) != 0.0f && Vec3LengthSquared(t) != 0.0f) {
                m_destination = t, m_startPoint = focus, m_startOffset = m_focusOffset, m_stepsLeft = 60;
                Legend("legend_MapResetView");
            }
        } else {
            m_destination = m_baseFocus, m_startPoint = focus, m_startOffset = m_focusOffset, m_stepsLeft = 60;
            Legend("legend_MapObjectiveView");
        }
        changed = true;
    }
    if (!m_3d && m_fitPending) {
        Fit(changed);
    } else {
        if (Active(kMiniMapZoomIn) || Active(kMiniMapZoomOut)) {
            if (keyboard) m_zoom += ry * 500.0f, mouse = true;
            else m_zoom += Active(kMiniMapZoomIn) ? -100.0f : 100.0f;
            changed = true;
        }
        m_zoom = m_3d ? std::clamp(m_zoom, 500.0f, 8000.0f) : std::clamp(m_zoom, 2000.0f, 18000.0f);
    }
    if (m_3d && rx != 0.0f && !mouse) {
        m_yaw += rx * (keyboard ? 25.0f : 5.0f);
        if (m_yaw < 0.0f) m_yaw = 360.0f;
        else if (m_yaw > 360.0f) m_yaw = 0.0f;
        changed = true;
    }
}

void QenMiniMap::Fit(bool& changed) {
    Vec3 objective{};
    if (Objective(objective)) {
        const float f = std::clamp(2.0f * Vec3Length(Vec3Sub(objective, m_baseFocus)), 2000.0f, 18000.0f);
        if (f > m_zoom) m_zoom = f, changed = true;
    }
    m_fitPending = 0;
}

void QenMiniMap::TransitionStep(bool& changed) {
    const Vec3 delta = Vec3Sub(m_destination, m_startPoint);
    const bool atBase = m_baseFocus.x == m_destination.x && m_baseFocus.y == m_destination.y &&
                        m_baseFocus.z == m_destination.z;
    if (m_stepTotal == -1) {
        int32_t n = m_stepsLeft;
        const float length = Vec3Length(delta);
        while (n > 0 && length / float(n) < 100.0f) n -= 5;
        if (n > 0) {
            m_stepTotal = m_stepsLeft = n;
            m_focusOffset = m_startOffset;
        } else {
            m_focusOffset = atBase ? Vec3{} : Vec3Add(m_startOffset, delta);
            m_stepsLeft = 0;
            m_stepTotal = 0;
        }
    } else if (m_stepsLeft == 0) {
        m_focusOffset = atBase ? Vec3{} : Vec3Add(m_startOffset, delta);
        m_stepsLeft = m_stepTotal = -1;
        changed = true;
        return;
    } else {
        const float k = float(m_stepTotal - m_stepsLeft) / float(m_stepTotal);
        m_focusOffset = Vec3Add(m_startOffset, Vec3Scale(delta, k));
    }
    --m_stepsLeft;
    if (m_stepsLeft < 0) m_stepTotal = -1;
    changed = true;
}

void QenMiniMap::PlaceCamera() {
    Vec3 t = CurrentFocus();
    float* off = &m_focusOffset.x;
    const float* base = &m_baseFocus.x;
    const float* lo = &m_boundsMin.x;
    const float* hi = &m_boundsMax.x;
    const float* tp = &t.x;
    for (int a = 0; a < 3; ++a) {
        if (tp[a] < lo[a]) off[a] = lo[a] - base[a];
        else if (tp[a] > hi[a]) off[a] = hi[a] - base[a];
    }
    t = CurrentFocus();
    t.w = 0.0f;
    m_target = t;
    m_cameraPlaced = 1;
    if (!m_3d) {
        m_eye = MakeVec3(t.x, t.y, t.z - m_zoom);
    } else {
        const Vec3 d = ViewDir(m_viewDirection);
        const Vec3 w = Yaw(Rotate(d, RightAxis(d), m_pitch * kDegrees), m_yaw * kDegrees);
        m_eye = Vec3Add(t, Vec3Scale(w, m_zoom));
    }
    UpdateWallShading();
}

Vec3 QenMiniMap::UpVector() const {
    if (m_3d) return MakeVec3(0.0f, 0.0f, -1.0f);
    return m_planRotated ? MakeVec3(-1.0f, 0.0f, 0.0f) : MakeVec3(0.0f, -1.0f, 0.0f);
}

// --- Route and selection ---

int QenMiniMap::IsSharedLevel(uint32_t level) {
    for (uint32_t k : kSharedLevels)
        if (k == level) return 1;
    return 0;
}

void QenMiniMap::Build() {
    m_noSpecialTarget = 1;
    m_wallsA.clear(), m_wallsD.clear(), m_wallSides.clear();
    m_marked.clear(), m_pickups.clear(), m_airPockets.clear();
    m_route.clear(), m_lines.clear(), m_triangles.clear(), m_planOnly.clear();
    std::vector<int32_t> neighbours, box, stairs, walls[4], doors[4];
    const int32_t regions = RegionCount();
    const uint32_t level = uint32_t(m_levelKey);

    // Content: boxes, marked items, ammunition, the cypher's room.
    const int32_t contents = g_MiniMapServices.contentCount ? g_MiniMapServices.contentCount() : 0;
    for (int32_t i = 0; i < contents; ++i) {
        MiniMapContent c{};
        MiniMapRect r{};
        if (!g_MiniMapServices.content || !g_MiniMapServices.content(i, c) || c.region < 0 || c.region >= regions) continue;
        if (!Rect(FindRect(c.position), r) || r.level != level || !c.hasAsset) continue;
        if (c.selector != 0 && (!g_MiniMapServices.regionSelector || c.selector != g_MiniMapServices.regionSelector(c.region))) continue;
        if (c.assetFlags & 0x8000000u) PushCapped(box, i, kMiniMapMarkedItems);
        else if (c.assetFlags & 0x8000u) PushCapped(m_marked, i, kMiniMapMarkedItems);
        else if (c.isAmmo) {
            if (c.region == m_currentRegion && c.live && (c.flags & 0x80u) && !(c.flags & 0x5u))
                PushCapped(m_pickups, i, kMiniMapPickups);
        } else if (g_MiniMapServices.isCollected && c.itemClass == 8 && c.storyType == 7 && c.collectable != 0 &&
                   !MiniMapCollected(c.collectable)) {
            if (c.collectable2 == 0 || MiniMapCollected(c.collectable2)) m_cypherRegion = c.region;
        }
    }

    // Target and route.
    const int32_t rectTotal = g_MiniMapServices.rectCount ? g_MiniMapServices.rectCount() : 0;
    if (m_cypherRegion >= 0) m_freqKeyUid = 0;
    if (m_freqKeyUid != 0) {
        MiniMapRect r{};
        for (int32_t i = 0; i < rectTotal; ++i)
            if (Rect(i, r) && r.uid == m_freqKeyUid) m_freqKeyRegion = r.region;
    }
    Vec3 objective{};
    const bool hasObjective = Objective(objective);
    if (m_cypherRegion < 0 && m_freqKeyRegion < 0) {
        if (!hasObjective) m_routeActive = 0;
        m_promptPending = 0;
        m_noSpecialTarget = 1;
    } else {
        m_noSpecialTarget = 0;
    }
    if (m_promptPending) m_routeActive = 1, m_fitPending = 0;
    if (!m_routeActive) {
        m_stepsLeft = -1;
        m_route.assign(1, m_currentRegion);
    } else {
        int32_t targetRegion = -1;
        const int32_t special = m_cypherRegion >= 0 ? m_cypherRegion : m_freqKeyRegion;
        if (special >= 0) {
            targetRegion = special;
            m_zoom = 10000.0f;
            int32_t rects[256];
            const int32_t n = g_MiniMapServices.regionRects ? g_MiniMapServices.regionRects(special, rects, 256) : 0;
            MiniMapRect best{}, r{};
            float bestArea = -1.0f;
            for (int32_t k = 0; k < n; ++k)
                if (Rect(rects[k], r) && std::fabs((r.x2 - r.x1) * (r.y2 - r.y1)) > bestArea)
                    best = r, bestArea = std::fabs((r.x2 - r.x1) * (r.y2 - r.y1));
            if (special == m_currentRegion) m_stepsLeft = -1;
            else if (bestArea >= 0.0f)
                m_targetPoint = MakeVec3((best.x1 + best.x2) * 0.5f, (best.y1 + best.y2) * 0.5f, (best.top + best.base) * 0.5f);
            if (bestArea >= 0.0f && g_MiniMapServices.callMovie) {
                char arg[16];
                std::snprintf(arg, sizeof arg, "%d", g_MiniMapServices.regionNameIndex ? int(g_MiniMapServices.regionNameIndex(best.uid)) : -1);
                g_MiniMapServices.callMovie(kDeviceMovie, m_cypherRegion >= 0 ? "flash_ShowCRLoc" : "flash_ShowFKLoc", "i", arg);
            }
        } else {
            m_targetPoint = objective;
            MiniMapRect r{};
            if (Rect(FindRect(objective), r)) targetRegion = r.region;
        }
        m_objVerticalOffset = m_targetPoint.z - m_baseFocus.z;
        if (targetRegion == m_currentRegion) {
            m_route.assign(1, m_currentRegion);
        } else {
            int32_t path[kMiniMapRouteRegions];
            int32_t n = 0;
            for (int mode = 0; mode < 3 && n <= 0 && g_MiniMapServices.findRoute && targetRegion >= 0; ++mode)
                n = g_MiniMapServices.findRoute(m_currentRegion, targetRegion, mode, level, path, kMiniMapRouteRegions);
            if (n > 0) m_route.assign(path, path + n);
            else m_route.assign(1, m_currentRegion), m_routeActive = 0;
        }
        // Rooms beside the route, through its doors.
        for (int32_t region : std::vector<int32_t>(m_route)) {
            int32_t edges[512];
            const int32_t n = g_MiniMapServices.regionEdges ? g_MiniMapServices.regionEdges(region, edges, 512) : 0;
            for (int32_t k = 0; k < n; ++k) {
                MiniMapEdge e{};
                MiniMapRect r{};
                if (!g_MiniMapServices.edge || !g_MiniMapServices.edge(edges[k], e) || e.door < 0 || !Rect(e.neighbour, r)) continue;
                if (r.region >= 0 && r.region < regions && !Contains(m_route, r.region) && !Contains(neighbours, r.region))
                    PushCapped(neighbours, r.region, kMiniMapNeighbours);
            }
        }
        if (m_routeActive) {
            auto keep = [&](std::vector<int32_t>& list) {
                for (size_t k = list.size(); k-- > 0;) {
                    MiniMapContent c{};
                    if (list[k] < 0 || !g_MiniMapServices.content || !g_MiniMapServices.content(list[k], c)) continue;
                    if (!Contains(m_route, c.region) && !Contains(neighbours, c.region)) list[k] = -1;
                }
            };
            keep(box), keep(m_marked), keep(m_pickups);
        }
    }
    if (g_MiniMapServices.callMovie) g_MiniMapServices.callMovie(kDeviceMovie, "SetObjectiveMode", "b", m_routeActive ? "1" : "0");

    // Edges: walls by role, doors by state.
    const int32_t edgeTotal = g_MiniMapServices.edgeCount ? g_MiniMapServices.edgeCount() : 0;
    for (int32_t i = 0; i < edgeTotal; ++i) {
        MiniMapEdge e{};
        MiniMapRect a{}, b{};
        if (!g_MiniMapServices.edge || !g_MiniMapServices.edge(i, e) || !Rect(e.rect, a)) continue;
        const bool hasB = Rect(e.neighbour, b);
        bool wall;
        if (hasB) {
            const bool shared = IsSharedLevel(a.level) || IsSharedLevel(b.level);
            wall = e.wall == -1 ? shared && e.rect <= e.neighbour : !shared;
        } else {
            wall = e.wall != -1 && !IsSharedLevel(a.level);
        }
        bool onFloor = a.level == level, onRoute = false, shown = false, cypher = false, freq = false;
        auto role = [&](int32_t region) {
            if (Contains(m_route, region)) onRoute = shown = true;
            else if (!m_routeActive || Contains(neighbours, region)) shown = true;
            cypher |= region == m_cypherRegion && region >= 0;
            freq |= region == m_freqKeyRegion && region >= 0;
        };
        role(a.region);
        if (e.door >= 0 && hasB) {
            onFloor |= b.level == level;
            role(b.region);
        }
        if (!shown || !onFloor) continue;
        if (e.stair != -1) PushCapped(stairs, i, kMiniMapStairs);
        if (!wall) continue;
        const int list = freq ? 2 : cypher ? 1 : onRoute ? 0 : 3;
        if (list == 0 || list == 3) walls[list].push_back(i);
        else PushCapped(walls[list], i, kMiniMapSpecialWalls);  // the cypher and freq-key walls: 128 each
        MiniMapEdgeDesc d{};
        if (e.door < 0 || e.desc < 0 || !g_MiniMapServices.edgeDesc || !g_MiniMapServices.edgeDesc(e.desc, d) || d.primaryEdge != i) continue;
        if (!d.doorAssetName || d.kind == 2 || d.kind == 4 || std::strcmp(d.doorAssetName, "door_thing") == 0) continue;
        int door;
        if (d.flags & 0x8u) door = 0;
        else if (d.flags & 0x10u) door = d.lock ? 0 : 1;
        else if (d.flags & (0x40u | 0x100u)) door = 2;
        else door = d.keyCollectable ? 3 : 1;
        PushCapped(doors[door], i, door == 3 ? kMiniMapKeyDoors : kMiniMapDoorList);
    }
    m_wallsA = walls[0];
    m_wallsD = walls[3];
    Emit(neighbours, box, stairs, walls, doors);
    m_wallsA.clear(), m_wallsD.clear();
    m_built = 1;
}

void QenMiniMap::AddLine(const Vec3& a, const Vec3& b) {
    m_lines.push_back(MiniMapVertex{a.x, a.y, a.z, kLineColour, 0.0f, 0.0f});
    m_lines.push_back(MiniMapVertex{b.x, b.y, b.z, kLineColour, 0.0f, 0.0f});
}

// A stair opening: an open outline from the edge into the lower room, its run 2.414 x the rise (or to the lower
// room's far side without one), and the treads across it every run / n, n = run / 40 (at most 10).
void QenMiniMap::EmitStair(int32_t edge) {
    MiniMapEdge e{};
    MiniMapRect low{};
    float lowerFloor = 0.0f, otherFloor = 0.0f;
    if (!g_MiniMapServices.edge || !g_MiniMapServices.edge(edge, e) || !g_MiniMapServices.edgeOpening) return;
    const int32_t lower = g_MiniMapServices.edgeOpening(edge, lowerFloor, otherFloor);
    if (!Rect(lower, low)) return;
    // Sides 0 and 1 face +x and +y into their own rectangle; the lower room may be the neighbour across the edge.
    const float sign = (e.side < 2 ? 1.0f : -1.0f) * (lower == e.rect ? 1.0f : -1.0f);
    const bool acrossX = (e.side & 1) == 0;
    const Vec3 dir = acrossX ? MakeVec3(sign, 0.0f, 0.0f) : MakeVec3(0.0f, sign, 0.0f);
    const float rise = lowerFloor - otherFloor;
    float run;
    if (rise > 0.0f) {
        run = 2.414f * rise;
    } else {
        const float at = acrossX ? e.start.x : e.start.y;
        const float farSide = acrossX ? (sign > 0.0f ? std::max(low.x1, low.x2) : std::min(low.x1, low.x2))
                                  : (sign > 0.0f ? std::max(low.y1, low.y2) : std::min(low.y1, low.y2));
        run = std::fabs(farSide - at);
    }
    const Vec3 p1 = MakeVec3(e.start.x, e.start.y, low.top), p2 = MakeVec3(e.end.x, e.end.y, low.top);
    AddLine(Vec3Add(p1, Vec3Scale(dir, run)), p1);
    AddLine(p1, p2);
    AddLine(p2, Vec3Add(p2, Vec3Scale(dir, run)));
    const int32_t n = std::min(int32_t(run / 40.0f), 10);
    for (int32_t k = 1; k < n; ++k) {
        const Vec3 step = Vec3Scale(dir, run / float(n) * float(k));
        AddLine(Vec3Add(p1, step), Vec3Add(p2, step));
    }
}

void QenMiniMap::Emit(const std::vector<int32_t>& neighbours, const std::vector<int32_t>& box,
                      const std::vector<int32_t>& stairs, const std::vector<int32_t> walls[4],
                      const std::vector<int32_t> doors[4]) {
    const uint32_t level = uint32_t(m_levelKey);
    for (int32_t i : stairs) EmitStair(i);
    m_boundsMin = MakeVec3(FLT_MAX, FLT_MAX, FLT_MAX);
    m_boundsMax = MakeVec3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    float extent[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    m_planRotated = 0;
    s_roomsShown = 0;

    // Floors: the route, the cypher's room, the freq-key room, then the others.
    auto floors = [&](int32_t region, uint32_t colour, bool route) {
        int32_t rects[256];
        const int32_t n = region >= 0 && g_MiniMapServices.regionRects ? g_MiniMapServices.regionRects(region, rects, 256) : 0;
        bool drawn = false;
        for (int32_t k = 0; k < n; ++k) {
            MiniMapRect r{};
            if (!Rect(rects[k], r) || !r.hasFloor || r.level != level) continue;
            const Vec3 c[4] = {MakeVec3(r.x1, r.y1, r.top), MakeVec3(r.x2, r.y1, r.top), MakeVec3(r.x1, r.y2, r.top),
                               MakeVec3(r.x2, r.y2, r.top)};
            AppendMiniMapQuad(m_triangles, c, colour);
            m_boundsMin.x = std::min({m_boundsMin.x, r.x1, r.x2}), m_boundsMax.x = std::max({m_boundsMax.x, r.x1, r.x2});
            m_boundsMin.y = std::min({m_boundsMin.y, r.y1, r.y2}), m_boundsMax.y = std::max({m_boundsMax.y, r.y1, r.y2});
            m_boundsMin.z = std::min({m_boundsMin.z, r.top, r.base}), m_boundsMax.z = std::max({m_boundsMax.z, r.top, r.base});
            if (route) {
                extent[0] = std::min({extent[0], r.x1, r.x2}), extent[2] = std::max({extent[2], r.x1, r.x2});
                extent[1] = std::min({extent[1], r.y1, r.y2}), extent[3] = std::max({extent[3], r.y1, r.y2});
            }
            drawn = true;
        }
        if (!drawn) return;
        ++s_roomsShown;
        // Air pockets: (region, trigger) pairs, taken only while both words fit.
        const int32_t triggers = g_MiniMapServices.triggerCount ? g_MiniMapServices.triggerCount(region) : 0;
        for (int32_t t = 0; t < triggers; ++t) {
            const char* name = nullptr;
            Vec3 lo{}, hi{};
            if (!g_MiniMapServices.trigger || !g_MiniMapServices.trigger(region, t, name, lo, hi) || !name || std::strncmp(name, "breathehole", 11))
                continue;
            if (m_airPockets.size() + 2 > size_t(kMiniMapAirPocketWords)) break;
            m_airPockets.push_back(region), m_airPockets.push_back(t);
        }
    };
    auto special = [&](int32_t r) { return r == m_cypherRegion || r == m_freqKeyRegion; };
    for (int32_t r : m_route)
        if (!special(r) || r < 0) floors(r, kFloorRoute, true);
    floors(m_cypherRegion, kFloorCypher, false);
    floors(m_freqKeyRegion, kFloorFreqKey, false);
    const int32_t regions = RegionCount();
    for (int32_t r = 0; r < regions; ++r)
        if (!Contains(m_route, r) && !special(r) && (!m_routeActive || Contains(neighbours, r)))
            floors(r, kFloorOther, false);

    for (int a = 0; a < 3; ++a) (&m_boundsMin.x)[a] -= 50.0f, (&m_boundsMax.x)[a] += 50.0f;
    m_floorsEnd = int32_t(m_triangles.size());
    m_planRotated = std::fabs(m_boundsMax.y - m_boundsMin.y) > std::fabs(m_boundsMax.x - m_boundsMin.x);

    // The zoom that fits the route.
    auto hdist = [&](float x, float y) { return std::sqrt((x - m_baseFocus.x) * (x - m_baseFocus.x) + (y - m_baseFocus.y) * (y - m_baseFocus.y)); };
    const float f = 3.0f * std::max(hdist(extent[0], extent[1]), hdist(extent[2], extent[3]));
    if (f < 6500.0f) m_zoom = 6500.0f;
    m_fitZoom = std::max(std::min(f, 18000.0f), m_zoom);
    if (!m_routeActive) m_zoom = m_fitZoom;

    // Walls, the door opening left free.
    for (int list = 0; list < 4; ++list) {
        m_rangeMarks[list] = int32_t(m_triangles.size());
        for (int32_t i : walls[list]) {
            MiniMapEdge e{};
            if (!g_MiniMapServices.edge(i, e) || e.rect < 0) continue;
            const uint32_t colour = kWallColours[list][(e.side & 1) ? 0 : 1];
            float top = e.top, bottom = e.bottom;
            if (bottom - top > 15000.0f) top = bottom - 15000.0f;
            auto quad = [&](float t0, float t1, float z0, float z1) {
                const Vec3 p0 = Vec3Lerp(e.start, e.end, t0), p1 = Vec3Lerp(e.start, e.end, t1);
                const Vec3 c[4] = {MakeVec3(p0.x, p0.y, z0), MakeVec3(p1.x, p1.y, z0), MakeVec3(p0.x, p0.y, z1),
                                   MakeVec3(p1.x, p1.y, z1)};
                AppendMiniMapQuad(m_triangles, c, colour);
                m_wallSides.push_back(e.side);
            };
            MiniMapEdgeDesc d{};
            const bool desc = e.desc >= 0 && g_MiniMapServices.edgeDesc && g_MiniMapServices.edgeDesc(e.desc, d);
            Vec3 door[4];
            if (e.door < 0 || (desc && (d.kind == 2 || d.kind == 4))) {
                quad(0.0f, 1.0f, top, bottom);
            } else if (desc && g_MiniMapServices.doorPlacement && g_MiniMapServices.doorPlacement(i, door)) {
                // Door box along the edge (fractions) and in height.
                const Vec3 axis = Vec3Sub(e.end, e.start);
                const float len2 = std::max(Vec3LengthSquared(Flat(axis)), 1e-6f);
                float a0 = 1.0f, a1 = 0.0f, z0 = bottom, z1 = top;
                for (const Vec3& p : door) {
                    const float t = Vec3Dot(Flat(Vec3Sub(p, e.start)), Flat(axis)) / len2;
                    a0 = std::min(a0, t), a1 = std::max(a1, t);
                    z0 = std::min(z0, p.z), z1 = std::max(z1, p.z);
                }
                a0 = std::clamp(a0, 0.0f, 1.0f), a1 = std::clamp(a1, a0, 1.0f);
                z0 = std::clamp(z0, top, bottom), z1 = std::clamp(z1, z0, bottom);
                quad(0.0f, a0, top, bottom);
                quad(a1, 1.0f, top, bottom);
                quad(a0, a1, top, z0);
                quad(a0, a1, z1, bottom);
            }
        }
    }

    // Door faces, and their bars on the plan.
    m_rangeMarks[4] = int32_t(m_triangles.size());
    for (int list = 0; list < 4; ++list)
        for (int32_t i : doors[list]) {
            Vec3 p[4];
            MiniMapEdge e{};
            if (!g_MiniMapServices.doorPlacement || !g_MiniMapServices.doorPlacement(i, p) || !g_MiniMapServices.edge(i, e)) continue;
            uint32_t face = list < 3 ? kDoorFaces[list] : kKeyDoor;
            if (list == 3) {
                MiniMapEdgeDesc d{};
                if (g_MiniMapServices.edgeDesc(e.desc, d) && MiniMapCollected(d.keyCollectable)) face = kMiniMapHighlight;
            }
            AppendMiniMapQuad(m_triangles, p, face);
            Vec3 lo = p[0], hi = p[0];
            for (const Vec3& q : p)
                lo = MakeVec3(std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)),
                hi = MakeVec3(std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z));
            if (e.side & 1) lo.y -= 100.0f, hi.y += 100.0f;
            else lo.x -= 100.0f, hi.x += 100.0f;
            const Vec3 bar[4] = {MakeVec3(lo.x, lo.y, lo.z), MakeVec3(hi.x, lo.y, lo.z), MakeVec3(lo.x, hi.y, lo.z),
                                 MakeVec3(hi.x, hi.y, lo.z)};
            AppendMiniMapQuad(m_planOnly, bar, WithAlpha(face, 0xFF));
        }

    // One translucent quad per content box: its top face.
    m_rangeMarks[5] = int32_t(m_triangles.size());
    m_contentBoxes = 0;
    for (int32_t i : box) {
        MiniMapContent c{};
        if (i < 0 || !g_MiniMapServices.content(i, c)) continue;
        if (m_routeActive && !Contains(m_route, c.region) && !Contains(neighbours, c.region)) continue;
        const Vec3 o = c.position, h = c.halfSize;
        const float z = o.z - h.z;
        const Vec3 q[4] = {MakeVec3(o.x - h.x, o.y - h.y, z), MakeVec3(o.x + h.x, o.y - h.y, z),
                           MakeVec3(o.x - h.x, o.y + h.y, z), MakeVec3(o.x + h.x, o.y + h.y, z)};
        AppendMiniMapQuad(m_triangles, q, kContentBox);
        ++m_contentBoxes;
    }
    // Connected content of the shown rooms on this floor whose asset asks for a box: the face its run and its
    // cross axis span, at its centre.
    const int32_t connected = g_MiniMapServices.connectedCount && g_MiniMapServices.connected ? g_MiniMapServices.connectedCount() : 0;
    for (int32_t i = 0; i < connected; ++i) {
        MiniMapConnected c{};
        MiniMapRect r{};
        if (!g_MiniMapServices.connected(i, c) || c.region < 0 || c.region >= RegionCount() || !c.hasAsset) continue;
        if (m_routeActive && !Contains(m_route, c.region) && !Contains(neighbours, c.region)) continue;
        if (!Rect(FindRect(c.position), r) || r.level != level || !(c.assetFlags & 0x8000000u)) continue;
        if (c.selector != 0 && (!g_MiniMapServices.regionSelector || c.selector != g_MiniMapServices.regionSelector(c.region))) continue;
        const Vec3 a = Vec3Scale(c.along, c.length > 0.0f ? c.length * 0.5f : c.halfSize.x);
        const Vec3 b = Vec3Scale(c.across, c.halfSize.y);
        const Vec3 o = c.position;
        const Vec3 q[4] = {Vec3Sub(Vec3Sub(o, a), b), Vec3Sub(Vec3Add(o, a), b), Vec3Add(Vec3Sub(o, a), b),
                           Vec3Add(Vec3Add(o, a), b)};
        AppendMiniMapQuad(m_triangles, q, kContentBox);
        ++m_contentBoxes;
    }
}

// --- Shading, sorting and drawing ---

void QenMiniMap::UpdateWallShading() {
    static const Vec3 kNormals[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, -1, 0, 0}};
    const int32_t first = m_rangeMarks[0], end = std::min<int32_t>(m_rangeMarks[4], int32_t(m_triangles.size()));
    for (int32_t v = first, k = 0; v + 6 <= end; v += 6, ++k) {
        if (size_t(k) >= m_wallSides.size()) break;
        MiniMapVertex* q = &m_triangles[size_t(v)];
        const uint32_t c = v >= m_rangeMarks[3] ? 192u : 255u;
        Vec3 centre{};
        for (int i = 1; i <= 4; ++i) centre = Vec3Add(centre, MakeVec3(q[i].x, q[i].y, q[i].z));
        centre = Vec3Scale(centre, 0.25f);
        const bool away = Vec3Dot(kNormals[m_wallSides[size_t(k)] & 3], Vec3Sub(m_eye, centre)) < 0.0f;
        const uint32_t alpha = away ? (m_3d ? c / 4 : c / 2) : c;
        for (int i = 0; i < 6; ++i) q[i].colour = WithAlpha(q[i].colour, alpha), q[i].u = away ? -1.0f : 0.0f;
    }
    m_drawStale = 1;
}

void QenMiniMap::RefreshDrawBuffer() {
    m_drawStale = 0;
    if (!m_draw) m_draw.reset(new MiniMapVertex[kMiniMapDrawVertices]);
    MiniMapRect focus{}, opening{};
    const bool same = m_cameraPlaced && Rect(FindRect(m_baseFocus), focus) && Rect(m_openingRect, opening) &&
                      focus.region == opening.region;
    const int32_t first = same ? 0 : std::max(m_floorsEnd, 0);
    const int32_t tris = std::max<int32_t>(int32_t(m_triangles.size()) - first, 0);
    const int32_t plan = m_3d ? 0 : int32_t(m_planOnly.size());
    // The buffer holds fewer than 32000 vertices: a larger floor is cut at a whole quad.
    constexpr int32_t kRoom = (kMiniMapDrawVertices - 1) / 6 * 6;
    const int32_t total = tris + plan;
    if (total > kRoom && !m_clampReported) {
        ConsolePrint("HUD map: %d vertices do not fit the draw buffer, %d drawn\n", int(total), int(kRoom));
        m_clampReported = 1;
    }
    const int32_t nTris = std::min(tris, kRoom);
    const int32_t nPlan = std::min(plan, kRoom - nTris);
    if (nTris) std::memcpy(m_draw.get(), m_triangles.data() + first, size_t(nTris) * sizeof(MiniMapVertex));
    if (nPlan) std::memcpy(m_draw.get() + nTris, m_planOnly.data(), size_t(nPlan) * sizeof(MiniMapVertex));
    m_drawCount = (nTris + nPlan) / 6 * 6;
    // Quads facing the camera (u 0) first, then by greater alpha, stable: a counting sort on the 512 keys.
    Quad* quads = reinterpret_cast<Quad*>(m_draw.get());
    const int32_t n = m_drawCount / 6;
    auto key = [](const Quad& q) { return (q.v[0].u < 0.0f ? 256 : 0) + int32_t(255 - (q.v[0].colour >> 24)); };
    int32_t starts[513] = {};
    for (int32_t i = 0; i < n; ++i) ++starts[key(quads[i]) + 1];
    for (int k = 0; k < 512; ++k) starts[k + 1] += starts[k];
    m_sorted.resize(size_t(n) * 6);
    Quad* out = reinterpret_cast<Quad*>(m_sorted.data());
    for (int32_t i = 0; i < n; ++i) out[starts[key(quads[i])]++] = quads[i];
    if (n) std::memcpy(quads, out, size_t(n) * sizeof(Quad));
    FindHighlightRange();
}

void QenMiniMap::FindHighlightRange() {
    m_highlightFirst = -1, m_highlightEnd = 0, m_backCount = 0, m_firstBack = 0;
    bool ended = false;
    for (int32_t q = 0; q < m_drawCount / 6; ++q) {
        const MiniMapVertex& v = m_draw[size_t(q) * 6];
        if (v.u == -1.0f) {
            ++m_backCount;
            if (m_firstBack == 0) m_firstBack = q;
        }
        if (v.colour == kMiniMapHighlight) {
            if (m_highlightFirst < 0) m_highlightFirst = q * 6;
        } else if (m_highlightFirst >= 0) {
            m_highlightEnd = q * 6;
            ended = true;
            break;
        }
    }
    if (!ended) {
        if (m_highlightFirst >= 0) m_highlightEnd = m_drawCount;
        else m_highlightFirst = m_highlightEnd = 0;
    }
}

uint32_t QenMiniMap::GetHighlightColour(double now) {
    const float x = float(std::sin(now * 5.0)) * 0.2f + 0.8f;
    if (x > 1.0f) return kMiniMapHighlight;
    return 0x82000000u | (uint32_t(int32_t(x * 90.0f)) << 16) | (uint32_t(int32_t(x * 6.0f)) << 8) |
           uint32_t(int32_t(x * 173.0f));
}

void QenMiniMap::PulseHighlight(double now) {
    if (!m_highlightFirst || !m_highlightEnd) return;
    const uint32_t c = GetHighlightColour(now);
    for (int32_t v = m_highlightFirst; v < m_highlightEnd && v < m_drawCount; ++v) m_draw[size_t(v)].colour = c;
}

void QenMiniMap::DrawQuads(int32_t first, int32_t count, float depthBias) {
    if (count <= 0 || !g_MiniMapServices.draw || !m_draw) return;
    const int32_t limit = m_primitiveLimit;
    const int32_t perDraw = std::max((limit + 2) / 6, 1);
    for (int32_t q = first; q < first + count;) {
        const int32_t n = std::min(perDraw, first + count - q);
        g_MiniMapServices.draw(5, 6 * n - 2, m_draw.get() + size_t(q) * 6, depthBias);
        q += n;
    }
}

void QenMiniMap::DrawLines() {
    if (!g_MiniMapServices.draw || m_lines.size() < 2) return;
    const int32_t limit = std::max(m_primitiveLimit, 1);
    const int32_t lines = int32_t(m_lines.size() / 2);
    for (int32_t l = 0; l < lines; l += limit)
        g_MiniMapServices.draw(2, std::min(limit, lines - l), m_lines.data() + size_t(l) * 2, 0.0f);
}

void QenMiniMap::DrawGeometry() {
    MiniMapRect focus{}, opening{};
    if (!Rect(FindRect(m_baseFocus), focus) || !Rect(m_openingRect, opening)) return;
    DrawQuads(m_firstBack, m_backCount, MiniMapDepthBias());
    DrawQuads(0, m_backCount ? m_firstBack : m_drawCount / 6, 0.0f);
}

void QenMiniMap::SetScene(const int32_t* textures, int32_t textureCount, const uint32_t* models, int32_t modelCount) {
    for (int32_t i = 0; i < kMiniMapMarkerTextures; ++i) m_markerTextures[i] = textures && i < textureCount ? textures[i] : 0;
    m_arrowModel = models && modelCount > 0 ? models[0] : 0;
    m_ringModel = models && modelCount > 1 ? models[1] : 0;
    m_sceneLoaded = textures || models ? 1 : 0;
}

// The arrow at the base focus, turned to the view direction and pulsing in size; the ring at the current focus.
void QenMiniMap::PlaceMarkers(double now) {
    if (!m_sceneLoaded) return;
    const Vec3 d = ViewDir(m_viewDirection);
    const float yaw = std::atan2(d.y, d.x) * 57.295776f + 90.0f;
    m_arrowScale = float(std::sin(now * 5.0)) + 3.0f;
    if (g_MiniMapServices.placeMarker) {
        if (m_ringModel) g_MiniMapServices.placeMarker(m_ringModel, CurrentFocus(), 0.0f, 1.5f);
        if (m_arrowModel) g_MiniMapServices.placeMarker(m_arrowModel, m_baseFocus, yaw, m_arrowScale);
    }
    if (g_MiniMapServices.drawMarkerModels && (m_ringModel || m_arrowModel)) g_MiniMapServices.drawMarkerModels(m_ringModel, m_arrowModel, m_zoom);
}

void QenMiniMap::DrawOverlay(double now) {
    m_billboards = 0;
    if (!HasMap() || !m_open || !m_built || FindRect(m_baseFocus) < 0) return;
    if (m_sceneLoaded && g_MiniMapServices.drawBillboard) {
        const float size = std::min(m_zoom * 0.0375f, 200.0f);
        auto board = [&](int32_t texture, uint32_t colour, float angle, const Vec3& at) {
            g_MiniMapServices.drawBillboard(MarkerTexture(texture), size, colour, angle, at);
            ++m_billboards;
        };
        Vec3 objective{};
        if (m_noSpecialTarget && Objective(objective)) {
            board(4, 0xFF43FFA8u, m_spinAngle, objective);
            board(3, 0xFF43FFA8u, 360.0f - m_spinAngle, objective);
        }
        for (int32_t i : m_marked) {
            MiniMapContent c{};
            if (i >= 0 && g_MiniMapServices.content && g_MiniMapServices.content(i, c) && c.hasAsset) board(0, 0xFFFFFFFFu, 0.0f, c.position);
        }
        for (int32_t i : m_pickups) {
            MiniMapContent c{};
            if (i < 0 || !g_MiniMapServices.content || !g_MiniMapServices.content(i, c) || !c.hasAsset || !c.live || (c.flags & 0x10000u)) continue;
            const uint32_t colour = c.ammoType == 3 ? 0xFFEDDB21u : c.ammoType == 7 ? 0xFFB92302u
                                  : c.ammoType == 8 ? 0xFF32C9FFu : 0xFFFFFFFFu;
            board(2, colour, 0.0f, c.position);
        }
        if (!g_MiniMapServices.airPocketMarkers || g_MiniMapServices.airPocketMarkers())
            for (size_t k = 0; k + 1 < m_airPockets.size(); k += 2) {
                const char* name = nullptr;
                Vec3 lo{}, hi{};
                if (g_MiniMapServices.trigger && g_MiniMapServices.trigger(m_airPockets[k], m_airPockets[k + 1], name, lo, hi))
                    board(5, 0xFFFFFFFFu, 0.0f, Vec3Scale(Vec3Add(lo, hi), 0.5f));
            }
    }
    DrawLines();
    PulseHighlight(now);
    DrawGeometry();
}

void QenMiniMap::Render() {
    if (!HasMap() || !m_open || !m_built) return;
    const double now = g_MiniMapServices.now ? g_MiniMapServices.now() : 0.0;
    PlaceMarkers(now);
    if (g_MiniMapServices.beginOverlay && !g_MiniMapServices.beginOverlay()) return;
    DrawOverlay(now);
    if (g_MiniMapServices.endOverlay) g_MiniMapServices.endOverlay();
}

// --- Script queries ---

float QenMiniMap::GetFocusCoordinate(int32_t axis) const {
    if (!m_open || !HasMap()) return 0.0f;
    const Vec3 f = CurrentFocus();
    return axis == 0 ? f.x * 0.01f : axis == 1 ? f.y * 0.01f : axis == 2 ? -(f.z * 0.01f) : 0.0f;
}

int32_t QenMiniMap::GetFocusRectUid() const {
    if (!m_open || !HasMap()) return -1;
    Vec3 p = CurrentFocus();
    int32_t r = FindRect(p);
    for (int step = 0; !m_3d && r < 0 && m_boundsMax.z > p.z && step < 1000; ++step) p.z += 50.0f, r = FindRect(p);
    MiniMapRect rect{};
    return Rect(r, rect) ? int32_t(rect.uid) : -1;
}

float QenMiniMap::GetObjVerticalDistance() const {
    if (!m_open || !HasMap()) return 0.0f;
    const float d = std::fabs(m_objVerticalOffset) * 0.01f;
    return d < 2.0f ? 0.0f : d;
}

int32_t QenMiniMap::GetObjVerticalDirection() const {
    if (!m_open || !HasMap()) return 0;
    if (std::fabs(m_objVerticalOffset) < 200.0f) return 0;
    return m_objVerticalOffset > 0.0f ? -1 : 1;
}

// --- The action set ---

int CreateMiniMapActionSet() {
    InputActionMap& m = g_InputActionMap;
    if (const int set = m.FindActionSet("MiniMap")) return g_MiniMapActionSet = set;
    auto pad = [](int32_t b) { return kSourceFirstPadButton + b; };
    // Pad source, keyboard-and-mouse source.
    const InputActionDef defs[kMiniMapActionCount] = {
        {kMiniMapActionNames[kMiniMapPan], {kSourceLeftStick, kSourceMovementKeys}},
        {kMiniMapActionNames[kMiniMapRotate], {kSourceRightStick, kSourceMouse}},
        {kMiniMapActionNames[kMiniMapZoomIn], {pad(kPadRightTrigger), SourceForKey(0x12)}},      // E
        {kMiniMapActionNames[kMiniMapZoomOut], {pad(kPadLeftTrigger), SourceForKey(0x10)}},      // Q
        {kMiniMapActionNames[kMiniMapHeightUp], {pad(kPadRightShoulder), SourceForKey(0x13)}},   // R
        {kMiniMapActionNames[kMiniMapHeightDown], {pad(kPadLeftShoulder), SourceForKey(0x21)}},  // F
        {kMiniMapActionNames[kMiniMap3DToggle], {pad(kPadY), SourceForKey(0x14)}},               // T
        {kMiniMapActionNames[kMiniMapReset], {pad(kPadX), SourceForKey(0x39)}},                  // space
        {kMiniMapActionNames[kMiniMapDatabase], {pad(kPadBack), SourceForKey(0x0F)}},            // tab
    };
    const int set = m.CreateActionSet("MiniMap", defs, kMiniMapActionCount);
    if (!set) return 0;
    m.EnableActionSet(set, 0);
    return g_MiniMapActionSet = set;
}

void EnableMiniMapActionSet(int on) {
    const int set = g_MiniMapActionSet;
    if (set <= 0 || (g_InputActionMap.IsActionSetEnabled(set) != 0) == (on != 0)) return;
    g_InputActionMap.EnableActionSet(set, on ? 1 : 0);
    if (on) FlagActiveActions(set);
}
