#pragma once
// The runtime of the current area's preset instances: their links resolved to the preset's slots,
// start events when play starts, chained events when their condition is met, damage-threshold
// events, random on/off toggles, and the per-slot actions on content items, lights, sound sources,
// particle systems and constraints. What other subsystems do (bodies, animation, explosions,
// sounds, water) goes through PresetRuntimeServices; a missing service does nothing.
#include <cstdint>

#include "app/core/maths.h"

class QenMap;

struct PresetRuntimeServices {
    void (*setModelHidden)(uint32_t handle, int hidden);
    void (*showContentBody)(QenMap& map, int content);     // body or physics state of a shown item
    void (*suspendContentBody)(QenMap& map, int content);  // collision layer 20, place kept
    void (*playModelAnimation)(uint32_t handle, uint32_t animation, float time);
    float (*modelAnimationRemaining)(uint32_t handle);
    int (*hasContentBody)(uint32_t handle);
    void (*setContentBodyMotion)(uint32_t handle, int motion);
    void (*setContentCollisionLayer)(QenMap& map, int content, int mode);
    void (*pushContentBody)(QenMap& map, int content, const Vec4& push);
    void (*addExplosion)(int kind, const Vec4& position, float radius, float force, const void* source);
    void (*setContentTrackedSound)(QenMap& map, int content, float strength);
    void (*activateConstraint)(QenMap& map, int constraint);
    float (*waterSurfaceHeight)(float x, float y);  // the negated surface z, as the water grid answers
    void (*countCollection)(int collection);
};
extern PresetRuntimeServices g_PresetRuntimeServices;

// Resolves every instance's links of the current area and starts the instances with a preset.
void StartCurrentAreaContent(QenMap& map);
// Once per game update, in this order; elapsed is the frame's ticks times the time scale.
void UpdatePresetToggles(QenMap& map);
void UpdatePresetEvents(QenMap& map, float elapsed);
// The damage-threshold events of the instance content item `content` belongs to; the stages run as the health
// crossed 0 (damageBefore, the health after the hit, at or below 0 and damageBefore + amount above it).
int RunPresetDamageEvents(QenMap& map, int content, float damageBefore, float amount, const void* source);
int ContentHasPresetEvents(QenMap& map, int content);
void ResetPresetRuntime();
// Drops the queued follow-up events (they point into the presets' stages): an edit that removes or moves stages
// calls it first.
void ForgetPendingPresetEvents();
// Resolved links of instance i as (kind, record index) pairs; 0 entries for an unresolved one.
int GetPresetResolvedLinkCount(int instance);
void GetPresetResolvedLink(int instance, int k, int32_t* kind, int32_t* index);
int GetPendingPresetEventCount();

// Registers the play-start and respawn starts, the per-update walk and the reset; 1 on success.
int InstallPresetRuntime();
