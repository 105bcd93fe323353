#pragma once
// Timed screen sprites: a live secondary camera view shown as a picture-in-picture rectangle that slides, grows or
// shrinks and fades over a sequence key. At most eight at a time, one per view id; positions are fractions of the
// screen. Main thread (game update and front-end render).
#include <cstdint>

constexpr int32_t kScreenSprites = 8;
constexpr int32_t kSecondaryViews = 2;

enum : int32_t { kSpriteAdded = 1, kSpriteRunning = 2, kSpriteFree = 3, kSpriteFinished = 4 };
enum : int32_t { kSpriteLinear = 1, kSpriteEased = 2 };

// A secondary view rendered into a texture; texture 0 while the view has none (its sprite draws nothing).
struct SecondaryView {
    int32_t texture = 0;
};
extern SecondaryView g_SecondaryViews[kSecondaryViews];

struct ScreenSpriteCorner {
    float x, y, z, w;
};

struct ScreenSprite {
    ScreenSpriteCorner topLeftStart, topLeftEnd, topLeft;
    ScreenSpriteCorner bottomRightStart, bottomRightEnd, bottomRight;
    float startAlpha, endAlpha, alpha;
    float startTime;
    float duration;
    int32_t viewId;
    int32_t state;
    int32_t curve;
    const SecondaryView* view;
};

struct ScreenSpriteTable {
    ScreenSprite sprites[kScreenSprites];
    float clock;
};
ScreenSpriteTable& GameScreenSprites();

void ResetScreenSprites(ScreenSpriteTable& table);
void AddScreenSprite(ScreenSpriteTable& table, float duration, int32_t viewId, const SecondaryView* view,
                     const float topLeftStart[2], const float topLeftEnd[2], const float bottomRightStart[2],
                     const float bottomRightEnd[2], float startAlpha, float endAlpha, int32_t curve);
// Rectangles as x0, y0, x1, y1; the view id picks one of the secondary views (ids outside 0..1 start nothing).
void StartScreenSpriteFromKey(ScreenSpriteTable& table, const float endRect[4], const float startRect[4],
                              int32_t viewId, float duration, float startAlpha, float endAlpha, int32_t curve);
// The game's window transitions (the sequences' "Window Transition" keys) as screen sprites of the game's table:
// the top-left corner from (from[0], from[1]) to (from[2], from[3]), the bottom-right from (to[0], to[1]) to
// (to[2], to[3]), the window as the view id, the parameters as the alphas, mode 1 linear and 2 eased.
void StartWindowTransitionSprite(const float from[4], const float to[4], int32_t window, float duration, float first,
                                 float second, int32_t mode);
// A screen-sprite key's 48-byte payload at its start; 0 when the payload is short or names no curve or view.
int StartScreenSpriteKey(ScreenSpriteTable& table, const uint8_t* payload, uint32_t size, float keyLength);
float ScreenSpriteEase(float t);
void UpdateScreenSprites(ScreenSpriteTable& table, float frames);
void DrawScreenSprites(const ScreenSpriteTable& table);
int IsScreenSpriteShowing(const ScreenSpriteTable& table, int32_t viewId);
