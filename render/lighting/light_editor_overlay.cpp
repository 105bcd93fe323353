// The light editor's overlay: text panels on the 640 x 480 virtual screen and a wire gizmo per light.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/engine_frame.h"
#include "models/drawing/model_highlight.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "render/lighting/light_editor.h"
#include "render/lighting/object_lights.h"
#include "render/scene/bitmap_font.h"
#include "render/shader/screen_quads.h"
#include "render/texture_table.h"
#include "render/view.h"

namespace {

int RendererText(const char* text, float x, float y, uint32_t colour, int32_t font, int32_t size) {
    TextCommand c;
    c.string = text;
    c.font = font;
    c.x = x, c.y = y;
    c.maxWidth = 520.0f;
    c.size = c.verticalSize = size;
    c.colour = colour;
    return DrawDebugText(c);
}
int RendererLineStrip(const Vec3& eye, int32_t count, const Vec3* points, float width, uint32_t colour) {
    return DrawDebugLineStrip(eye, count, points, width, 0, colour, 0);
}
int RendererCircle(const Vec3& centre, const Vec3& normal, float radius, float width, int32_t segments,
                   uint32_t colour) {
    return DrawDebugCircle(centre, normal, radius, radius, width, segments, 0, colour, 0);
}
int RendererQuad(float x, float y, float width, float height, int32_t texture, uint32_t colour, float s0, float t0,
                 float s1, float t1) {
    return DrawScreenQuad(x, y, width, height, 0.0f, texture, colour, s0, t0, s1, t1, kQuadNoDepthWrite);
}

// A quad showing its whole texture.
int Quad(float x, float y, float width, float height, int32_t texture, uint32_t colour) {
    return LightEditorDraw.quad(x, y, width, height, texture, colour, 0.0f, 0.0f, 1.0f, 1.0f);
}

const char* const kKindNames[7] = {"---", "CSpot", "CDir", "RSpot", "RDir", "Omni", "Array"};

const char* ControlName(int32_t control) {
    switch (control) {
    case 0: case 4: return "Camera";
    case 1: return "Light Position";
    case 2: return "Light Direction";
    case 3: return "Light Falloff";
    case 5: return "Light On/Off";
    case 6: return "Light Type";
    case 7: return "Light Balance";
    case 12: return "Setup Projected Texture";
    case 13: return "Setup Shadowcast";
    case 14: return "Setup Object Group";
    case 15: return "Reset Light?";
    case 16: return "Copy Light?";
    case 17: return "Paste Light?";
    default: return "";
    }
}

const char* KindName(int32_t kind) { return kind >= 0 && kind <= 6 ? kKindNames[kind] : kKindNames[0]; }

struct Writer {
    int32_t font = 1, size = 256;
    float y = 0.0f;
    void At(float x, float atY, uint32_t colour, const char* text) const {
        LightEditorDraw.text(text, x, atY, colour, font, size);
    }
    // Black at (x + 2, y + 2), then in colour.
    void Shadowed(float x, float atY, uint32_t colour, const char* text) const {
        At(x + 2, atY + 2, 0xFF000000u, text);
        At(x, atY, colour, text);
    }
    void Line(float x, uint32_t colour, const char* text) {
        Shadowed(x, y, colour, text);
        y += 16.0f;
    }
};

// The light set's projected texture as a table entry (its key word looked up among the live entries); null
// when the set names none or no live entry has the key.
const KLTextureEntry* ProjectedTextureEntry(int32_t* handle) {
    const uint32_t key = g_LightSet.header.projectedTexture;
    *handle = key ? KLTextureManager::FindByKey(key) : 0;
    return *handle > 0 ? KLTextureManager::GetEntry(*handle) : nullptr;
}
Vec3 Eye() { return MakeVec3(CurrentView.inverseView.m[3][0], CurrentView.inverseView.m[3][1], CurrentView.inverseView.m[3][2]); }

void OutlinedLine(const Vec3& a, const Vec3& b, float width, uint32_t colour) {
    const Vec3 points[2] = {a, b};
    LightEditorDraw.lineStrip(Eye(), 2, points, width * 1.5f, 0xFF000000u);
    LightEditorDraw.lineStrip(Eye(), 2, points, width, colour);
}

void Circle(const Vec3& centre, const Vec3& normal, float radius, float unit, uint32_t colour) {
    LightEditorDraw.circle(centre, normal, radius, 0.6f * unit, 32, 0xFF000000u);
    LightEditorDraw.circle(centre, normal, radius, 0.4f * unit, 32, colour);
}

// A unit vector square to d.
Vec3 Perpendicular(const Vec3& d) {
    const Vec3 p = std::fabs(d.z) < 0.9f ? Vec3Cross(d, MakeVec3(0, 0, 1)) : Vec3Cross(d, MakeVec3(1, 0, 0));
    return Vec3Length(p) > 1e-6f ? Vec3Normalise(p) : MakeVec3(1, 0, 0);
}

bool ReachesUnchosen(int32_t light) {
    for (uint32_t slot = 0; g_ModelInstanceTable.records && slot < g_ModelInstanceTable.highWater; ++slot) {
        const ObjectLightList& list = g_ModelInstanceTable.records[slot + 1].lightList;
        if (!list.influence[light]) continue;
        bool chosen = false;
        for (int32_t j = 0; j < list.chosenCount && !chosen; ++j) chosen = list.chosen[j] == light;
        if (!chosen) return true;
    }
    return false;
}

void DrawViewer(Writer& w) {
    const LightEditorState& e = g_LightEditor;
    Quad(0.0f, 0.0f, 640.0f, 480.0f, e.panelTexture, 0x80208080u);
    const ModelInstanceRecord* r = GetModelInstance(e.viewerSlot + 1);
    if (!r) return;
    // The instance shown stands out of the dimmed screen.
    if (AddHighlightedModel(e.viewerSlot + 1)) DrawHighlightedModels();
    const ObjectLightList& list = r->lightList;
    for (int32_t i = 0; i < kLightSetRecords; ++i) {
        if (!list.influence[i]) continue;
        bool chosen = false;
        for (int32_t j = 0; j < list.chosenCount && !chosen; ++j) chosen = list.chosen[j] == i;
        DrawLightGizmo(i, chosen ? 1 : 0);
    }
    Vec4 c;
    if (GetModelInstanceCentre(c, e.viewerSlot + 1, 1)) {
        const float unit = e.sceneSize * 0.001f;
        const Vec3 centre = Vec3FromVec4(c);
        const Vec3 toEye = Vec3Sub(Eye(), centre);
        const Vec3 normal = Vec3Length(toEye) > 1e-6f ? Vec3Normalise(toEye) : MakeVec3(0, 0, 1);
        LightEditorDraw.circle(centre, normal, c.w, 0.6f * unit, 32, 0xFF000000u);
        LightEditorDraw.circle(centre, normal, c.w, 0.6f * unit, 32,
                               list.chosenCount < list.reachingCount ? 0xFFFF00FFu : 0xFF0000FFu);
    }
    char line[512];
    std::snprintf(line, sizeof line, e.lightMenuRow ? "Overflow: Object %d hash %x" : "Object %d hash %x",
                  e.viewerSlot + 1, r->nameHash);
    w.Line(6, 0xFFFFFFFFu, line);
    std::snprintf(line, sizeof line, "%d active lights out of %d influential lights", list.chosenCount,
                  list.reachingCount);
    w.Line(6, list.chosenCount < list.reachingCount ? 0xFFFF0000u : 0xFFFFFFFFu, line);
    int n = std::snprintf(line, sizeof line, "Active: ");
    for (int32_t j = 0; j < list.chosenCount && n < int(sizeof line) - 8; ++j)
        n += std::snprintf(line + n, sizeof line - size_t(n), "%d  ", list.chosen[j] + 1);
    w.Line(6, 0xFFFFFFFFu, line);
    uint8_t unlisted[256];
    const int32_t over = CountUnlistedLights(list, unlisted);
    if (over > 0) {
        n = std::snprintf(line, sizeof line, "Overflow: ");
        for (int32_t j = 0; j < over && n < int(sizeof line) - 8; ++j)
            n += std::snprintf(line + n, sizeof line - size_t(n), "%d  ", unlisted[j] + 1);
        w.Line(6, 0xFFFFFFFFu, line);
    }
    int32_t counts[9] = {};
    for (uint32_t slot = 0; slot < g_ModelInstanceTable.highWater; ++slot) {
        const ObjectLightList& l = g_ModelInstanceTable.records[slot + 1].lightList;
        counts[std::clamp(l.chosenCount + l.overflowCount, 0, 8)]++;
    }
    std::snprintf(line, sizeof line, "Objs/light count: 0:%d 1:%d 2:%d 3:%d 4:%d 5:%d 6:%d 7:%d 8:%d", counts[0],
                  counts[1], counts[2], counts[3], counts[4], counts[5], counts[6], counts[7], counts[8]);
    w.Line(6, 0xFF4040FFu, line);
}

void ColourLines(Writer& w, const float rgb[3], uint32_t colour, int32_t selectMask) {
    static const char* const kFormats[3] = {"%3.2f R(R/T)", "%3.2f G(F/G)", "%3.2f B(V/B)"};
    char line[64];
    for (int i = 0; i < 3; ++i) {
        std::snprintf(line, sizeof line, kFormats[i], double(rgb[i]));
        w.Line(62, (selectMask >> i) & 1 ? 0xFFFFFFFFu : colour, line);
    }
}

void DrawMainMenu(Writer& w) {
    const LightEditorState& e = g_LightEditor;
    w.y = 92.0f;
    char line[128];
    if (e.mainMenu == kLightMenuAmbient) {
        w.Line(62, 0xFFC0C0C0u, "Ambient Light Level");
        float a[4];
        GetAmbientColour(a);
        const int32_t m = e.modifiers;
        ColourLines(w, a, 0xFF8080A0u, m == 0 ? 7 : m == 1 ? 1 : m == 2 ? 2 : 4);
    } else if (e.mainMenu == kLightMenuTextureBrowser) {
        std::snprintf(line, sizeof line, "Projected texture: %d", e.textureIndex);
        const float top = w.y;
        w.Line(62, 0xFFC0C0C0u, line);
        int32_t handle = 0;
        if (const KLTextureEntry* t = ProjectedTextureEntry(&handle))
            Quad(40.0f, top + 32.0f, float(t->width), float(t->height), handle, 0xFFFFFFFFu);
    } else if (e.mainMenu >= 1 && e.mainMenu <= kLightMenuItems) {
        for (int32_t item = 1; item <= kLightMenuItems; ++item) {
            uint32_t colour = item == e.mainMenu ? 0xFFFF8060u : 0xFFC0C0C0u;
            if ((item == kLightItemUndo && !LightEditorCanUndo()) || (item == kLightItemRedo && !LightEditorCanRedo()))
                colour = (colour & 0x00FFFFFFu) | 0x80000000u;
            w.Shadowed(62, w.y, colour, LightEditorMenuLabel(item, line, sizeof line));
            w.y += 32.0f;
        }
    }
}

void DrawLightPanel(Writer& w) {
    const LightEditorState& e = g_LightEditor;
    const LightRecord& l = g_LightSet.records[e.currentLight];
    char line[256];
    const bool on = !(l.flags & kLightFlagOff);
    std::snprintf(line, sizeof line, "Light: %d (%s %s) %s", e.currentLight + 1, on ? "On" : "Off", KindName(l.kind),
                  "Normal Move");
    w.Line(6, 0xFFFFFFFFu, line);
    int n;
    if (e.control == 3) n = std::snprintf(line, sizeof line, "Control: %s %s", ControlName(3), e.rangeEnd ? "(Range End)" : "(Range Start)");
    else n = std::snprintf(line, sizeof line, "Control: %s", ControlName(e.control));
    auto append = [&](const char* fmt, auto... v) {
        if (n < int(sizeof line)) n += std::snprintf(line + n, sizeof line - size_t(n), fmt, v...);
    };
    if (e.control == 0 || e.control == 4) append(" %s", e.lightLocked ? "(light-locked start)" : "(not light-locked)");
    if (e.control == 1) append(" Pos %3.2f %3.2f %3.2f", double(l.position.x), double(l.position.y), double(l.position.z));
    if (e.control == 2)
        append(" Dir %3.2f %3.2f %3.2f", double(l.direction.x), double(l.direction.y), double(l.direction.z));
    if (e.control == 3) {
        if (l.kind == 1 || l.kind == 2)
            append(" Falloff %3.2f->%3.2f   Radial %3.2f->%3.2f", double(l.innerRadius), double(l.outerRadius),
                   double(l.shape[0]), double(l.shape[1]));
        else if (l.kind == 3 || l.kind == 4)
            append(" Falloff %3.1f->%3.1f   Dir1 %3.1f->%3.1f   Dir2 %3.1f->%3.1f", double(l.innerRadius),
                   double(l.outerRadius), double(l.shape[0]), double(l.shape[1]), double(l.shape[2]), double(l.shape[3]));
        else if (l.kind == 6)
            append(" Falloff %3.1f->%3.1f Rad %3.2f nX %3.1f nY %3.1f", double(l.innerRadius), double(l.outerRadius),
                   double(l.shape[0]), double(l.shape[1]), double(l.shape[2]));
    }
    w.Line(6, 0xFFFFFFFFu, line);
    const Vec4& c = l.EffectiveColour();
    const float rgb[3] = {c.x, c.y, c.z};
    ColourLines(w, rgb, 0xFF8080A0u, 0);
    // The light menu.
    auto row = [&](int32_t r) { return e.lightMenuRow == r ? 0xFFC0C0C0u : 0xFF8080A0u; };
    const bool projecting = l.flags & kLightFlagProjecting;
    if (projecting && e.lightMenuRow == 2)
        std::snprintf(line, sizeof line, "ProjTex area: %3.2f %3.2f - %3.2f %3.2f", double(l.projectedArea[0]),
                      double(l.projectedArea[1]), double(l.projectedArea[2]), double(l.projectedArea[3]));
    else
        std::snprintf(line, sizeof line, "%s", projecting ? "ProjTex on" : "ProjTex off");
    w.Line(6, row(2), line);
    w.Line(6, row(3), l.shadowCast ? "ShadowCast: yes" : "ShadowCast: no");
    std::snprintf(line, sizeof line, "ObjectGroup: %s", e.groups.count ? e.groups.entries[e.groups.Find(l.groupMask)].name : "");
    w.Line(6, row(4), line);
    w.Line(6, row(5), "Reset");
    w.Line(6, row(6), "Copy Light");
    w.Line(6, row(7), "Paste Light");
    if (e.lightMenuRow == 5) w.Line(6, 0xFFFFFFFFu, " Press 'Menu Select' to reset this light");
    // Row 2 of a projecting light: the set's projected texture under the menu, dimmed, its area outlined and drawn
    // over it untinted from the same part of the texture.
    int32_t handle = 0;
    const KLTextureEntry* t = projecting && e.lightMenuRow == 2 ? ProjectedTextureEntry(&handle) : nullptr;
    if (t) {
        const float x = 40.0f, y = w.y + 16.0f, tw = float(t->width), th = float(t->height);
        Quad(x, y, tw, th, handle, 0xFF606060u);
        const float ax = x + l.projectedArea[0] * tw, ay = y + l.projectedArea[1] * th;
        const float aw = l.projectedArea[2] * tw, ah = l.projectedArea[3] * th;
        LightEditorDraw.quad(ax, ay, aw, ah, handle, 0xFFFFFFFFu, l.projectedArea[0], l.projectedArea[1],
                             l.projectedArea[0] + l.projectedArea[2], l.projectedArea[1] + l.projectedArea[3]);
        Quad(ax - 2.0f, ay - 2.0f, aw + 4.0f, 2.0f, 0, 0xC0FFFFFFu);
        Quad(ax - 2.0f, ay + ah, aw + 4.0f, 2.0f, 0, 0xC0FFFFFFu);
        Quad(ax - 2.0f, ay, 2.0f, ah, 0, 0xC0FFFFFFu);
        Quad(ax + aw, ay, 2.0f, ah, 0, 0xC0FFFFFFu);
    }
}

void DrawListPanel(const Writer& w) {
    const LightEditorState& e = g_LightEditor;
    if (!e.listPanel) {
        w.Shadowed(498, 6, 0xFFFFFFFFu, "Light List <Right Arrow>");
        return;
    }
    Quad(492.0f, 4.0f, 148.0f, 476.0f, e.panelTexture, 0xC0000040u);
    const int32_t first = LightListFirstRow(e.currentLight);
    char text[32];
    for (int32_t k = 0; k < 26 && first + k < kLightSetRecords; ++k) {
        const int32_t i = first + k;
        const LightRecord& l = g_LightSet.records[i];
        const bool cur = i == e.currentLight;
        const float y = 6.0f + 16.0f * float(k);
        const uint32_t a = cur ? 0xFFFF8050u : 0xFFC0C0C0u, b = cur ? 0xFFC06040u : 0xFF808080u, hot = 0xFFFFC0C0u;
        const int32_t c = cur ? e.control : -1;
        std::snprintf(text, sizeof text, "%2.2d:", i + 1);
        w.At(498, y, a, text);
        w.At(517.6f, y, c == 5 && !e.rangeEnd ? hot : b, l.flags & kLightFlagOff ? "Off" : "On");
        w.At(537.2f, y, c == 6 && !e.rangeEnd ? hot : a, KindName(l.kind));
        std::snprintf(text, sizeof text, "%1.2f", double(l.colour.w));
        w.At(576.4f, y, c == 7 ? hot : b, text);
        std::snprintf(text, sizeof text, "%1.2f", double(l.extra[0]));
        w.At(596.0f, y, c == 5 && e.rangeEnd ? hot : a, text);
        std::snprintf(text, sizeof text, "%1.2f", double(l.extra[1]));
        w.At(615.6f, y, c == 6 && e.rangeEnd ? hot : b, text);
    }
}

}  // namespace

LightEditorDrawCalls LightEditorDraw = {RendererText, RendererLineStrip, RendererCircle, RendererQuad};

int32_t LightListFirstRow(int32_t currentLight) { return std::max(0, currentLight - 25); }

void DrawLightGizmo(int32_t index, int32_t mode) {
    if (index < 0 || index >= kLightSetRecords) return;
    const LightEditorState& e = g_LightEditor;
    const LightRecord& l = g_LightSet.records[index];
    const float unit = std::max(e.sceneSize, 1.0f) * 0.001f;
    uint32_t c = mode == 0 ? 0xB0FF4040u : mode == 1 ? 0xB0FFFFFFu : 0xB050FF50u;
    const bool selected = mode != 0;
    const bool current = index == e.currentLight;
    uint32_t pulse = c;
    if (e.control == 3 && selected) {
        const uint32_t g = uint32_t((std::sin(4.0f * float(FrameCounter) * 0.017453292f) + 1.0f) * 127.5f) & 0xFF;
        pulse = 0xFF000000u | g << 16 | g << 8 | g;
    }
    const float L = current ? std::max(l.innerRadius, unit) : 12.0f * unit;
    const Vec3 p = Vec3FromVec4(l.position);
    Vec3 d = Vec3FromVec4(l.direction);
    d = Vec3Length(d) > 1e-6f ? Vec3Normalise(d) : MakeVec3(0, 0, 1);
    const float lineWidth = 0.1f * unit;
    const bool editStart = !e.rangeEnd, editEnd = e.rangeEnd != 0;
    switch (l.kind) {
    case kLightCircular: {
        const Vec3 at = Vec3Add(p, Vec3Scale(d, L));
        const Vec3 side = Perpendicular(d);
        const float r0 = std::tan(std::clamp(l.shape[0], 0.0f, 88.0f) * 0.017453292f) * L;
        const float r1 = std::tan(std::clamp(l.shape[1], 0.0f, 88.0f) * 0.017453292f) * L;
        Circle(at, d, r0, unit, editStart ? pulse : c);
        Circle(at, d, r1, unit, editEnd ? pulse : c);
        OutlinedLine(p, Vec3Add(at, Vec3Scale(side, r0)), lineWidth, c);
        OutlinedLine(p, Vec3Sub(at, Vec3Scale(side, r0)), lineWidth, c);
        OutlinedLine(p, Vec3Add(at, Vec3Scale(side, r1)), lineWidth, (c & 0x00FFFFFFu) | 0x58000000u);
        OutlinedLine(p, Vec3Sub(at, Vec3Scale(side, r1)), lineWidth, (c & 0x00FFFFFFu) | 0x58000000u);
        break;
    }
    case kLightCircularStored: {
        const Vec3 at = Vec3Add(p, Vec3Scale(d, L));
        const Vec3 side = Perpendicular(d);
        for (int i = 0; i < 2; ++i) {
            const float r = l.shape[i];
            Circle(p, d, r, unit, (i == 0 ? editStart : editEnd) ? pulse : c);
            Circle(at, d, r, unit, c);
            OutlinedLine(Vec3Add(p, Vec3Scale(side, r)), Vec3Add(at, Vec3Scale(side, r)), lineWidth, c);
        }
        break;
    }
    case kLightRectangular:
    case kLightRectangularStored: {
        const Vec3 a1 = Vec3FromVec4(l.axis1), a2 = Vec3FromVec4(l.axis2);
        const bool spot = l.kind == kLightRectangular;
        for (int range = 0; range < 2; ++range) {
            const float s1 = l.shape[range] * (spot ? L * 0.02f : 1.0f), s2 = l.shape[2 + range] * (spot ? L * 0.02f : 1.0f);
            const Vec3 base = spot ? Vec3Add(p, Vec3Scale(d, L)) : p;
            Vec3 corner[5];
            const float sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
            for (int k = 0; k < 4; ++k)
                corner[k] = Vec3Add(base, Vec3Add(Vec3Scale(a1, s1 * sx[k]), Vec3Scale(a2, s2 * sy[k])));
            corner[4] = corner[0];
            const uint32_t colour = (range == 0 ? editStart : editEnd) ? pulse : c;
            for (int k = 0; k < 4; ++k) {
                OutlinedLine(corner[k], corner[k + 1], lineWidth, colour);
                OutlinedLine(spot ? p : corner[k], spot ? corner[k] : Vec3Add(corner[k], Vec3Scale(d, L)), lineWidth,
                             colour);
            }
        }
        break;
    }
    case kLightOmni: {
        const Vec3 normals[3] = {MakeVec3(0, 0, 1), MakeVec3(1, 0, 0), MakeVec3(0, 1, 0)};
        const uint32_t inner = selected ? 0xFF8080FFu : c, outer = selected ? 0xFF80FF80u : c;
        for (const Vec3& n : normals) {
            LightEditorDraw.circle(p, n, l.innerRadius + 0.1f * unit, 0.6f * unit, 32, editStart ? pulse : inner);
            LightEditorDraw.circle(p, n, l.outerRadius + 0.1f * unit, 0.6f * unit, 32, editEnd ? pulse : outer);
        }
        break;
    }
    case kLightArray: {
        const Vec3 a1 = Vec3FromVec4(l.axis1), a2 = Vec3FromVec4(l.axis2);
        Vec3 corner[5];
        const float sx[4] = {0.5f, -0.5f, -0.5f, 0.5f}, sy[4] = {0.5f, 0.5f, -0.5f, -0.5f};
        for (int k = 0; k < 4; ++k) corner[k] = Vec3Add(p, Vec3Add(Vec3Scale(a1, sx[k]), Vec3Scale(a2, sy[k])));
        corner[4] = corner[0];
        for (int k = 0; k < 4; ++k) OutlinedLine(corner[k], corner[k + 1], lineWidth, c);
        const int nx = std::clamp(int(l.shape[1]), 1, 16), ny = std::clamp(int(l.shape[2]), 1, 16);
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j) {
                const float u = (float(i) + 0.5f) / float(nx) - 0.5f, v = (float(j) + 0.5f) / float(ny) - 0.5f;
                Circle(Vec3Add(p, Vec3Add(Vec3Scale(a1, u), Vec3Scale(a2, v))), d, l.shape[0], unit, c);
            }
        break;
    }
    default: return;
    }
    if (l.kind != kLightOmni) {
        const Vec3 tip = Vec3Add(p, Vec3Scale(d, L));
        const Vec3 side = Perpendicular(d);
        const uint32_t opaque = c | 0xFF000000u;
        OutlinedLine(p, tip, lineWidth, opaque);
        OutlinedLine(tip, Vec3Sub(tip, Vec3Scale(Vec3Add(d, side), 0.05f * L)), lineWidth, opaque);
        OutlinedLine(tip, Vec3Sub(tip, Vec3Scale(Vec3Sub(d, side), 0.05f * L)), lineWidth, opaque);
    }
}

int DrawLightEditorOverlay() {
    LightEditorState& e = g_LightEditor;
    if (!e.open) return 1;
    SetLightLock(0);
    Writer w;
    w.font = e.panelFont ? e.panelFont : 1;
    const BitmapFont* font = GetBitmapFont(w.font);
    w.size = 3584 / std::max(font ? font->nominalHeight : 1, 1);
    char title[96];
    std::snprintf(title, sizeof title, "Kelvane Light Editor %s", __DATE__);
    w.Shadowed(6, 6, 0xFFFFFFFFu, title);
    w.y = 38.0f;
    if (e.viewer) {
        DrawViewer(w);
    } else {
        const bool overflow = ReachesUnchosen(e.currentLight);
        for (int32_t i = 0; i < kLightSetRecords; ++i) {
            const LightRecord& l = g_LightSet.records[i];
            if (l.flags & kLightFlagOff) continue;
            int32_t mode = 0;
            if (i == e.currentLight) mode = (FrameCounter / 50) & 1 ? 1 + (overflow ? 1 : 0) : 1;
            DrawLightGizmo(i, mode);
        }
        if (e.mainMenu) DrawMainMenu(w);
        else DrawLightPanel(w);
        DrawListPanel(w);
        w.Shadowed(6, 446, 0xFFFFFFFFu, "Menu: <Tab>   Shift states: <Ctrl> <Shift> <Space>");
        w.Shadowed(6, 462, 0xFFFFFFFFu, "Next/Prev light <Up/Down Arrow>   Toggle light lock <Left Arrow>");
    }
    SetLightLock(1);
    return 1;
}
