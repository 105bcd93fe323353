#pragma once
// What the player's guards and callbacks ask and request of the water powers. The powers live above the player
// code; until they exist the player's record points at an answer of "disabled, no power, full energy".
#include <cstdint>

#include "app/core/maths.h"

// Power numbers: 1 maelstrom, 2 and 3 typhoon, 4, and 5 for none.
inline constexpr int32_t kWaterPowerNone = 5;
inline constexpr int32_t kWaterPowerModes = 5;  // settings records 0..4
// The trigger window of the powers' configuration until the map's water-power settings are read: a pressure
// within it charges.
inline constexpr float kWaterPowerTriggerLow = 0.1f;
inline constexpr float kWaterPowerTriggerHigh = 0.9f;

// The values of one power's settings record the player code reads.
struct WaterPowerModeSettings {
    float chargeTime;    // seconds to full charge (offset 16)
    float overloadTime;  // seconds to full overload (offset 20)
    float energyLow;     // energy a one-shot needs (offset 24)
    float energyHigh;    // energy a full activation needs (offset 28)
};

class PlayerWaterPowers {
public:
    virtual ~PlayerWaterPowers() = default;
    virtual int32_t Enabled() const = 0;  // the enable word
    virtual int32_t Power() const = 0;    // 1..4, kWaterPowerNone
    virtual float Energy() const = 0;
    virtual float Charge() const = 0;
    virtual float Overload() const = 0;
    virtual int32_t PowerLevel() const = 0;
    virtual int32_t CandidateId() const = 0;  // -1 none
    // Where the candidate target is (game units); false without one.
    virtual bool CandidatePosition(Vec3& out) const { (void)out; return false; }
    // Where the candidate's marker stands (a character at its first tracked bone); false without one.
    virtual bool CandidateMarkerPosition(Vec3& out) const { (void)out; return false; }
    // The powers' own target point for their aim; false without one.
    virtual bool OwnTargetPoint(Vec3& out) const { (void)out; return false; }
    // The settings of a power 1..4; false for any other number (there is no record for none).
    virtual bool Settings(int32_t power, WaterPowerModeSettings& out) const = 0;
    // Selects a power (0 none) while the powers are enabled; true when it changed.
    virtual bool SelectPower(int32_t power) = 0;
    virtual void ClearSoundsMuted() = 0;
    virtual void GetShakeParams(float& strength, float& duration) const = 0;
    // Where the powers' sounds play (game units).
    virtual Vec3 SoundPosition() const = 0;
    // The powers' cues by number: 0 activate, 1 deactivate, 2 charge, 3 punish, 4 fire.
    virtual void PlayCue(int32_t cue) = 0;
    virtual void StopCue(int32_t cue) = 0;
    // The powers' own frame, from the player update after the aim target; nothing until the powers land.
    virtual void Update(float dt) { (void)dt; }
    // The countdown's colour of the powers' effects: 0..1 of the time gone, -1 for none.
    virtual void SetColourScale(float scale) { (void)scale; }
    // The player's quick-slot mode: the powers raised (their effects start) or lowered (their visuals reset).
    virtual void OnRaised(bool raised) { (void)raised; }
    // The frame's trigger pressure, the Aiming action's state and whether the aim started this frame.
    virtual void SetPowerInput(float pressure, int32_t aimState, int32_t aimStarted) {
        (void)pressure, (void)aimState, (void)aimStarted;
    }
    // A fire request was raised (with the overload request as it stood): the powers take it at their next update
    // even when a later state of the same search clears the request words.
    virtual void OnFireRequested(int32_t overload) { (void)overload; }
    // The player's resets: the targeting and shot state back to rest; the powers switched off with their visuals;
    // the enable word stored (a change resets the targeting).
    virtual void ResetState() {}
    virtual void Disable() {}
    virtual void SetWaterPowerTarget(int32_t value) { (void)value; }
    // The trigger window within which a pressure charges.
    virtual float TriggerLow() const { return kWaterPowerTriggerLow; }
    virtual float TriggerHigh() const { return kWaterPowerTriggerHigh; }
};

// Disabled, no power, full energy, nothing charged; requests do nothing.
class NoWaterPowers : public PlayerWaterPowers {
public:
    int32_t Enabled() const override { return 0; }
    int32_t Power() const override { return kWaterPowerNone; }
    float Energy() const override { return 1.0f; }
    float Charge() const override { return 0.0f; }
    float Overload() const override { return 0.0f; }
    int32_t PowerLevel() const override { return 0; }
    int32_t CandidateId() const override { return -1; }
    bool Settings(int32_t, WaterPowerModeSettings&) const override { return false; }
    bool SelectPower(int32_t) override { return false; }
    void ClearSoundsMuted() override {}
    void GetShakeParams(float& strength, float& duration) const override { strength = duration = 0.0f; }
    Vec3 SoundPosition() const override { return MakeVec3(0.0f, 0.0f, 0.0f); }
    void PlayCue(int32_t) override {}
    void StopCue(int32_t) override {}
};
