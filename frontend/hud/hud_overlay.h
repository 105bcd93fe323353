#pragma once
// The part of the in-game display that the game draws itself over the 3D view, beside the HUD movie: bars,
// crosshair, status line, letterbox bars, vignette, fade, weapon panel, damage direction markers and debug
// read-outs, on the 640 x 480 virtual screen of the screen-quad drawer. It also keeps the interaction prompt (the
// context id) and the context-message table that scripts fill. Main thread only.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

struct TextCommand;
struct SceneRecord;

constexpr int32_t kHudContextMessages = 64;
constexpr int32_t kHudContextMessageChars = 127;  // a message's characters, its terminator aside
constexpr int32_t kHudMaxMarkers = 64;
// The damage markers' shapes are drawn into a layer of the window's size over this each way.
constexpr uint32_t kHudMarkerLayerDivisor = 2;
constexpr int32_t kHudFirstPrompt = 64, kHudLastPrompt = 70;
constexpr float kHudBarTicks = 175.0f;
// How long the hit flash of a full-strength hit takes to fade, and its red's alpha then.
constexpr float kHudHitEffectSeconds = 0.6f;
constexpr float kHudHitEffectAlpha = 110.0f;
constexpr uint32_t kHudStatusTicks = 75;
// The scene's three texture runs: letterbox, crosshair, splashes, vignette, arrow and fade; the prompt icons; the
// crosshair pieces. They are the scene's texture groups 2, 3 and 4.
constexpr int32_t kHudRunA = 11, kHudRunB = 7, kHudRunC = 7;
constexpr int32_t kHudRunGroupA = 2, kHudRunGroupB = 3, kHudRunGroupC = 4;

// The screen drawing of the overlay: the renderer's drawers, replaced by a recorder in tests.
struct HudScreenDrawer {
    int (*quad)(float x, float y, float width, float height, float depth, int32_t texture, uint32_t colour, float u0,
                float v0, float u1, float v1, uint32_t flags);
    int (*rotated)(uint32_t colour, float x, float y, float width, float height, float depth, int32_t texture,
                   float angleDegrees, float u0, float v0, float u1, float v1, uint32_t flags);
    int (*parallelogram)(uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3, int32_t texture);
    int (*text)(const TextCommand& command);
    int (*setState)(uint32_t state, uint32_t value);
    uint32_t (*getState)(uint32_t state);
    // A layer at the bound target's size over divisor each way (cleared to transparent black) that the quads draw
    // into until its end, which binds the target again and gives the layer's texture; begin is false (and may be
    // null) where there is none.
    bool (*beginLayer)(uint32_t divisor);
    int32_t (*endLayer)();
};
HudScreenDrawer& HudDrawer();
void ResetHudDrawer();

// The vitals update's levels, read by the overlay each frame: bar and panel alphas 0..255 (the panel's at most
// 128), low-health level 0..1, fade 1 for none.
struct HudLevels {
    int32_t oxygenAlpha = 0, infectionAlpha = 0, weaponAlpha = 0;
    float lowHealth = 1.0f, fade = 1.0f;
    float infection = 0.0f, infectionMax = 0.0f;
};
extern HudLevels g_HudLevels;
// One vitals step, once a frame before the overlay's update: the oxygen bar fades in by 3 a frame towards 255
// while the player wears the mask (whose air the bar shows) and out towards 0 without it, the infection bar
// likewise while there is infection, the weapon panel towards 128 while the player holds a weapon item, else
// towards 0; the low-health level is the player's health (0..1). Without a player every alpha is 0 and there is no
// fade.
void UpdateHudLevels();

// The crosshair of the player's weapon: centre in screen units, spread as fractions of the screen, and the aim
// marker's pulse still to run (1 as it begins, 0 none): the centre is drawn (1 + pulse) times its size, closing in
// on the target.
struct HudCrosshairState {
    float cx = 320.0f, cy = 240.0f, sx = 0.0f, sy = 0.0f;
    uint32_t centreColour = 0xFFFFFFFFu, spreadColour = 0xFFFFFFFFu;
    float markerPulse = 0.0f;
};
// What the overlay reads of the player; every entry is null until the player fills it, and a null present means
// no player (no bars, no weapon panel, crosshair kind 0, health 0).
struct HudPlayerSource {
    int (*present)() = nullptr;
    float (*oxygen)() = nullptr;                  // 0..1
    int32_t (*weaponKind)() = nullptr;            // 0..8
    int (*crosshair)(HudCrosshairState* out) = nullptr;
    // 1 when the player holds a weapon item record; the rounds loaded for the kind plus the reserve.
    int (*weaponItem)(int32_t kind, int32_t* rounds) = nullptr;
    float (*health)() = nullptr;
    int (*position)(Vec3* out) = nullptr;
    int (*wearsMask)() = nullptr;  // 1 while the breathing mask is on
};
extern HudPlayerSource g_HudPlayer;
// The player's water-power state the debug read-out shows: the current power type (5 none), its two capacities
// from the power table, the three charge values, the nano level (0..1) and the further level (0..1) of the third
// bar.
struct HudWaterPowerState {
    int32_t type = 5;
    float capacity1 = 0.0f, capacity2 = 0.0f;
    float chargeA = 0.0f, chargeB = 0.0f, chargeC = 0.0f;
    float nano = 0.0f;
    float level = 0.0f;
};
// Fills the state and returns 1; null (type 5, every value 0) until the player's water powers fill it.
extern int (*g_HudWaterPowerState)(HudWaterPowerState* out);
// The power read-out's green and red widths (of 128): a factor whose capacity is 0 or less counts as 0, type 5
// draws both as 0, and a width that is not finite is 0.
void HudPowerBarWidths(const HudWaterPowerState& state, float* green, float* red);

// The current camera: position, forward and up. The renderer's current view unless replaced.
struct HudCameraBasis {
    Vec3 position, forward, up;
};
extern int (*g_HudCamera)(HudCameraBasis* out);
// The game tick (10 ms) the overlay counts in; the multimedia timer's unless replaced.
extern uint32_t (*g_HudClock)();
// The info level word; 1 and 2 show the debug read-outs.
extern int32_t g_HudInfoLevel;
// The hack game's state word (0 none, 5 finished, anything else a hack under way); 0 until the hack game exists.
extern int32_t HudHackingState;

struct DamageMarker {
    float dx = 0.0f, dy = 0.0f;  // screen direction towards the border
    float turn = 0.0f;           // degrees
    float life = 0.0f;           // seconds
    int32_t tracked = 0;
    const void* source = nullptr;
};

struct HudPoint {
    float x, y;
};
// The border point of the 640 x 480 screen towards a screen direction.
HudPoint GetScreenEdgePoint(float x, float y);
// 64 for "_Inspect" or a leading part of it, 65 for "_Action" or a leading part, else -1.
int GetContextIconId(const char* text);
// The glyph character of an input source kind 0..249 ('?' outside).
char InputSourceGlyph(int32_t kind);

class HudOverlay {
public:
    HudOverlay();
    ~HudOverlay();
    HudOverlay(const HudOverlay&) = delete;
    HudOverlay& operator=(const HudOverlay&) = delete;

    // The construction-time reset; frees the context messages.
    void Reset();
    // Loads "scenes\hud.ngf" once (an already loaded scene of that name is taken), binds its textures and the
    // breath-bar textures. 1, or 0 when the scene does not load.
    int Init();
    void BindSceneTextures(const SceneRecord* scene);
    void Update(float frameSeconds);
    void Draw();

    int SetContext(int32_t id);
    int SetPromptKind(int32_t kind) { return kind >= 0 && kind <= 6 ? SetContext(kHudFirstPrompt + kind) : 0; }
    int AddContextMessage(const char* text);
    int FindContextMessage(const char* text) const;
    int GetContextMessageId(const char* actionSetName, const char* text);
    const char* GetContextMessage(int32_t index) const;
    void ShowStatusMessage(const char* text);
    void SetCutsceneMode(int mode, int noBars);
    int32_t GetTexture(int index) const;

    void AddHitFromPosition(const Vec3& worldPosition);
    void AddHitFromDirection(const Vec3& hitDirection, const void* source);
    // The red flash of a hit on the player: its strength (0..1) is the struck zone's weight; a stronger hit
    // raises the flash, a weaker one leaves it; it fades out over kHudHitEffectSeconds at full strength.
    void ShowHitEffect(float strength);
    float HitEffect() const { return m_hitEffect; }
    int32_t HitEffectsShown() const { return m_hitEffectsShown; }
    int AddOrRefreshMarker(float dx, float dy, float life, int32_t tracked, const void* source);
    void ClearMarkers() { m_markers.clear(); }
    void DrawDamageMarkers();
    // Draws the marker's shape, or with a box only widens the box (x0, y0, x1, y1 in screen units) over it.
    void DrawDamageMarker(const DamageMarker& marker, float* box = nullptr);
    // The screen direction of a world vector with the current camera; false without a camera.
    static bool ScreenDirection(const Vec3& d, float* x, float* y);

    int32_t ContextId() const { return m_contextId; }
    int32_t ContextMessageCount() const { return m_contextMessageCount; }
    float BarAmount() const { return m_barAmount; }
    int CutsceneMode() const { return m_cutsceneMode; }
    int NoBars() const { return m_noBars; }
    const char* StatusMessage() const { return m_statusMessage; }
    const std::vector<DamageMarker>& Markers() const { return m_markers; }
    const SceneRecord* Scene() const { return m_scene; }
    int BreathBarTexturesLoaded() const {
        int n = 0;
        for (int32_t t : m_breathBar) n += t != 0;
        return n;
    }

private:
    void DrawBar(float y, float level, int32_t alpha, int32_t frame, const int32_t fill[3]);
    void DrawCrosshair();
    void DrawWeaponPanel();
    void DrawDebugReadout();

    const char* m_statusMessage = nullptr;
    char* m_contextMessages[kHudContextMessages] = {};
    const SceneRecord* m_scene = nullptr;
    int32_t m_contextId = -1;
    float m_barAmount = 0.0f;
    float m_hitEffect = 0.0f;
    int32_t m_hitEffectsShown = 0;
    uint32_t m_contextTime = 0;
    uint32_t m_statusTime = 0;
    int32_t m_contextMessageCount = 0;
    uint32_t m_lastUpdateTick = 0;
    int32_t m_cutsceneMode = 0;
    int32_t m_noBars = 0;
    std::vector<DamageMarker> m_markers;
    int32_t m_runA[kHudRunA] = {};
    int32_t m_breathBar[11] = {};
};

HudOverlay& GameHud();
// The prompt icon of a context id 64..70 (0 otherwise), as "script_GetNearestObjectIcon" gives it to the HUD movie.
int32_t HudPromptIcon(int32_t contextId);
// Crosshair piece 0..6 of the HUD scene (0 otherwise).
int32_t HudCrosshairPiece(int32_t piece);
