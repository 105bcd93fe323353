#pragma once
// The end-boss head controller's own fields (CPyraHeadAIController, ai/tactics/boss_head.h), plain data; the
// operations are ai/tactics/boss_head.cpp.
#include <cstdint>

#include "app/core/maths.h"

// A started effect: the key it was started under and the particle system's handle words (0, 0 none).
struct PyraHeadEffect {
    uint32_t key;
    uint32_t handle[2];
};

constexpr int kPyraBeamEffects = 6;
constexpr int kPyraTrails = 125;
constexpr int kPyraTrailLayers = 8;
constexpr int kPyraSparkSlots = 3;
constexpr int kPyraVideoNameLength = 256;
constexpr int32_t kPyraHeadNoStartMode = 17;
// The head's model set binds its slots in order; the panels' model is its fifth (the last), panels 0 and 1 its parts
// 0 and 1.
constexpr int kPyraHeadPanelModel = 4;
constexpr int32_t kPyraHeadPanelParts[2] = {0, 1};
constexpr const char* kPyraBeamTexture = "textures\\RaySmoke";

struct PyraHeadState {
    PyraHeadEffect m_aBeamEffects[kPyraBeamEffects];
    // The grenade launch planned by mode 6.
    Vec3 m_vLaunchPoint, m_vLaunchAim, m_vLaunchVelocity;
    float m_fLaunchTime;
    Vec3 m_vRailOrigin, m_vRailAxis;
    Vec3 m_vTargetDir, m_vTargetDirFlat, m_vBeamTargetDir, m_vAimDir, m_vBeamDir, m_vBeamDirFlat;
    Vec3 m_vMoveDir;
    int32_t m_eMode, m_eStartMode, m_bAwaitNext;
    uint32_t m_uModeTime;
    int32_t m_iBurst, m_iDifficulty, m_bUseCannon, m_bTargetInSight;
    float m_fRailTarget, m_fRailPosition, m_fRailStep;
    int32_t m_bMovingForward, m_bTooClose;
    uint32_t m_uSweepStart;
    int32_t m_iShot, m_iHintCycle;
    int32_t m_iCannonBone, m_iTargetBone, m_iBodyBone;
    float m_fFacingYaw;
    float m_fFadeTarget, m_fFade;
    int32_t m_iChargeSound;
    int32_t m_aiBeamLight[2];  // volumetric light handle (index, generation); index -1 none
    int32_t m_iBeamTexture;    // the light's smoke texture (a held reference), 0 none
    int32_t m_bBeamTextureTold;  // the texture line printed
    // The beam lights made, and the frames the shaft pass drew them in (with their texture), over the head's life.
    int32_t m_iBeamLights, m_iBeamDrawn, m_iBeamDrawnTextured;
    int32_t m_bLaughed, m_bFirstCharge;
    Vec3 m_vAimPoint;
    float m_fBeamWidthTarget, m_fBeamWidth;
    uint32_t m_uBeamFadeIn;
    float m_fBeamIntensityTarget, m_fBeamIntensity, m_fBeamAlpha, m_fBeamAlphaTarget;
    int32_t m_bArcSide, m_bPrevMovingForward;
    Vec3 m_vLastSighting, m_vSweepPoint;
    int32_t m_bSweepGliding;
    float m_fGlideStep, m_fRailSpeed, m_fTurnLimit;
    PyraHeadEffect m_aTrails[kPyraTrails][kPyraTrailLayers];
    Vec3 m_avTrailVelocity[kPyraTrails];
    Vec3 m_avTrailPoint[kPyraTrails];  // where the trail's effects stand now
    float m_afTrailDistance[kPyraTrails];
    uint32_t m_uHintEffectTime;
    int32_t m_abSparksOn[2];
    uint32_t m_auSparkTime[2];  // 0: the side is inactive
    PyraHeadEffect m_aSparks[2][kPyraSparkSlots];
    PyraHeadEffect m_aHintEffects[2];
    uint32_t m_uSoundTime;
    int32_t m_aiVideoContent[2], m_aiVideoMaterial[2], m_iVideoCount;
    char m_aszSavedVideo[2][kPyraVideoNameLength];
    int32_t m_bVideosPlaying;
    int32_t m_aiPanelPart[2];   // each panel's part word (its draw flags) saved when it was tinted
    uint8_t m_aPanelTint[2][3];  // and its tint bytes then
    int32_t m_aiTintedPart[2];  // -1 none
    int32_t m_aiPanelModel[2];  // the model instance tinted
    int32_t m_abPanelTinted[2];
    float m_fPulse, m_fPulseStep;
    int32_t m_iLightSetup;  // -1 none
    int32_t m_bFinished;
    int32_t m_iSearchCommands;  // search commands so far: the first lights the left sparks, the second the right
    // Its ride over its life: the least and most rail positions, the farthest it stood off the rail's line, the
    // updates it moved in and those it was held at the edge of the map's rooms.
    float m_fRailLow, m_fRailHigh, m_fRailOffLine;
    int32_t m_iRailMoves, m_iRailHeld;
    // The widest the beam's heading stood off the aim's in an update, and the posed cannon's heading off each then.
    float m_fBeamOffAimMost, m_fPosedOffBeamThen, m_fPosedOffAimThen;
};
