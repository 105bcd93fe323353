#include "frontend/hud/screen_sprites.h"

#include <cmath>

#include "app/core/byte_io.h"
#include "frontend/hud/hud_overlay.h"

SecondaryView g_SecondaryViews[kSecondaryViews];

namespace {

void Step(ScreenSpriteTable& table, ScreenSprite& s) {
    if (s.startTime > table.clock) return;
    float t = s.duration > 0.0f ? (table.clock - s.startTime) / s.duration : 1.0f;
    if (t > 1.0f) t = 1.0f;
    float d;
    if (s.curve == kSpriteLinear) d = t;
    else if (s.curve == kSpriteEased) d = ScreenSpriteEase(t);
    else return;
    auto lerp = [d](const ScreenSpriteCorner& a, const ScreenSpriteCorner& b) {
        return ScreenSpriteCorner{a.x + d * (b.x - a.x), a.y + d * (b.y - a.y), 0.0f, 0.0f};
    };
    s.topLeft = lerp(s.topLeftStart, s.topLeftEnd);
    s.bottomRight = lerp(s.bottomRightStart, s.bottomRightEnd);
    s.alpha = s.startAlpha + t * (s.endAlpha - s.startAlpha);
    if (t < 1.0f) return;
    const float l = s.topLeft.x, top = s.topLeft.y, r = s.bottomRight.x, b = s.bottomRight.y;
    const bool gone = s.alpha <= 0.01f || (r - l) * (b - top) < 0.01f || l >= 1.0f || top >= 1.0f || r <= 0.0f ||
                      b <= 0.0f;
    s.state = gone ? kSpriteFree : kSpriteFinished;
}

}  // namespace

ScreenSpriteTable& GameScreenSprites() {
    static ScreenSpriteTable table = [] {
        ScreenSpriteTable t{};
        ResetScreenSprites(t);
        return t;
    }();
    return table;
}

void ResetScreenSprites(ScreenSpriteTable& table) {
    for (ScreenSprite& s : table.sprites) {
        s = ScreenSprite{};
        s.viewId = -1;
        s.state = kSpriteFree;
    }
    table.clock = 0.0f;
}

void AddScreenSprite(ScreenSpriteTable& table, float duration, int32_t viewId, const SecondaryView* view,
                     const float topLeftStart[2], const float topLeftEnd[2], const float bottomRightStart[2],
                     const float bottomRightEnd[2], float startAlpha, float endAlpha, int32_t curve) {
    ScreenSprite* slot = nullptr;
    for (ScreenSprite& s : table.sprites)
        if (s.viewId == viewId) slot = &s;
    for (int i = 0; !slot && i < kScreenSprites; ++i)
        if (table.sprites[i].viewId == -1) slot = &table.sprites[i];
    if (!slot) return;
    auto corner = [](const float p[2]) { return ScreenSpriteCorner{p[0], p[1], 0.0f, 0.0f}; };
    ScreenSprite& s = *slot;
    s.topLeftStart = s.topLeft = corner(topLeftStart);
    s.topLeftEnd = corner(topLeftEnd);
    s.bottomRightStart = s.bottomRight = corner(bottomRightStart);
    s.bottomRightEnd = corner(bottomRightEnd);
    s.startAlpha = s.alpha = startAlpha;
    s.endAlpha = endAlpha;
    s.startTime = table.clock;
    s.duration = duration;
    s.viewId = viewId;
    s.state = kSpriteAdded;
    s.curve = curve;
    s.view = view;
}

void StartScreenSpriteFromKey(ScreenSpriteTable& table, const float endRect[4], const float startRect[4],
                              int32_t viewId, float duration, float startAlpha, float endAlpha, int32_t curve) {
    // The id comes from a sequence key's payload: only the two secondary views exist.
    if (viewId < 0 || viewId >= kSecondaryViews) return;
    const float tlStart[2] = {startRect[0], startRect[1]}, tlEnd[2] = {startRect[2], startRect[3]};
    const float brStart[2] = {endRect[0], endRect[1]}, brEnd[2] = {endRect[2], endRect[3]};
    AddScreenSprite(table, duration, viewId, &g_SecondaryViews[viewId], tlStart, tlEnd, brStart, brEnd, startAlpha,
                    endAlpha, curve);
}

void StartWindowTransitionSprite(const float from[4], const float to[4], int32_t window, float duration, float first,
                                 float second, int32_t mode) {
    StartScreenSpriteFromKey(GameScreenSprites(), to, from, window, duration, first, second, mode);
}

int StartScreenSpriteKey(ScreenSpriteTable& table, const uint8_t* payload, uint32_t size, float keyLength) {
    if (!payload || size < 48) return 0;
    ByteReader r(payload, size);
    float v[8], startAlpha = 0.0f, endAlpha = 0.0f;
    int32_t curve = 0, viewId = -1;
    for (float& f : v) r.F32(f);
    r.I32(curve);
    r.I32(viewId);
    r.F32(startAlpha);
    if (!r.F32(endAlpha)) return 0;
    if ((curve != 0 && curve != 1) || viewId < 0 || viewId >= kSecondaryViews) return 0;
    const float start[4] = {v[0], v[1], v[2], v[3]};
    const float end[4] = {v[0] + v[4], v[1] + v[5], v[2] + v[6], v[3] + v[7]};
    StartScreenSpriteFromKey(table, end, start, viewId, keyLength, startAlpha, endAlpha,
                             curve == 0 ? kSpriteLinear : kSpriteEased);
    return 1;
}

float ScreenSpriteEase(float t) { return t / (std::exp(2.0f - 7.0f * t) + t); }

void UpdateScreenSprites(ScreenSpriteTable& table, float frames) {
    table.clock += frames * 0.033333335f;
    for (ScreenSprite& s : table.sprites) {
        if (s.state == kSpriteAdded && s.startTime <= table.clock) {
            s.state = kSpriteRunning;
            Step(table, s);
        } else if (s.state == kSpriteRunning) {
            Step(table, s);
        } else if (s.state == kSpriteFree) {
            s.viewId = -1;
        }
    }
}

void DrawScreenSprites(const ScreenSpriteTable& table) {
    for (const ScreenSprite& s : table.sprites) {
        if (s.state == kSpriteFree || !s.view || !s.view->texture) continue;
        // Clamped so that a key's non-finite alpha draws nothing rather than an undefined colour.
        const float alpha = s.alpha > 0.0f ? (s.alpha < 1.0f ? s.alpha : 1.0f) : 0.0f;
        HudDrawer().quad(s.topLeft.x * 640.0f, s.topLeft.y * 480.0f, (s.bottomRight.x - s.topLeft.x) * 640.0f,
                         (s.bottomRight.y - s.topLeft.y) * 480.0f, 0.0f, s.view->texture,
                         (uint32_t(alpha * 255.0f) << 24) | 0xFFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f, 0);
    }
}

int IsScreenSpriteShowing(const ScreenSpriteTable& table, int32_t viewId) {
    for (const ScreenSprite& s : table.sprites)
        if (s.viewId == viewId && s.state != kSpriteFree) return 1;
    return 0;
}
