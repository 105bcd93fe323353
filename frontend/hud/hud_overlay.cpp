#include "frontend/hud/hud_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ai/actors/actor_manager.h"
#include "app/core/hash.h"
#include "app/core/random.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "frontend/flash/front_end.h"
#include "frontend/flash/movie_table.h"
#include "game/dev_files.h"
#include "game/game_flow.h"
#include "models/scenes/game_scenes.h"
#include "models/scenes/scene_files.h"
#include "render/render_state_cache.h"
#include "render/scene/bitmap_font.h"
#include "render/screen_layer.h"
#include "render/shader/screen_quads.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "world/map.h"

HudLevels g_HudLevels;
HudPlayerSource g_HudPlayer;
int32_t g_HudInfoLevel = 0;
int (*g_HudWaterPowerState)(HudWaterPowerState* out) = nullptr;

void HudPowerBarWidths(const HudWaterPowerState& s, float* green, float* red) {
    *green = *red = 0.0f;
    if (s.type == 5) return;
    const float k1 = s.capacity1, k2 = s.capacity2;
    const float share = k1 + k2 > 0.0f ? k1 / (k1 + k2) : 0.0f;
    const float c = k1 > 0.0f ? s.chargeC / k1 : 0.0f, a = k1 > 0.0f ? s.chargeA / k1 : 0.0f;
    const float b = k2 > 0.0f ? s.chargeB / k2 : 0.0f;
    const float g = 128.0f * share * c * a, r = 128.0f * (1.0f - share) * b;
    *green = std::isfinite(g) ? g : 0.0f;
    *red = std::isfinite(r) ? r : 0.0f;
}
int32_t HudHackingState = 0;

namespace {

// The attacker's place while it is still a live actor of the table; a removed attacker is never read.
bool AttackerPosition(const void* source, Vec3* out) {
    CActorManager* actors = GetActorManager();
    const CActor* attacker = static_cast<const CActor*>(source);
    if (!actors || !actors->IsLiveActor(attacker)) return false;
    *out = attacker->GetPosition();
    return true;
}

int CurrentViewCamera(HudCameraBasis* out) {
    const Matrix4& inv = CurrentView.inverseView;
    out->up = MakeVec3(inv.m[1][0], inv.m[1][1], inv.m[1][2]);
    out->forward = MakeVec3(inv.m[2][0], inv.m[2][1], inv.m[2][2]);
    out->position = MakeVec3(inv.m[3][0], inv.m[3][1], inv.m[3][2]);
    return 1;
}

uint32_t TimerClock() { return GameTick.load(); }

int RenderQuad(float x, float y, float w, float h, float depth, int32_t texture, uint32_t colour, float u0, float v0,
               float u1, float v1, uint32_t flags) {
    return DrawScreenQuad(x, y, w, h, depth, texture, colour, u0, v0, u1, v1, flags);
}

const HudScreenDrawer kRendererDrawer = {RenderQuad,           DrawScreenQuadRotated, DrawScreenQuadFixedFunction,
                                         DrawDebugText,        SetRenderStateCached,  GetRenderStateCache,
                                         BeginScreenLayer,     EndScreenLayer};
HudScreenDrawer s_drawer = kRendererDrawer;

int32_t s_promptIcons[kHudLastPrompt - kHudFirstPrompt + 1] = {};
int32_t s_crosshairPieces[kHudRunC] = {};

const char* const kBreathBarNames[11] = {
    "textures\\HUD\\BreatheBar\\OXY_bar_NEW_left",         "textures\\HUD\\BreatheBar\\OXY_bar_NEW_middle",
    "textures\\HUD\\BreatheBar\\OXY_bar_NEW_right",        "textures\\HUD\\BreatheBar\\OXY_bar_BLUE_NEW_left",
    "textures\\HUD\\BreatheBar\\OXY_bar_BLUE_NEW_middle",  "textures\\HUD\\BreatheBar\\OXY_bar_BLUE_NEW_right",
    "textures\\HUD\\BreatheBar\\OXY_bar_green_NEW_left",   "textures\\HUD\\BreatheBar\\OXY_bar_green_NEW_middle",
    "textures\\HUD\\BreatheBar\\OXY_bar_green_NEW_right",  "textures\\HUD\\BreatheBar\\oxygen_surround",
    "textures\\HUD\\BreatheBar\\infection_surround",
};
enum { kBarBackground = 0, kBarOxygen = 3, kBarInfection = 6, kBarOxygenFrame = 9, kBarInfectionFrame = 10 };

uint32_t WithAlpha(uint32_t rgb, float alpha) {
    const float a = alpha > 0.0f ? (alpha < 255.0f ? alpha : 255.0f) : 0.0f;
    return (uint32_t(a) << 24) | (rgb & 0x00FFFFFFu);
}

bool PlayerPresent() { return g_HudPlayer.present && g_HudPlayer.present(); }

float TextScale() {
    const BitmapFont* font = GetBitmapFont(1);
    const float lineHeight = font && font->nominalHeight > 0 ? float(font->nominalHeight) : 16.0f;
    return 8.0f / lineHeight * 256.0f;
}

void DrawText(const char* text, float x, float y, float width, int32_t size, uint32_t flags, uint32_t colour) {
    TextCommand c;
    c.string = text;
    c.x = x;
    c.y = y;
    c.maxWidth = width;
    c.size = c.verticalSize = size;
    c.flags = flags;
    c.colour = colour;
    s_drawer.text(c);
}

// Turns a random fraction into a splash's turn in [-5, 0) degrees.
float RandomTurn() { return (RandomFloat() * 0.5f - 0.5f) * 10.0f; }

}  // namespace

int (*g_HudCamera)(HudCameraBasis* out) = CurrentViewCamera;
uint32_t (*g_HudClock)() = TimerClock;

HudScreenDrawer& HudDrawer() { return s_drawer; }
void ResetHudDrawer() { s_drawer = kRendererDrawer; }

void UpdateHudLevels() {
    if (!PlayerPresent()) {
        g_HudLevels = HudLevels{};
        return;
    }
    HudLevels& l = g_HudLevels;
    const auto toward = [](int32_t& alpha, int32_t target) {
        alpha = alpha < target ? std::min(alpha + 3, target) : std::max(alpha - 3, target);
    };
    toward(l.oxygenAlpha, g_HudPlayer.wearsMask && g_HudPlayer.wearsMask() ? 255 : 0);
    toward(l.infectionAlpha, l.infection > 0.0f ? 255 : 0);
    const int32_t kind = g_HudPlayer.weaponKind ? g_HudPlayer.weaponKind() : 0;
    toward(l.weaponAlpha, g_HudPlayer.weaponItem && g_HudPlayer.weaponItem(kind, nullptr) ? 128 : 0);
    const float health = g_HudPlayer.health ? g_HudPlayer.health() : 1.0f;
    l.lowHealth = std::isfinite(health) ? std::clamp(health, 0.0f, 1.0f) : 0.0f;
}

HudPoint GetScreenEdgePoint(float x, float y) {
    if (std::fabs(y) > std::fabs(x)) return {(x + 1.0f) * 320.0f, y > 0.0f ? 480.0f : 0.0f};
    return {x > 0.0f ? 640.0f : 0.0f, (y + 1.0f) * 240.0f};
}

int GetContextIconId(const char* text) {
    if (!text) return -1;
    const size_t n = std::strlen(text);
    if (n <= std::strlen("_Inspect") && std::strncmp(text, "_Inspect", n) == 0) return 64;
    if (n <= std::strlen("_Action") && std::strncmp(text, "_Action", n) == 0) return 65;
    return -1;
}

char InputSourceGlyph(int32_t kind) {
    // The font's icon characters start at 0x80, one per source kind of the pads, the mouse and the keys.
    if (kind < 0 || kind >= kSourceNone) return '?';
    return char(0x80 + (kind & 0x7F));
}

HudOverlay& GameHud() {
    static HudOverlay hud;
    return hud;
}

int32_t HudPromptIcon(int32_t contextId) {
    return contextId >= kHudFirstPrompt && contextId <= kHudLastPrompt ? s_promptIcons[contextId - kHudFirstPrompt]
                                                                      : 0;
}
int32_t HudCrosshairPiece(int32_t piece) { return piece >= 0 && piece < kHudRunC ? s_crosshairPieces[piece] : 0; }

HudOverlay::HudOverlay() { Reset(); }
HudOverlay::~HudOverlay() {
    for (char*& m : m_contextMessages) delete[] m, m = nullptr;
}

void HudOverlay::Reset() {
    m_cutsceneMode = m_noBars = 0;
    m_lastUpdateTick = 0;
    m_barAmount = 0.0f;
    m_hitEffect = 0.0f;
    m_hitEffectsShown = 0;
    m_contextTime = m_statusTime = 0;
    for (char*& m : m_contextMessages) delete[] m, m = nullptr;
    m_contextMessageCount = 0;
    m_contextId = -1;
    m_statusMessage = nullptr;
    m_markers.clear();
    m_markers.reserve(kHudMaxMarkers);
}

int HudOverlay::Init() {
    if (m_scene) return 1;
    SceneRecord* scene = nullptr;
    for (int32_t i = 0; i < GetSceneCount() && !scene; ++i) {
        SceneRecord* s = GetSceneByIndex(i);
        if (s && s->inUse && !s->released && strcasecmp(s->name, kHudScene) == 0) scene = s;
    }
    if (!scene && !NgfSceneLoader(kHudScene, &scene)) return 0;
    BindSceneTextures(scene);
    m_markers.reserve(kHudMaxMarkers);
    for (int i = 0; i < 11; ++i) m_breathBar[i] = KLTextureManager::LoadTexture(kBreathBarNames[i], "", 0);
    return 1;
}

void HudOverlay::BindSceneTextures(const SceneRecord* scene) {
    m_scene = scene;
    for (int i = 0; i < kHudRunA; ++i) m_runA[i] = scene ? GetSceneTexture(kHudRunGroupA, i, scene) : 0;
    for (int i = 0; i < kHudRunB; ++i) s_promptIcons[i] = scene ? GetSceneTexture(kHudRunGroupB, i, scene) : 0;
    for (int i = 0; i < kHudRunC; ++i) s_crosshairPieces[i] = scene ? GetSceneTexture(kHudRunGroupC, i, scene) : 0;
}

int32_t HudOverlay::GetTexture(int index) const { return index >= 0 && index < kHudRunA ? m_runA[index] : 0; }

// --- Prompts and messages --------------------------------------------------------------------------------

int HudOverlay::SetContext(int32_t id) {
    if ((id >= m_contextMessageCount && id < kHudFirstPrompt) || id > kHudLastPrompt) return 0;
    m_contextId = id;
    m_contextTime = g_HudClock();
    return 1;
}

int HudOverlay::AddContextMessage(const char* text) {
    if (m_contextMessageCount >= kHudContextMessages || !text || !text[0]) return -1;
    const size_t n = std::min(std::strlen(text), size_t(kHudContextMessageChars));
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n);
    copy[n] = 0;
    m_contextMessages[m_contextMessageCount] = copy;
    return m_contextMessageCount++;
}

int HudOverlay::FindContextMessage(const char* text) const {
    if (!text) return -1;
    for (int i = 0; i < m_contextMessageCount; ++i)
        if (std::strcmp(m_contextMessages[i], text) == 0) return i;
    return -1;
}

const char* HudOverlay::GetContextMessage(int32_t index) const {
    return index >= 0 && index < m_contextMessageCount ? m_contextMessages[index] : nullptr;
}

int HudOverlay::GetContextMessageId(const char* actionSetName, const char* text) {
    if (!actionSetName || !text) return -1;
    int32_t set = 0;
    for (int32_t active : InputActionSets.activeSets) {
        const char* name = g_InputActionMap.GetActionSetName(active);
        if (active >= 1 && active <= kActionSetCount && name && std::strcmp(name, actionSetName) == 0) {
            set = active;
            break;
        }
    }
    if (!set) return -1;
    const int icon = GetContextIconId(text);
    if (icon != -1) return icon;

    static const struct {
        const char* word;
        const char* phrase;
    } kPhrases[] = {{"Press", "Press"}, {"Hold", "Press and hold"}, {"Move", "Move"}, {"Tap", "Tap"}};
    // The rebuilt text grows ("Hold" becomes three words): it is kept within a message's characters, whatever the
    // length of the script's text.
    char out[kHudContextMessageChars + 1];
    size_t used = 0;
    auto put = [&](const char* s, size_t n) {
        const size_t room = kHudContextMessageChars - used;
        if (n > room) n = room;
        std::memcpy(out + used, s, n);
        used += n;
    };
    const InputActionSet* actions = g_InputActionMap.Set(set);
    const int32_t scheme = g_InputActionMap.controlScheme >= 0 && g_InputActionMap.controlScheme < kControlSchemeCount
                               ? g_InputActionMap.controlScheme
                               : 0;
    for (const char* p = text;;) {
        const char* end = p;
        while (*end && *end != ' ') ++end;
        const size_t n = size_t(end - p);
        if (n > 0) {
            const char* replacement = nullptr;
            for (const auto& entry : kPhrases)
                if (n <= std::strlen(entry.word) && std::strncmp(p, entry.word, n) == 0) {
                    replacement = entry.phrase;
                    break;
                }
            char glyph[2] = {0, 0};
            if (!replacement && actions)
                for (int32_t a = 0; a < actions->count && a < kActionsPerSet; ++a) {
                    const InputBinding& b = actions->bindings[a];
                    if (std::strlen(b.name) == n && std::strncmp(b.name, p, n) == 0) {
                        const int32_t kind = b.source[scheme];
                        if (kind >= 0 && kind < kSourceNone) {
                            glyph[0] = InputSourceGlyph(kind);
                            replacement = glyph;
                        }
                        break;
                    }
                }
            if (replacement) put(replacement, std::strlen(replacement));
            else put(p, n);
        }
        if (!*end) break;
        put(" ", 1);
        p = end + 1;
    }
    out[used] = 0;
    const int found = FindContextMessage(out);
    return found >= 0 ? found : AddContextMessage(out);
}

void HudOverlay::ShowStatusMessage(const char* text) {
    m_statusMessage = text;
    m_statusTime = g_HudClock();
}

void HudOverlay::SetCutsceneMode(int mode, int noBars) {
    m_cutsceneMode = mode ? 1 : 0;
    m_noBars = noBars ? 1 : 0;
    const int i = FindFlashMovie(GameFlashMovies(), kHudMovieName, 0);
    if (i < 0) return;
    ScriptValueBlock args;
    args.Clear();
    args.AddInt(m_cutsceneMode);
    args.AddInt(HudHackingState != 0 && HudHackingState != 5 ? 1 : 0);
    GameFlashMovies().slots[i].movie.CallFunction(nullptr, "bb", nullptr, "SetCutsceneMode", &args, nullptr);
}

// --- Update ----------------------------------------------------------------------------------------------

void HudOverlay::Update(float frameSeconds) {
    const uint32_t now = g_HudClock();
    const float elapsed = float(now - m_lastUpdateTick);
    if (m_cutsceneMode && !m_noBars) m_barAmount = std::min(m_barAmount + elapsed, kHudBarTicks);
    else m_barAmount = std::max(m_barAmount - elapsed, 0.0f);
    if (m_statusMessage && now - m_statusTime > kHudStatusTicks - 1) m_statusMessage = nullptr;
    m_lastUpdateTick = now;
    m_hitEffect = std::max(m_hitEffect - frameSeconds / kHudHitEffectSeconds, 0.0f);

    for (size_t i = 0; i < m_markers.size();) {
        DamageMarker& m = m_markers[i];
        m.life -= frameSeconds;
        Vec3 player, source;
        if (m.tracked && m.source && g_HudPlayer.position && g_HudPlayer.position(&player) &&
            AttackerPosition(m.source, &source)) {
            Vec3 d = Vec3Sub(player, source);
            const float len = Vec3Length(d);
            d = len > 0.0f ? Vec3Scale(d, 1.0f / len) : MakeVec3(1.0f, 0.0f, 0.0f);
            ScreenDirection(d, &m.dx, &m.dy);
        }
        if (m.life < 0.0f) m_markers.erase(m_markers.begin() + std::ptrdiff_t(i));
        else ++i;
    }
    if (m_contextId >= kHudFirstPrompt && now >= m_contextTime + 2) m_contextId = -1;
}

// --- Damage markers --------------------------------------------------------------------------------------

bool HudOverlay::ScreenDirection(const Vec3& d, float* x, float* y) {
    HudCameraBasis c;
    if (!g_HudCamera || !g_HudCamera(&c)) return false;
    Vec3 f = c.forward;
    const float fl = Vec3Length(f);
    f = fl > 0.0f ? Vec3Scale(f, 1.0f / fl) : MakeVec3(1.0f, 0.0f, 0.0f);
    const Vec3 r = Vec3Cross(c.up, f);
    float sx = -Vec3Dot(d, r), sy = Vec3Dot(d, f);
    const float len = std::sqrt(sx * sx + sy * sy);
    if (len > 0.0f) sx /= len, sy /= len;
    *x = sx;
    *y = sy;
    return true;
}

void HudOverlay::AddHitFromPosition(const Vec3& worldPosition) {
    HudCameraBasis c;
    if (!g_HudCamera || !g_HudCamera(&c)) return;
    Vec3 d = Vec3Sub(c.position, worldPosition);
    const float len = Vec3Length(d);
    if (len > 0.0f) d = Vec3Scale(d, 1.0f / len);
    float x = 0.0f, y = 0.0f;
    ScreenDirection(d, &x, &y);
    for (int k = 0; k < 2; ++k)
        if (m_markers.size() < size_t(kHudMaxMarkers)) m_markers.push_back({x, y, RandomTurn(), 5.0f, 0, nullptr});
}

void HudOverlay::AddHitFromDirection(const Vec3& hitDirection, const void* source) {
    float x = 0.0f, y = 0.0f;
    if (!ScreenDirection(hitDirection, &x, &y)) return;
    if (m_markers.size() < size_t(kHudMaxMarkers)) m_markers.push_back({x, y, RandomTurn(), 5.0f, 0, source});
    AddOrRefreshMarker(x, y, 1.0f, 1, source);
}

int HudOverlay::AddOrRefreshMarker(float dx, float dy, float life, int32_t tracked, const void* source) {
    if (m_markers.size() >= size_t(kHudMaxMarkers)) return 0;
    if (tracked && source)
        for (DamageMarker& m : m_markers)
            if (m.tracked == tracked && m.source == source && m.life >= 0.5f) {
                m.dx = dx, m.dy = dy, m.life = life, m.turn = 0.0f;
                return 1;
            }
    m_markers.push_back({dx, dy, tracked ? 0.0f : RandomTurn(), life, tracked, source});
    return 1;
}

void HudOverlay::ShowHitEffect(float strength) {
    if (!std::isfinite(strength) || strength <= 0.0f) return;
    m_hitEffect = std::max(m_hitEffect, std::min(strength, 1.0f));
    ++m_hitEffectsShown;
}

void HudOverlay::DrawDamageMarkers() {
    if (m_markers.empty()) return;
    const uint32_t zWrite = s_drawer.getState(kGfxRsZWriteEnable), zFunc = s_drawer.getState(kGfxRsZFunc),
                   alphaRef = s_drawer.getState(kGfxRsAlphaRef);
    // The frame's alpha becomes the union of the marker shapes, then the red image is painted through it: both
    // over the box of the shapes alone (the red image placed as over the whole screen, -1 to 641 by -1 to 481);
    // outside it nothing would be painted.
    float box[4] = {1e9f, 1e9f, -1e9f, -1e9f};
    for (const DamageMarker& m : m_markers) DrawDamageMarker(m, box);
    const float x0 = std::max(-1.0f, std::floor(box[0]) - 1.0f), y0 = std::max(-1.0f, std::floor(box[1]) - 1.0f);
    const float x1 = std::min(641.0f, std::ceil(box[2]) + 1.0f), y1 = std::min(481.0f, std::ceil(box[3]) + 1.0f);
    if (!(x1 > x0 && y1 > y0)) return;
    const float u0 = (x0 + 1.0f) / 642.0f, v0 = (y0 + 1.0f) / 482.0f, u1 = (x1 + 1.0f) / 642.0f,
                v1 = (y1 + 1.0f) / 482.0f;
    s_drawer.setState(kGfxRsColorWriteEnable, 0x8);
    if (s_drawer.beginLayer && s_drawer.beginLayer(kHudMarkerLayerDivisor)) {
        // The union of the shapes (soft, magnified textures) is made in a layer of a quarter of the pixels, whose
        // alpha then becomes the frame's over the box.
        for (const DamageMarker& m : m_markers) DrawDamageMarker(m);
        const int32_t layer = s_drawer.endLayer ? s_drawer.endLayer() : 0;
        s_drawer.setState(kGfxRsColorWriteEnable, 0x8);
        s_drawer.quad(x0, y0, x1 - x0, y1 - y0, 0.01f, layer, 0xFFFFFFFFu, x0 / 640.0f, y0 / 480.0f, x1 / 640.0f,
                      y1 / 480.0f, kQuadOpaque);
    } else {
        const int32_t black = KLTextureManager::FindByKey(HashFileName("SmallBlack"));
        s_drawer.quad(x0, y0, x1 - x0, y1 - y0, 0.01f, black, 0x00FFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f, kQuadOpaque);
        for (const DamageMarker& m : m_markers) DrawDamageMarker(m);
    }
    s_drawer.setState(kGfxRsColorWriteEnable, 0xF);
    s_drawer.quad(x0, y0, x1 - x0, y1 - y0, 0.01f, GetTexture(7), 0xFFFFFFFFu, u0, v0, u1, v1, kQuadDestAlpha);
    if (zWrite != kRenderStateUnset) s_drawer.setState(kGfxRsZWriteEnable, zWrite);
    if (zFunc != kRenderStateUnset) s_drawer.setState(kGfxRsZFunc, zFunc);
    if (alphaRef != kRenderStateUnset) s_drawer.setState(kGfxRsAlphaRef, alphaRef);
}

void HudOverlay::DrawDamageMarker(const DamageMarker& m, float* box) {
    const auto widen = [box](float x, float y) {
        box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
    };
    if (m.tracked) {
        const float alpha = m.life <= 0.5f ? m.life * 2.0f * 255.0f : 255.0f;
        const HudPoint e = GetScreenEdgePoint(m.dx, m.dy);
        float nx = e.x - 320.0f, ny = e.y - 240.0f;
        const float nl = std::sqrt(nx * nx + ny * ny);
        if (nl > 0.0f) nx /= nl, ny /= nl;
        const float tx = e.x + 88.0f * m.dx, ty = e.y + 88.0f * m.dy;
        const float bx = tx - 312.0f * nx, by = ty - 312.0f * ny;
        const float wx = -96.0f * ny, wy = 96.0f * nx;
        if (box) {
            // The fourth corner is the second's and the third's sum less the first.
            widen(bx + wx, by + wy), widen(bx - wx, by - wy), widen(tx, ty), widen(tx - 2.0f * wx, ty - 2.0f * wy);
            return;
        }
        s_drawer.parallelogram(WithAlpha(0xFFFFFF, alpha), bx + wx, by + wy, bx - wx, by - wy, tx, ty, GetTexture(9));
        return;
    }
    const bool fading = m.life <= 1.5f;
    const float alpha = fading ? m.life * 0.6666667f * 192.0f : 192.0f;
    const float a = m.turn * kPi / 180.0f;
    const float tx = m.dx * std::cos(a) - m.dy * std::sin(a), ty = m.dx * std::sin(a) + m.dy * std::cos(a);
    int corner = -1;  // bit 0 right, bit 1 bottom
    if (std::fabs(tx) > std::fabs(ty)) {
        const int right = tx > 0.0f;
        const float v = ty * 0.5f + 0.5f;
        if (v < 0.2f) corner = right;
        else if (v >= 0.8f) corner = right | 2;
    } else {
        const int bottom = m.dy > 0.0f;
        const float h = m.dx * 0.5f + 0.5f;
        if (h < 0.2f) corner = bottom << 1;
        else if (h >= 0.8f) corner = 1 | (bottom << 1);
    }
    if (corner >= 0) {
        const bool right = corner & 1, bottom = corner & 2;
        const float cornerAlpha = fading ? m.life * 0.6666667f * 128.0f : 128.0f;
        // The texture's corner is its top right: mirrored in u on the left, in v at the bottom.
        const float u0 = right ? 0.0f : 1.0f, u1 = right ? 1.0f : 0.0f;
        const float v0 = bottom ? 1.0f : 0.0f, v1 = bottom ? 0.0f : 1.0f;
        if (box) {
            const float x = right ? 448.0f : 0.0f, y = bottom ? 288.0f : 0.0f;
            widen(x, y), widen(x + 192.0f, y + 192.0f);
            return;
        }
        s_drawer.quad(right ? 448.0f : 0.0f, bottom ? 288.0f : 0.0f, 192.0f, 192.0f, 0.01f, GetTexture(3),
                      WithAlpha(0xFFFFFF, cornerAlpha), u0, v0, u1, v1, kQuadSeparateAlpha | 0x400);
        return;
    }
    const HudPoint e = GetScreenEdgePoint(tx, ty);
    float angle = 0.0f, cx = e.x, cy = 80.0f;
    if (e.x == 0.0f && std::fabs(tx) >= std::fabs(ty)) angle = -90.0f, cx = 80.0f, cy = e.y;
    else if (e.x == 640.0f && std::fabs(tx) >= std::fabs(ty)) angle = 90.0f, cx = 560.0f, cy = e.y;
    else if (e.y == 480.0f) angle = 180.0f, cx = e.x, cy = 400.0f;
    if (box) {
        // The 160 x 384 splash's corners turned about its centre as the rotated quad turns them.
        const float a = (angle - 90.0f) * 0.017453292f, ca = std::cos(a), sa = std::sin(a);
        for (const float hx : {-80.0f, 80.0f})
            for (const float hy : {-192.0f, 192.0f}) widen(cx + hx * ca - hy * sa, cy + hx * sa + hy * ca);
        return;
    }
    s_drawer.rotated(WithAlpha(0xFFFFFF, alpha), cx - 80.0f, cy - 192.0f, 160.0f, 384.0f, 0.01f, GetTexture(8), angle,
                     0.0f, 0.0f, 1.0f, 1.0f, kQuadSeparateAlpha | 0x400);
}

// --- Draw ------------------------------------------------------------------------------------------------

void HudOverlay::DrawBar(float y, float level, int32_t alpha, int32_t frame, const int32_t fill[3]) {
    const uint32_t white = WithAlpha(0xFFFFFF, float(alpha));
    s_drawer.quad(228.0f, y - 4.0f, 135.2f, 18.85f, 0.0f, frame, white, 0, 0, 1, 1, 0);
    s_drawer.quad(256.0f, y, 5.2f, 10.4f, 0.0f, m_breathBar[kBarBackground], white, 0, 0, 1, 1, 0);
    s_drawer.quad(261.2f, y, 117.6f, 10.4f, 0.0f, m_breathBar[kBarBackground + 1], white, 0, 0, 1, 1, 0);
    s_drawer.quad(378.8f, y, 5.2f, 10.4f, 0.0f, m_breathBar[kBarBackground + 2], white, 0, 0, 1, 1, 0);
    uint32_t colour = white;
    if (level < 0.25f) {
        const float pulse = std::sin(float(g_HudClock() % 50) * 0.02f * kPi) * 255.0f;
        colour = WithAlpha(0xFF0000, pulse);
    }
    const float fy = y + 0.65f, length = level * 122.8f;
    if (length > 10.4f) {
        s_drawer.quad(258.6f, fy, 5.2f, 10.4f, 0.0f, fill[0], colour, 0, 0, 1, 1, 0);
        s_drawer.quad(263.8f, fy, length - 10.4f, 10.4f, 0.0f, fill[1], colour, 0, 0, 1, 1, 0);
        s_drawer.quad(263.8f + length - 10.4f, fy, 5.2f, 10.4f, 0.0f, fill[2], colour, 0, 0, 1, 1, 0);
    } else if (length > 0.0f) {
        const float cut = length * 0.0961538f;
        s_drawer.quad(258.6f, fy, length / 2.0f, 10.4f, 0.0f, fill[0], colour, 0.0f, 0, cut, 1, 0);
        s_drawer.quad(258.6f + length / 2.0f, fy, length / 2.0f, 10.4f, 0.0f, fill[2], colour, 1.0f - cut, 0, 1.0f, 1,
                      0);
    }
}

void HudOverlay::DrawCrosshair() {
    HudCrosshairState c;
    if (PlayerPresent() && g_HudPlayer.crosshair) g_HudPlayer.crosshair(&c);
    const float cx = c.cx, cy = c.cy, sx = c.sx * 640.0f, sy = c.sy * 320.0f;
    const float pulse = std::isfinite(c.markerPulse) ? std::clamp(c.markerPulse, 0.0f, 1.0f) : 0.0f;
    const float centre = 16.0f * (1.0f + pulse), half = 0.5f * centre;
    s_drawer.quad(cx - half, cy - half, centre, centre, 0.0f, HudCrosshairPiece(6), c.centreColour, 0, 0, 1, 1, 0);
    s_drawer.quad(cx - half, cy - half, centre, centre, 0.0f, HudCrosshairPiece(0), c.centreColour, 0, 0, 1, 1, 0);
    const int32_t kind = PlayerPresent() && g_HudPlayer.weaponKind ? g_HudPlayer.weaponKind() : 0;
    const uint32_t k = c.spreadColour;
    auto q = [&](float x, float y, float size, int32_t texture, bool mirrorU, bool mirrorV) {
        s_drawer.quad(x, y, size, size, 0.0f, texture, k, mirrorU ? 1.0f : 0.0f, mirrorV ? 1.0f : 0.0f,
                      mirrorU ? 0.0f : 1.0f, mirrorV ? 0.0f : 1.0f, 0);
    };
    auto turned = [&](float x, float y, float size, int32_t texture, float angle) {
        s_drawer.rotated(k, x, y, size, size, 0.0f, texture, angle, 0, 0, 1, 1, 0);
    };
    auto corners = [&](float s, int32_t texture) {
        q(cx + sx, cy - sy - s, s, texture, false, false);
        q(cx - sx - s, cy - sy - s, s, texture, true, false);
        q(cx + sx, cy + sy, s, texture, false, true);
        q(cx - sx - s, cy + sy, s, texture, true, true);
    };
    switch (kind) {
        case 0: corners(8.0f, GetTexture(2)); break;
        case 1:
            q(cx + sx + 1.0f, cy - 10.0f, 20.0f, HudCrosshairPiece(1), false, false);
            q(cx - sx - 21.0f, cy - 10.0f, 20.0f, HudCrosshairPiece(1), true, false);
            turned(cx - 10.0f, cy + sy + 1.0f, 20.0f, HudCrosshairPiece(1), 90.0f);
            break;
        case 2:
            q(cx + sx, cy - 8.0f, 16.0f, HudCrosshairPiece(2), false, false);
            q(cx - sx - 16.0f, cy - 8.0f, 16.0f, HudCrosshairPiece(2), true, false);
            break;
        case 3:
            q(cx + sx, cy - sy - 13.0f, 16.0f, HudCrosshairPiece(3), false, false);
            q(cx - sx - 16.0f, cy - sy - 13.0f, 16.0f, HudCrosshairPiece(3), true, false);
            turned(cx - 7.5f, cy + sy + 3.0f, 16.0f, HudCrosshairPiece(3), 120.0f);
            break;
        case 4: case 7: case 8: corners(16.0f, HudCrosshairPiece(4)); break;
        case 5:
            q(cx - 8.0f, cy - sy - 16.0f, 16.0f, HudCrosshairPiece(5), false, false);
            turned(cx + sx, cy + sy / 2.0f, 16.0f, HudCrosshairPiece(5), 120.0f);
            turned(cx - sx - 16.0f, cy + sy / 2.0f, 16.0f, HudCrosshairPiece(5), 240.0f);
            break;
        default: break;
    }
}

void HudOverlay::DrawWeaponPanel() {
    const int32_t c = g_HudLevels.weaponAlpha;
    if (!PlayerPresent() || c == 0 || !g_HudPlayer.weaponItem) return;
    const int32_t kind = g_HudPlayer.weaponKind ? g_HudPlayer.weaponKind() : 0;
    int32_t rounds = 0;
    if (!g_HudPlayer.weaponItem(kind, &rounds)) return;
    uint32_t key = 0;
    switch (kind) {
        case 1: key = 0x5E911563u; break;
        case 2: key = 0x5CADBA6Cu; break;
        case 3: key = 0x6CCA0D9Fu; break;
        case 7: key = 0x25BEE211u; break;
        case 8: key = 0x1628B415u; break;
        default: break;
    }
    s_drawer.quad(568.0f, 400.0f, 40.0f, 48.0f, 0.0f, KLTextureManager::FindByKey(key), WithAlpha(0xFFFFFF, float(c)),
                  0, 0, 1, 1, 0);
    if (kind == 1) return;
    char count[16];
    std::snprintf(count, sizeof count, "%i", int(rounds));
    DrawText(count, 568.0f, 444.0f, 40.0f, 128, 0x3E, WithAlpha(0xFFFFFF, float(std::min(2 * c, 255))));
}

void HudOverlay::DrawDebugReadout() {
    const float health = PlayerPresent() && g_HudPlayer.health ? g_HudPlayer.health() : 0.0f;
    char line[64];
    const auto twice = [&](float x, float y) {
        DrawText(line, x + 0.1f, y + 0.1f, 0.0f, 164, 0x38, 0xFF000000u);
        DrawText(line, x, y, 0.0f, 164, 0x38, 0xFFFFFFFFu);
    };
    HudWaterPowerState powers;
    if (g_HudWaterPowerState && !g_HudWaterPowerState(&powers)) powers = HudWaterPowerState();
    std::snprintf(line, sizeof line, "Nano Count: %.0f%%", double(powers.nano) * 100.0);
    twice(32.0f, 199.0f);
    std::snprintf(line, sizeof line, "Health:%3.2f", double(health));
    twice(32.0f, 211.0f);
    const int32_t white = KLTextureManager::FindByKey(HashFileName("SmallWhite"));
    float green, red;
    HudPowerBarWidths(powers, &green, &red);
    s_drawer.quad(32.0f, 225.0f, 128.0f, 10.0f, 0.0f, white, 0xFF000000u, 0, 0, 1, 1, 0);
    s_drawer.quad(32.0f, 225.0f, green, 10.0f, 0.0f, white, 0xFF00FF00u, 0, 0, 1, 1, 0);
    s_drawer.quad(32.0f + green, 225.0f, red, 10.0f, 0.0f, white, 0xFFFF0000u, 0, 0, 1, 1, 0);
    const float width = std::isfinite(powers.level) ? 128.0f * powers.level : 0.0f;
    s_drawer.quad(32.0f, 239.0f, width, 10.0f, 0.0f, white, width >= 0.25f ? 0xFF0000FFu : 0xFFFF0000u, 0, 0, 1, 1, 0);
}

void HudOverlay::Draw() {
    if (g_bCaptureBuild) return;
    const bool player = PlayerPresent();
    const int32_t oxygenFill[3] = {m_breathBar[kBarOxygen], m_breathBar[kBarOxygen + 1], m_breathBar[kBarOxygen + 2]};
    const int32_t infectionFill[3] = {m_breathBar[kBarInfection], m_breathBar[kBarInfection + 1],
                                      m_breathBar[kBarInfection + 2]};
    if (player)
        DrawBar(445.8f, g_HudPlayer.oxygen ? g_HudPlayer.oxygen() : 0.0f, g_HudLevels.oxygenAlpha,
                m_breathBar[kBarOxygenFrame], oxygenFill);
    const uint32_t now = g_HudClock();
    if (m_statusMessage && now - m_statusTime < kHudStatusTicks) {
        const uint32_t age = now - m_statusTime;
        const float alpha = age < 50 ? 255.0f : (1.0f - float(age - 50) * 0.04f) * 255.0f;
        const int32_t size = int32_t(TextScale());
        DrawText(m_statusMessage, 33.0f, 25.0f, 576.0f, size, 0x3E, WithAlpha(0x000000, alpha));
        DrawText(m_statusMessage, 32.0f, 24.0f, 576.0f, size, 0x3E, WithAlpha(0x00FF00, alpha));
    }
    if (m_barAmount > 0.0f) {
        const float a = m_barAmount * 0.0057142857f;
        s_drawer.quad(0.0f, 0.0f, 640.0f, 48.0f, 0.0f, GetTexture(0), 0xFFFFFFFFu, 0.0f, 1.0f - 2.0f * a, 1.0f,
                      2.0f - 2.0f * a, 0x400);
        s_drawer.quad(0.0f, 432.0f, 640.0f, 48.0f, 0.0f, GetTexture(0), 0xFFFFFFFFu, 0.0f, 2.0f - 2.0f * a, 1.0f,
                      1.0f - 2.0f * a, 0x400);
    }
    if (player && m_hitEffect > 0.0f)
        s_drawer.quad(0.0f, 0.0f, 640.0f, 480.0f, 0.0f, GetTexture(7), WithAlpha(0xFFFFFF, m_hitEffect * kHudHitEffectAlpha),
                      0, 0, 1, 1, 0);  // the damage markers' red image
    if (!m_cutsceneMode) DrawCrosshair();
    if (g_HudLevels.fade < 1.0f) {
        const uint32_t alphaRef = s_drawer.getState(kGfxRsAlphaRef);
        s_drawer.setState(kGfxRsAlphaRef, 1);
        s_drawer.quad(0.0f, 0.0f, 640.0f, 480.0f, 0.0f, GetTexture(10),
                      WithAlpha(0xFFFFFF, (1.0f - g_HudLevels.fade) * 255.0f), 0, 0, 1, 1, 0);
        if (alphaRef != kRenderStateUnset) s_drawer.setState(kGfxRsAlphaRef, alphaRef);
    }
    // The sequences' screen fade, in its own colour.
    if (const ZWMap* map = GetLiveMap(); map && (map->m_screenFade >> 24) != 0)
        s_drawer.quad(0.0f, 0.0f, 640.0f, 480.0f, 0.0f, GetTexture(10), map->m_screenFade, 0, 0, 1, 1, 0);
    if (player && g_HudLevels.infectionAlpha != 0) {
        const float level = g_HudLevels.infectionMax > 0.0f ? g_HudLevels.infection / g_HudLevels.infectionMax : 0.0f;
        DrawBar(420.8f, level, g_HudLevels.infectionAlpha, m_breathBar[kBarInfectionFrame], infectionFill);
    }
    if (!m_cutsceneMode) {
        DrawDamageMarkers();
        const float x = g_HudLevels.lowHealth;
        if (x < 0.35f) {
            const float e = x * 2.857143f * 336.0f + 176.0f;
            s_drawer.quad(-e, -e, 640.0f + 2.0f * e, 480.0f + 2.0f * e, 0.0f, GetTexture(7), 0xFFFFFFFFu, 0, 0, 1, 1, 0);
        }
        DrawWeaponPanel();
    }
    if (g_HudInfoLevel == 1 || g_HudInfoLevel == 2) DrawDebugReadout();
}
