#include "render/lighting/light_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/engine_heap.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "game/game_flow.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "render/lighting/game/game_post_effects.h"
#include "render/lighting/light_set_file.h"
#include "render/texture_table.h"
#include "render/lighting/object_lights.h"
#include "render/view.h"

LightEditorState g_LightEditor;

namespace {

// Key numbers (scan set 1, extended keys with bit 7).
constexpr int kKeyTab = 0x0F, kKeyReturn = 0x1C, kKeyLeftCtrl = 0x1D, kKeyRightCtrl = 0x9D, kKeyLeftShift = 0x2A,
              kKeyRightShift = 0x36, kKeySpace = 0x39, kKeyUp = 0xC8, kKeyDown = 0xD0, kKeyLeft = 0xCB,
              kKeyRight = 0xCD, kKeyL = 0x26, kKeyR = 0x13, kKeyT = 0x14, kKeyF = 0x21, kKeyG = 0x22, kKeyV = 0x2F,
              kKeyB = 0x30;
constexpr int kRepeatKeys[] = {kKeyUp, kKeyDown, kKeyLeft, kKeyRight};
constexpr int kRepeatDelay = 18, kRepeatPeriod = 6;
constexpr uint32_t kMouseLeft = 0x10, kMouseRight = 0x20;
constexpr float kDegrees = 0.017453292f;

LightEditorState& E() { return g_LightEditor; }
// The frame-time scale: 1 at 30 frames a second.
float FrameScale() { return FrameTime > 0.0f ? FrameTime * 30.0f : 1.0f; }

bool Editable(int32_t index) { return index >= 0 && index < kLightEditorEditableRecords; }

// The light set's records the editor owns compared and copied; the region window stays as published.
bool SameEditable(const LightSet& a, const LightSet& b) {
    return std::memcmp(&a.header, &b.header, sizeof a.header) == 0 &&
           std::memcmp(a.records, b.records, sizeof(LightRecord) * kLightEditorEditableRecords) == 0;
}
void CopyEditable(LightSet& to, const LightSet& from) {
    to.header = from.header;
    std::memcpy(to.records, from.records, sizeof(LightRecord) * kLightEditorEditableRecords);
}

void ResetUndoRing() {
    LightEditorUndoRing& u = E().undo;
    u.current = u.oldest = u.newest = 0;
    u.pending = 0;
    if (u.snapshots) u.snapshots[0] = g_LightSet;
}

void TakeSnapshot() {
    LightEditorUndoRing& u = E().undo;
    if (!u.snapshots || SameEditable(g_LightSet, u.snapshots[u.current])) return;
    u.current = (u.current + 1) % kLightEditorSnapshots;
    if (u.current == u.oldest) u.oldest = (u.oldest + 1) % kLightEditorSnapshots;
    u.newest = u.current;
    u.snapshots[u.current] = g_LightSet;
}

void RestoreSnapshot() {
    CopyEditable(g_LightSet, E().undo.snapshots[E().undo.current]);
    MarkAllLightsChanged();
}

void SetTimersPaused(int32_t paused) {
    E().timersPaused = paused;
    GameFlags.stopGameTime = paused;
}

void LoadLights() {
    // The region window is the world's: it stays as published whatever the file holds.
    LightRecord region[kLightSetRecords - kLightEditorEditableRecords];
    std::memcpy(region, g_LightSet.records + kLightEditorEditableRecords, sizeof region);
    LoadLightSetFile(E().fileName);
    std::memcpy(g_LightSet.records + kLightEditorEditableRecords, region, sizeof region);
    ResetUndoRing();
}

void RunMenuItem(int32_t item) {
    LightEditorState& e = E();
    LightEditorUndoRing& u = e.undo;
    switch (item) {
    case kLightItemAmbient: e.mainMenu = kLightMenuAmbient; break;
    case kLightItemLoad: LoadLights(); e.mainMenu = 0; break;
    case kLightItemSave: SaveLightSet(e.fileName, kLightEditorEditableRecords); e.mainMenu = 0; break;
    case kLightItemTexture: e.mainMenu = kLightMenuTextureBrowser; break;
    case kLightItemUndo:
        if (LightEditorCanUndo()) {
            u.current = (u.current + kLightEditorSnapshots - 1) % kLightEditorSnapshots;
            RestoreSnapshot();
        }
        break;
    case kLightItemRedo:
        if (LightEditorCanRedo()) {
            u.current = (u.current + 1) % kLightEditorSnapshots;
            RestoreSnapshot();
        }
        break;
    case kLightItemTimers: SetTimersPaused(e.timersPaused ? 0 : 1); e.mainMenu = 0; break;
    case kLightItemViewer:
        e.viewer = 1;
        ResetAllObjectLightLists();
        break;
    case kLightItemQuickSpecular: QuickSpecular = QuickSpecular ? 0 : 1; break;
    case kLightItemMaxLights:
        MaxLightsPerObject = ((MaxLightsPerObject - 2) & 7) + 1;
        ResetAllObjectLightLists();
        break;
    case kLightItemPostProcess: e.mainMenu = kLightMenuPostProcess; break;
    case kLightItemQuit: OpenLightEditor(0, 0, 0, nullptr); break;
    default: break;
    }
}

// Rotates v about the unit axis by the angle (radians).
Vec3 Rotate(const Vec3& v, const Vec3& axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const Vec3 cross = Vec3Cross(axis, v);
    const float d = Vec3Dot(axis, v);
    return MakeVec3(v.x * c + cross.x * s + axis.x * d * (1 - c), v.y * c + cross.y * s + axis.y * d * (1 - c),
                    v.z * c + cross.z * s + axis.z * d * (1 - c));
}

struct Moves {
    float forward = 0, sideways = 0, vertical = 0, turnX = 0, turnY = 0;
};

void ApplyFalloff(LightRecord& l, const Moves& m, const Vec3& forward, const Vec3& right) {
    const LightEditorState& e = E();
    float& radius = e.rangeEnd ? l.outerRadius : l.innerRadius;
    radius += m.forward * 0.1f;
    switch (l.kind) {
    case kLightCircular:
    case kLightCircularStored: {
        float& angle = l.shape[e.rangeEnd ? 1 : 0];
        angle = std::min(angle + m.turnY, 88.0f);
        break;
    }
    case kLightRectangular:
    case kLightRectangularStored: {
        // A camera vector nearly square to both axes moves nothing: the camera's third axis stands in for it.
        const Vec3 a1 = MakeVec3(l.axis1.x, l.axis1.y, l.axis1.z), a2 = MakeVec3(l.axis2.x, l.axis2.y, l.axis2.z);
        const Vec3 third = Vec3Cross(right, forward);
        auto pick = [&](const Vec3& v) {
            return std::fabs(Vec3Dot(v, a1)) < 0.4f && std::fabs(Vec3Dot(v, a2)) < 0.4f ? third : v;
        };
        const Vec3 f = pick(forward), r = pick(right);
        const int base = e.rangeEnd ? 1 : 0;
        l.shape[base] += Vec3Dot(f, a1) * m.turnY + Vec3Dot(r, a1) * m.turnX;
        l.shape[2 + base] += Vec3Dot(f, a2) * m.turnY + Vec3Dot(r, a2) * m.turnX;
        break;
    }
    case kLightArray:
        if (e.rangeEnd) {
            l.shape[1] -= m.turnX / 60.0f;
            l.shape[2] += m.turnY / 60.0f;
        } else {
            l.shape[0] -= m.turnX / 60.0f;
        }
        break;
    default: break;
    }
    l.outerRadius = std::max(l.outerRadius, l.innerRadius + 0.01f);
    if (l.kind >= kLightCircular && l.kind <= kLightRectangularStored) {
        l.shape[1] = std::max(l.shape[1], l.shape[0] + 0.01f);
        if (l.kind >= kLightRectangular) l.shape[3] = std::max(l.shape[3], l.shape[2] + 0.01f);
    }
    l.Touch();
}

// The control table on the current light (main menu closed).
void ApplyControl(const Moves& m, int32_t step, bool select, const Vec3& forward, const Vec3& right) {
    LightEditorState& e = E();
    if (!Editable(e.currentLight)) return;
    LightRecord& l = g_LightSet.records[e.currentLight];
    switch (e.control) {
    case 1:
        l.SetPosition(Vec4{l.position.x + right.x * m.sideways / 2 + forward.x * m.forward / 2,
                           l.position.y + right.y * m.sideways / 2 + forward.y * m.forward / 2,
                           l.position.z + right.z * m.sideways / 2 + forward.z * m.forward / 2 + m.vertical,
                           l.position.w});
        break;
    case 2: {
        if (m.forward == 0 && m.sideways == 0 && m.vertical == 0 && m.turnX == 0) break;
        const Vec3 pos = MakeVec3(l.position.x, l.position.y, l.position.z);
        const Vec3 dir = MakeVec3(l.direction.x, l.direction.y, l.direction.z);
        Vec3 aim = Vec3Add(pos, Vec3Scale(dir, 20.0f));
        aim = Vec3Add(aim, Vec3Scale(Vec3Add(Vec3Add(Vec3Scale(right, m.sideways), Vec3Scale(forward, m.forward)),
                                             MakeVec3(0, 0, m.vertical)),
                                     0.1f));
        Vec3 to = Vec3Sub(aim, pos);
        if (!(Vec3Length(to) > 1e-6f)) break;
        to = Vec3Normalise(to);
        l.direction = Vec4{to.x, to.y, to.z, 0.0f};
        if (l.kind == kLightRectangular || l.kind == kLightRectangularStored || l.kind == kLightArray) {
            Vec3 a1 = MakeVec3(l.axis1.x, l.axis1.y, l.axis1.z);
            a1 = Rotate(a1, to, m.turnX * kDegrees);
            // Orthonormal about the new direction.
            a1 = Vec3Sub(a1, Vec3Scale(to, Vec3Dot(a1, to)));
            if (!(Vec3Length(a1) > 1e-6f)) a1 = std::fabs(to.x) < 0.9f ? MakeVec3(1, 0, 0) : MakeVec3(0, 1, 0);
            a1 = Vec3Normalise(Vec3Sub(a1, Vec3Scale(to, Vec3Dot(a1, to))));
            const Vec3 a2 = Vec3Cross(to, a1);
            const float s1 = Vec3Length(MakeVec3(l.axis1.x, l.axis1.y, l.axis1.z));
            const float s2 = Vec3Length(MakeVec3(l.axis2.x, l.axis2.y, l.axis2.z));
            // Array axes carry the array's size in their length.
            const float k1 = l.kind == kLightArray && s1 > 0 ? s1 : 1.0f, k2 = l.kind == kLightArray && s2 > 0 ? s2 : 1.0f;
            l.axis1 = Vec4{a1.x * k1, a1.y * k1, a1.z * k1, 0.0f};
            l.axis2 = Vec4{a2.x * k2, a2.y * k2, a2.z * k2, 0.0f};
        }
        l.Touch();
        break;
    }
    case 3:
        if (m.forward != 0 || m.turnX != 0 || m.turnY != 0) ApplyFalloff(l, m, forward, right);
        break;
    case 5:
        if (e.rangeEnd) {
            if (m.forward != 0) l.extra[0] += m.forward * 0.01f, l.Touch();
        } else if (step) {
            l.Enable(step < 0 ? 1 : 0);
        }
        break;
    case 6:
        if (e.rangeEnd) {
            if (m.forward != 0) l.extra[1] += m.forward * 0.01f, l.Touch();
        } else if (step) {
            const int32_t next = (((l.kind - 1 + step) % 6) + 6) % 6 + 1;
            if (l.kind == 0) {
                l.InitKind(next);
            } else {
                l.kind = next;
            }
            l.Validate();
            l.Touch();
        }
        break;
    case 7:
        if (m.forward != 0) {
            l.colour.w = std::clamp(l.colour.w + m.forward * 0.01f, 0.0f, 1.0f);
            l.Touch();
        }
        break;
    case 12:
        if (select) {
            l.flags ^= kLightFlagProjecting;
            if (l.flags & kLightFlagProjecting) {
                l.projectedArea[0] = l.projectedArea[1] = 0.0f;
                l.projectedArea[2] = l.projectedArea[3] = 1.0f;
            }
            l.Touch();
            break;
        }
        [[fallthrough]];
    case 13:
        if (e.control == 13 && select) {
            // The dual-paraboloid shadow on or off.
            l.shadowCast = l.shadowCast ? 0 : 2;
            l.Touch();
        } else if ((l.flags & kLightFlagProjecting) &&
                   (m.sideways != 0 || m.forward != 0 || m.turnX != 0 || m.turnY != 0)) {
            float* a = l.projectedArea;
            a[0] = std::clamp(a[0] - m.sideways * 0.0005f, 0.0f, 1.0f);
            a[1] = std::clamp(a[1] - m.forward * 0.0005f, 0.0f, 1.0f);
            a[2] = std::min(a[2] - m.turnX * 0.0005f, 1.0f - a[0]);
            a[3] = std::min(a[3] - m.turnY * 0.0005f, 1.0f - a[1]);
            l.Touch();
        }
        break;
    case 14:
        if (select && e.groups.count > 0) {
            const int32_t at = e.groups.Find(l.groupMask);
            l.groupMask = e.groups.entries[(at + 1) % e.groups.count].mask;
            l.Touch();
        }
        break;
    case 15:
        if (select) {
            l.InitKind(l.kind);
            e.lightMenuRow = 0;
        }
        break;
    case 16:
        if (select) {
            e.clipboard = l;
            e.clipboardValid = 1;
            e.lightMenuRow = 0;
        }
        break;
    case 17:
        if (select) {
            if (e.clipboardValid) {
                l = e.clipboard;
                l.Touch();
            }
            e.lightMenuRow = 0;
        }
        break;
    default: break;
    }
}

}  // namespace

void LightGroupTable::Reset() {
    std::memset(entries, 0, sizeof entries);
    std::snprintf(entries[0].name, sizeof entries[0].name, "%s", "Everything");
    entries[0].mask = 0xFFFFFFFFu;
    count = 1;
}

int32_t LightGroupTable::Find(uint32_t mask) const {
    if (mask == 0) mask = 0xFFFFFFFFu;
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].mask == mask) return i;
    return 0;
}

int IsLightEditorOpen() { return E().open; }

int LightEditorCanUndo() { return E().undo.snapshots && E().undo.current != E().undo.oldest ? 1 : 0; }
int LightEditorCanRedo() { return E().undo.snapshots && E().undo.current != E().undo.newest ? 1 : 0; }

const char* LightEditorMenuLabel(int32_t item, char* buffer, int32_t size) {
    static const char* const kLabels[kLightMenuItems] = {
        "Set Ambient", "Load Lights", "Save Lights", "Select Projected Texture", "Undo", "Redo", "Pause Timers",
        "Object Influence Viewer", "Turn on Quick Specular", "Set Max Lights", "Edit HDR Settings", "Quit"};
    if (item < 1 || item > kLightMenuItems) return "";
    if (item == kLightItemTimers && E().timersPaused) return "Resume Timers";
    if (item == kLightItemQuickSpecular && QuickSpecular) return "Turn off Quick Specular";
    if (item == kLightItemMaxLights && buffer && size > 0) {
        std::snprintf(buffer, size_t(size), "Set Max Lights (current %d)", MaxLightsPerObject);
        return buffer;
    }
    return kLabels[item - 1];
}

float ComputeLightEditorSceneSize() {
    Vec3 lo = MakeVec3(1e30f, 1e30f, 1e30f), hi = MakeVec3(-1e30f, -1e30f, -1e30f);
    bool any = false;
    for (uint32_t slot = 0; g_ModelInstanceTable.records && slot < g_ModelInstanceTable.highWater; ++slot) {
        Vec4 c;
        if (!GetModelInstanceCentre(c, int32_t(slot + 1), 1)) continue;
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z) || !std::isfinite(c.w)) continue;
        const float r = std::fabs(c.w);
        lo = MakeVec3(std::min(lo.x, c.x - r), std::min(lo.y, c.y - r), std::min(lo.z, c.z - r));
        hi = MakeVec3(std::max(hi.x, c.x + r), std::max(hi.y, c.y + r), std::max(hi.z, c.z + r));
        any = true;
    }
    // An empty area (or a map still loading) counts as size 1, so speeds and the ambient step stay finite.
    if (!any) return 1.0f;
    return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 1.0f});
}

void LightEditorCameraAxes(Vec3& forward, Vec3& right) {
    const float y = E().yaw * kDegrees, p = E().pitch * kDegrees;
    // Up is -z: a positive pitch looks down.
    forward = MakeVec3(std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), std::sin(p));
    right = MakeVec3(-std::sin(y), std::cos(y), 0.0f);
}

void ReadLightEditorInput(LightEditorInput& in) {
    LightEditorState& e = E();
    for (int k = 0; k < 256; ++k) {
        in.down[k] = KeyboardState[k] ? 1 : 0;
        in.edge[k] = in.down[k] && !e.previousKeys[k] ? 1 : 0;
        e.heldFrames[k] = in.down[k] ? uint16_t(std::min(e.heldFrames[k] + 1, 60000)) : 0;
        e.previousKeys[k] = in.down[k];
    }
    // Arrows held past the delay repeat.
    for (int k : kRepeatKeys)
        if (e.heldFrames[k] > kRepeatDelay && (e.heldFrames[k] - kRepeatDelay) % kRepeatPeriod == 0) in.edge[k] = 1;
    // The first pad as the frame's input update polled it (polling it again would take the game's own edges).
    const PadState& pad = PadStates[0];
    for (int b = 0; b < kPadButtonCount; ++b) {
        in.padDown[b] = pad.attached && pad.buttons[b] ? 1 : 0;
        in.padEdge[b] = in.padDown[b] && !e.previousPad[b] ? 1 : 0;
        e.padHeldFrames[b] = in.padDown[b] ? uint16_t(std::min(e.padHeldFrames[b] + 1, 60000)) : 0;
        e.previousPad[b] = in.padDown[b];
    }
    for (int b : {int(kPadA), int(kPadX)})
        if (e.padHeldFrames[b] > kRepeatDelay && (e.padHeldFrames[b] - kRepeatDelay) % kRepeatPeriod == 0) in.padEdge[b] = 1;
    int32_t wheel = 0;
    in.mouseDx = in.mouseDy = 0;
    in.mouseButtons = ReadMouseState(&in.mouseDx, &in.mouseDy, &wheel);
}

int OpenLightEditor(int open, int32_t panelFont, int32_t panelTexture, const char* fileName) {
    LightEditorState& e = E();
    if (open) {
        if (!e.open) {
            e.rememberedFieldOfView = CurrentView.fieldOfView;
            // The free camera starts where the game's camera stands.
            const Matrix4& iv = CurrentView.inverseView;
            e.cameraPosition = MakeVec3(iv.m[3][0], iv.m[3][1], iv.m[3][2]);
            const Vec3 f = MakeVec3(iv.m[2][0], iv.m[2][1], iv.m[2][2]);
            if (Vec3IsFinite(e.cameraPosition) && Vec3IsFinite(f) && Vec3Length(f) > 1e-6f) {
                e.yaw = std::atan2(f.y, f.x) / kDegrees;
                e.pitch = std::clamp(std::asin(std::clamp(f.z / Vec3Length(f), -1.0f, 1.0f)) / kDegrees, -88.0f, 88.0f);
            } else {
                e.cameraPosition = {};
                e.yaw = e.pitch = 0.0f;
            }
            e.smoothedEye = e.cameraPosition;
            e.smoothedLook = Vec3Add(e.cameraPosition, f);
            // The editor owns the keys and the mouse while open: the game's own actions (movement, the
            // item keys, the arrows' ammo cycle) stay up.
            e.playInputWasOn = InputActionSets.playSet && g_InputActionMap.IsActionSetEnabled(InputActionSets.playSet);
            if (e.playInputWasOn) SetPlayActionSetsEnabled(0);
        }
        e.panelFont = panelFont;
        e.panelTexture = panelTexture;
        std::snprintf(e.fileName, sizeof e.fileName, "%s", fileName ? fileName : kLightSetFileName);
        if (!e.undo.snapshots) {
            // Without the ring the editor runs without undo.
            e.undo.snapshots = static_cast<LightSet*>(EngineHeapAlloc(sizeof(LightSet) * kLightEditorSnapshots));
        }
        ResetUndoRing();
        SetTimersPaused(0);
        e.groups.Reset();
        e.settleFrames = kLightEditorSettleFrames;
        // The keys held now (Ctrl and L) are old news for the editor.
        for (int k = 0; k < 256; ++k) e.previousKeys[k] = KeyboardState[k] ? 1 : 0, e.heldFrames[k] = 0;
        for (int b = 0; b < kPadButtonCount; ++b)
            e.previousPad[b] = PadStates[0].attached && PadStates[0].buttons[b] ? 1 : 0, e.padHeldFrames[b] = 0;
        e.open = 1;
        LightLock.editorOpen = 1;
        LightLock.writePermission = 0;
        return 1;
    }
    if (e.open) {
        CurrentView.fieldOfView = e.rememberedFieldOfView;
        EngineHeapFree(e.undo.snapshots);
        e.undo.snapshots = nullptr;
        e.open = 0;
        e.panelFont = e.panelTexture = 0;
        e.fileName[0] = 0;
        e.groups.Reset();
        e.settleFrames = kLightEditorSettleFrames;
        e.mainMenu = e.lightMenuRow = e.viewer = 0;
        SetTimersPaused(0);
        LightLock.editorOpen = 0;
        LightLock.writePermission = 0;
        if (e.playInputWasOn) SetPlayActionSetsEnabled(1);
        e.playInputWasOn = 0;
    }
    return 1;
}

int UpdateLightEditor() {
    LightEditorState& e = E();
    if (!e.open) return 0;
    SetLightLock(0);
    LightEditorInput in;
    ReadLightEditorInput(in);

    e.sceneSize = ComputeLightEditorSceneSize();
    const float s = e.sceneSize * FrameScale() / 76500.0f * 25.0f;

    if (e.settleFrames > 0) {
        --e.settleFrames;
        std::memset(in.down, 0, sizeof in.down);
        std::memset(in.edge, 0, sizeof in.edge);
        std::memset(in.padDown, 0, sizeof in.padDown);
        std::memset(in.padEdge, 0, sizeof in.padEdge);
        in.mouseButtons = 0;
        in.mouseDx = in.mouseDy = 0;
    }

    Moves m;
    const bool left = in.mouseButtons & kMouseLeft, right = in.mouseButtons & kMouseRight;
    if (left && right) {
        m.vertical = -float(in.mouseDy) * s;
        m.sideways = -float(in.mouseDx) * s;
    } else if (left) {
        m.turnX = float(in.mouseDx) / 4.0f;
        m.turnY = float(in.mouseDy) / 4.0f;
    } else if (right) {
        m.forward = -float(in.mouseDy) * s;
        m.sideways = -float(in.mouseDx) * s;
    }

    int32_t step = 0;
    if (in.edge[kKeyUp]) step -= 1;
    if (in.edge[kKeyDown]) step += 1;
    e.modifiers = (in.down[kKeyLeftCtrl] || in.down[kKeyRightCtrl] ? 1 : 0) +
                  (in.down[kKeyLeftShift] || in.down[kKeyRightShift] ? 2 : 0);
    bool select = false;
    if (in.edge[kKeyTab]) {
        e.viewer = 0;
        e.mainMenu = e.mainMenu ? 0 : 1;
    }
    if (!e.modifiers) {
        if (in.edge[kKeyReturn]) e.lightLocked ^= 1;
        select = in.edge[kKeyRight] != 0;
        e.rangeEnd = 0;
    } else {
        e.rangeEnd = in.down[kKeySpace] ? 1 : 0;
    }
    if (in.edge[kKeyLeft] && !e.listPanel) e.lightMenuRow = e.lightMenuRow ? 0 : 2;

    // Colour keys, held.
    const float dr = (in.down[kKeyT] ? 0.01f : 0.0f) - (in.down[kKeyR] ? 0.01f : 0.0f);
    const float dg = (in.down[kKeyG] ? 0.01f : 0.0f) - (in.down[kKeyF] ? 0.01f : 0.0f);
    const float db = (in.down[kKeyB] ? 0.01f : 0.0f) - (in.down[kKeyV] ? 0.01f : 0.0f);
    if (dr != 0 || dg != 0 || db != 0) {
        if (e.mainMenu) {
            float a[4];
            GetAmbientColour(a);
            a[0] += dr, a[1] += dg, a[2] += db;
            SetAmbientColour(a);
        } else if (Editable(e.currentLight)) {
            LightRecord& l = g_LightSet.records[e.currentLight];
            l.SetColour(Vec4{l.colour.x + dr, l.colour.y + dg, l.colour.z + db, l.colour.w});
        }
    }

    bool stepUsed = false;
    if (e.lightMenuRow) {
        if (step) e.lightMenuRow = ((e.lightMenuRow - 2 + step) % 6 + 6) % 6 + 2;
        stepUsed = true;
    } else if (!e.mainMenu && select) {
        e.listPanel ^= 1;
        select = false;
    }

    if (e.listPanel) e.control = e.modifiers + 4;
    else if (e.lightMenuRow) e.control = 10 + e.lightMenuRow;
    else e.control = e.modifiers;

    Vec3 forward, rightAxis;
    LightEditorCameraAxes(forward, rightAxis);
    const int32_t slots = int32_t(g_ModelInstanceTable.records ? g_ModelInstanceTable.highWater : 0);

    if (e.viewer) {
        if (step && slots > 0) {
            if (e.lightMenuRow) {
                // The next instance that has lights reaching it without taking them.
                int32_t at = e.viewerSlot;
                for (int32_t n = 0; n < slots; ++n) {
                    at = ((at + step) % slots + slots) % slots;
                    if (CountUnlistedLights(at + 1, nullptr) > 0) {
                        e.viewerSlot = at;
                        break;
                    }
                    if (at == e.viewerSlot) break;
                }
            } else {
                e.viewerSlot = ((e.viewerSlot + step) % slots + slots) % slots;
            }
        }
        e.yaw += m.turnX * 0.6f;
        e.pitch = std::clamp(e.pitch + m.turnY * 0.3f, -88.0f, 88.0f);
        if (e.lightLocked) e.orbitDistance -= m.forward;
        else e.cameraPosition = Vec3Add(e.cameraPosition, Vec3Scale(forward, m.forward));
    } else if (e.mainMenu >= 1 && e.mainMenu <= kLightMenuItems) {
        if (step) e.mainMenu = ((e.mainMenu - 1 + step) % kLightMenuItems + kLightMenuItems) % kLightMenuItems + 1;
        if (select) RunMenuItem(e.mainMenu);
    } else if (e.mainMenu == kLightMenuAmbient) {
        if (m.turnY != 0) {
            const float d = m.turnY * 0.0001f / (e.sceneSize * FrameScale() / 76500.0f);
            float a[4];
            GetAmbientColour(a);
            const bool ctrl = e.modifiers & 1, shift = e.modifiers & 2;
            if (!e.modifiers || (ctrl && !shift)) a[0] += d;
            if (!e.modifiers || (shift && !ctrl)) a[1] += d;
            if (!e.modifiers || (ctrl && shift)) a[2] += d;
            SetAmbientColour(a);
        }
        if (select) e.mainMenu = 1;
    } else if (e.mainMenu == kLightMenuTextureBrowser) {
        if (step) {
            const int32_t count = int32_t(std::min(KLTextureManager::HighWater(), kTextureTableSize));
            const int32_t was = e.textureIndex;
            e.textureIndex = std::clamp(e.textureIndex + step, 0, count);
            if (e.textureIndex != was) {
                // The browsed entry's key word names the set's projected texture; a released entry names none.
                const KLTextureEntry* t = e.textureIndex >= 1 ? KLTextureManager::GetEntry(e.textureIndex) : nullptr;
                g_LightSet.header.projectedTexture = t && !(t->flags & kTexReleased) ? t->key : 0u;
            }
        }
        if (select) e.mainMenu = 1;
    } else if (e.mainMenu == kLightMenuPostProcess) {
        if (select) e.mainMenu = 1;
    } else {
        if (e.control <= 4 && step && !stepUsed)
            e.currentLight = ((e.currentLight + step) % kLightSetRecords + kLightSetRecords) % kLightSetRecords;
        if (e.control == 0 || e.control == 4) {
            e.yaw += m.turnX * 0.6f;
            e.pitch = std::clamp(e.pitch + m.turnY * 0.3f, -88.0f, 88.0f);
            if (e.lightLocked) {
                e.orbitDistance -= m.forward;
            } else {
                const Vec3 up = Vec3Cross(rightAxis, forward);
                e.cameraPosition = Vec3Add(e.cameraPosition,
                                           Vec3Add(Vec3Add(Vec3Scale(forward, m.forward), Vec3Scale(rightAxis, m.sideways)),
                                                   Vec3Scale(up, m.vertical)));
            }
        } else {
            ApplyControl(m, step, select, forward, rightAxis);
        }
    }
    // "Quit" gave the game its camera back.
    if (!e.open) return 1;
    LightEditorCameraAxes(forward, rightAxis);

    // One snapshot per use of a control, taken when the control is let go.
    if (e.control != 0) e.undo.pending = 1;
    else if (e.undo.pending) {
        TakeSnapshot();
        e.undo.pending = 0;
    }

    if (Editable(e.currentLight) && g_LightSet.records[e.currentLight].kind != 0) {
        LightRecord& l = g_LightSet.records[e.currentLight];
        l.SetPlacement(l.position, l.specular, l.colour, l.direction, l.innerRadius, l.outerRadius);
    }

    // Camera.
    e.orbitDistance = std::max(e.orbitDistance, 0.05f * e.sceneSize);
    Vec3 eye = e.cameraPosition, look = Vec3Add(e.cameraPosition, forward);
    if (e.lightLocked) {
        const LightRecord& l = g_LightSet.records[e.currentLight];
        Vec3 at = MakeVec3(l.position.x, l.position.y, l.position.z);
        if (e.viewer) {
            Vec4 c;
            at = GetModelInstanceCentre(c, e.viewerSlot + 1, 1) ? MakeVec3(c.x, c.y, c.z) : MakeVec3(0, 0, 0);
        } else if ((l.flags & kLightFlagOff) || !Vec3IsFinite(at) ||
                   !Vec3IsFinite(MakeVec3(l.direction.x, l.direction.y, l.direction.z))) {
            at = MakeVec3(0, 0, 0);
        }
        look = at;
        eye = Vec3Sub(look, Vec3Scale(forward, e.orbitDistance));
    }
    e.smoothedEye = Vec3Add(Vec3Scale(e.smoothedEye, 0.7f), Vec3Scale(eye, 0.3f));
    e.smoothedLook = Vec3Add(Vec3Scale(e.smoothedLook, 0.7f), Vec3Scale(look, 0.3f));
    if (!Vec3IsFinite(e.smoothedEye)) e.smoothedEye = MakeVec3(0, 0, 0);
    if (!Vec3IsFinite(e.smoothedLook)) e.smoothedLook = MakeVec3(0, 0, 1);
    ApplyLightEditorView();
    SetLightLock(1);
    return 1;
}

void ApplyLightEditorView() {
    LightEditorState& e = E();
    if (!IsRenderViewOverridden()) CurrentView.fieldOfView = 0.8f;
    Vec3 look = e.smoothedLook;
    if (Vec3DistanceSquared(look, e.smoothedEye) < 1e-8f) look = Vec3Add(e.smoothedEye, MakeVec3(1, 0, 0));
    SetViewCamera(e.smoothedEye, look, MakeVec3(0.0f, 0.0f, -1.0f));
}

void CheckLightEditorKey() {
    static uint8_t previousL = 0;
    const uint8_t l = KeyboardState[kKeyL] ? 1 : 0;
    const bool ctrl = KeyboardState[kKeyLeftCtrl] || KeyboardState[kKeyRightCtrl];
    if (l && !previousL && ctrl && !g_LightEditor.open) OpenLightEditor(1, 1, SmallWhiteTexture(), kLightSetFileName);
    previousL = l;
}
