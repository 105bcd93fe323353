#pragma once
// The player actor's lights: the torch pair that follows its torch bone and fades near marked triggers, and the two
// small mask lights at the face that the breathing mask switches and its air level reads on. Main thread.
#include <cstdint>

#include "app/core/console_handler.h"
#include "app/core/maths.h"
#include "render/light_record.h"

class CActor;

// "qenta.maskdebug": while non-zero the mask stays on above water and goes on wherever it can.
extern KSLConsoleFloat g_MaskDebug;

struct TorchLightPair {
    KLLight light0;
    int32_t registered;
    KLLight light1;
    float fade;           // 0..1
    int32_t nearTrigger;  // the anchor lies within 50 units of a marked trigger
    int32_t enabled;      // placed only while set
    TorchLightPair();
};

struct MaskLightPair {
    Vec4 colour;
    KLLight lights[2];
    int32_t enabled[2];
    // What the mask's indicator shows: the mask's content item (-1 none), its air level and the spare tanks.
    // Handed over by the breathing mask's update; the actors' body step takes it once (content back to -1).
    int32_t indicatorContent = -1;
    float indicatorAir = 0.0f;
    int32_t indicatorTanks = 0;
};

// The player actor's pairs (the actors' own carry theirs once the actors hold lights).
extern TorchLightPair g_PlayerTorch;
extern MaskLightPair g_PlayerMaskLights;
// The lighting's three torch slots: the light the torch pass reads, null none.
extern KLLight* g_TorchLightSlots[3];

// Each light on (registered as an active light unless it already is) or off (unregistered).
void SetMaskLightsEnabled(MaskLightPair& pair, bool on);
void SetMaskIndicator(MaskLightPair& pair, int32_t content, float air, int32_t tanks);
// The two lights either side of the face point along the facing and side vectors, with the console's offsets.
void PlaceMaskLights(MaskLightPair& pair, const Vec3& face, const Vec3& facing, const Vec3& side);
// Without snap the colour moves 1% of the way to the target (alpha 1); with snap it is the target at once.
void BlendMaskLightColour(MaskLightPair& pair, bool snap, float r, float g, float b, float a);

// The torch bone in game units: the head's place until the characters give their light bones.
Vec3 GetTorchAnchor(const CActor& actor);
// The fade towards the colour's third term while near a marked trigger, else back up to 1, 0.05 a placement.
void UpdateTorchFade(TorchLightPair& pair, bool nearTrigger);
// Both lights at the point with the console's colour terms and radii; the preset colour's first term lifts them.
void SetUpTorchLights(TorchLightPair& pair, const Vec4& at, const Vec4& presetColour);
// The torch of a non-player actor: at the anchor, offset from the camera's line, light 0 on and registered once.
void PlaceTorch(const CActor& actor, TorchLightPair& pair, const Vec3& camera);
