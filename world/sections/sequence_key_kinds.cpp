#include "world/sections/sequence_key_kinds.h"

#include "world/map_records.h"

namespace {

using D = SequenceKeyDescriptor;

constexpr D kNone[] = {{"", 0, 0}};
constexpr D kCamera[] = {
    {"Activate", 1, 16},         {"Deactivate", 1, 16},     {"Start Pos Spline", 0, 32}, {"Start Focus Spline", 0, 32},
    {"Shake Camera", 0, 16},     {"Set Position", 0, 32},   {"Set Focus", 0, 32},        {"Set FOV", 0, 32},
    {"Reset Position", 0, 32},   {"Reset Focus", 0, 32},    {"Reset FOV", 0, 32},        {"Dolly Zoom", 0, 32},
    {"Follow Object", 0, 52},    {"Follow Character", 0, 52}, {"First Person", 1, 16},   {"Tint Probe", 0, 32},
    {"Depth of Field", 0, 40},
};
constexpr D kCharacter[] = {
    {"Play Animation", 0, 48},
    {"Set Position", 0, 32},
    {"Set Orientation", 0, 64},
    {"Follow Spline", 0, 20},
    {"Start Control", 1, 0},
    {"Stop Control", 1, 0},
    {"Show/hide", 1, 16},
    {"Play Facial Anim", 0, 16},
    {"Play Strm w/Lipsync", 0, 64},
    {"Wait for Anim End", 1, 0},
    {"Wait until loaded", 1, 0},
    {"Set Health", 1, 16},
    {"Water Interaction", 1, 16},
    {"Fire Weapon", 1, 16},
    {"Toggle Gravity", 0, 16},
    {"Join Content", 1, 16},
    {"Toggle Proxy", 0, 16},
    {"Set Flash Light", 0, 16},
    {"Play Cutscene Animation", 0, 48},
    {"Play Cutscene Facial Animation", 0, 16},
    {"Play Cutscene Strm w/Lipsync", 0, 64},
};
constexpr D kContent[] = {
    {"Play Animation", 0, 16},
    {"Set Position", 0, 44},
    {"Set Orientation", 0, 64},
    {"Follow Spline", 0, 20},
    {"Reset Position", 0, 44},
    {"Reset Orientation", 0, 64},
    {"Show/hide", 1, 16},
    {"Fill inv. slot", 1, 20},
    {"Empty inv. slot", 1, 20},
    {"Set dynamic", 1, 16},
    {"Video Texture", 1, 68},
    {"Override Texture", 1, 12},
    {"Wait for Video Texture Finished", 1, 32},
    {"Set Wet", 0, 16},
};
constexpr D kDoor[] = {
    {"Set Position", 0, 16}, {"Set Locked", 1, 16}, {"Show/hide", 1, 16},
    {"Trigger Scan", 1, 0},  {"Destroy", 1, 16},    {"Set Wet", 0, 16},
};
constexpr D kEffect[] = {{"Trigger", 1, 0}};
constexpr D kParticle[] = {{"Enable", 1, 16}, {"Trigger Burst", 1, 0}, {"Move", 0, 44}, {"Move on Spline", 0, 8}};
constexpr D kSound[] = {
    {"Play Sound", 0, 64},  {"Play 3D Sound", 0, 100}, {"Play Stream", 0, 48},
    {"Play 3D Stream", 0, 96}, {"Stop Sound", 0, 32},  {"Stop Stream", 0, 32},
    {"Reset Voice Authorisation", 1, 0},
};
constexpr D kWater[] = {{"Enable source", 1, 16}, {"Set Radius", 0, 16}, {"Set Head Height", 0, 16}, {"Set Velocity", 0, 32}};
constexpr D kScript[] = {
    {"Start script", 1, 20},   {"Stop script", 1, 20},        {"Set script variable", 1, 164},
    {"Start sequence", 1, 16}, {"Stop sequence", 1, 16},      {"Wait for sequences", 1, 0},
    {"Sequence skip check", 0, 32}, {"Shift Sequence", 1, 16}, {"Start Profiling", 1, 0},
    {"Stop Profiling", 1, 0},  {"Wait for a sequence", 1, 16}, {"GS Node", 1, 256},
};
constexpr D kGame[] = {
    {"Play FMV", 1, 128},
    {"Explosion", 1, 32},
    {"Shake room", 1, 16},
    {"Set origin", 1, 48},
    {"Motion blur", 0, 16},
    {"Water jolt", 1, 16},
    {"Play Flash Movie", 0, 144},
    {"Fear Effect", 0, 16},
    {"Fade Out", 0, 16},
    {"Fade In", 0, 16},
    {"Preload Flash Movie", 1, 144},
    {"Set Playback Speed", 1, 16},
    {"Loop", 0, 16},
    {"Set Ambient", 0, 32},
    {"Set HDR Param", 0, 16},
    {"Blend Dirt", 0, 16},
    {"Age Dirt", 0, 16},
    {"Cut Scene Mode", 1, 16},
    {"Rumble", 0, 16},
    {"Set Water Param", 0, 48},
    {"Reset Water Params", 1, 16},
    {"Wait for Region Load", 1, 16},
    {"Add Explicit Region", 1, 16},
    {"Remove Explicit Region", 1, 16},
    {"Control Flash Movie", 1, 144},
    {"Set Flash Frame", 1, 192},
    {"Window Transition", 0, 48},
    {"Set Region Light Bm", 1, 16},
    {"Set Crowd Reaction", 0, 16},
    {"Update Objective", 1, 68},
    {"Start Countdown", 1, 4},
    {"Set Fear Spike", 1, 4},
    {"Set Fear Min", 1, 4},
    {"Set Fear Max", 1, 4},
    {"Start Game With Block", 1, 64},
    {"Reset Game Camera", 1, 0},
    {"Debris", 1, 36},
    {"Show/Hide Marra's Zept", 1, 16},
    {"Wait for GS variable", 1, 68},
    {"Set GS variable", 1, 68},
    {"Break track loops", 1, 0},
    {"Register Pause Sequence", 1, 16},
    {"Video Texture for Flash", 1, 68},
    {"Set Time Factor", 0, 16},
};
constexpr D kLight[] = {
    {"Enable", 1, 16},
    {"Reset RGB/Int", 0, 32},
    {"Reset Pos", 1, 0},
    {"Reset Focus", 1, 0},
    {"Reset Radius", 1, 0},
    {"Reset Shadow", 1, 0},
    {"Reset Volum.", 1, 0},
    {"Set RGB", 0, 32},
    {"Set Intensity", 0, 16},
    {"Set Radius", 0, 16},
    {"Set Shadow Level", 0, 16},
    {"Set Vol. Level", 0, 16},
    {"Set Position", 0, 44},
    {"Set Focus", 0, 32},
    {"Set Pos. Spline", 0, 8},
    {"[*]Set Focus Spline", 0, 8},
    {"[*]Track Object (Pos)", 0, 4},
    {"[*]Track Object (Focus)", 0, 4},
    {"[*]Track Char. (Pos)", 0, 4},
    {"[*]Track Char. (Focus)", 0, 4},
    {"Flicker", 0, 64},
    {"Rotate", 0, 32},
    {"Set Bounce RGB", 0, 32},
    {"Set Bounce Intensity", 0, 16},
};

struct Category {
    const char* name;
    const D* kinds;
    int count;
};
template <int N>
constexpr Category Of(const char* name, const D (&kinds)[N]) {
    return {name, kinds, N};
}
constexpr Category kCategories[kZWSequenceCategories] = {
    Of("None", kNone),       Of("Camera", kCamera),     Of("Character", kCharacter), Of("Content", kContent),
    Of("Door/Wall", kDoor),  Of("Effect", kEffect),     Of("Particle", kParticle),   Of("Sound", kSound),
    Of("Water", kWater),     Of("Script", kScript),     Of("Game", kGame),           Of("Light", kLight),
};
static_assert(sizeof kCamera / sizeof *kCamera == 17 && sizeof kCharacter / sizeof *kCharacter == 21 &&
              sizeof kContent / sizeof *kContent == 14 && sizeof kDoor / sizeof *kDoor == 6 &&
              sizeof kScript / sizeof *kScript == 12 && sizeof kGame / sizeof *kGame == 44 &&
              sizeof kLight / sizeof *kLight == 24);

}  // namespace

const char* ZWSequenceCategoryName(int category) {
    return category >= 0 && category < kZWSequenceCategories ? kCategories[category].name : "";
}

int ZWSequenceKindCount(int category) {
    return category >= 0 && category < kZWSequenceCategories ? kCategories[category].count : 0;
}

const SequenceKeyDescriptor* ZWSequenceKindDescriptor(int category, int kind) {
    return kind >= 0 && kind < ZWSequenceKindCount(category) ? &kCategories[category].kinds[kind] : nullptr;
}

uint32_t ZWSequenceKeySize(int type, int kind, bool* valid) {
    const SequenceKeyDescriptor* d = ZWSequenceKindDescriptor(type, kind);
    if (valid) *valid = d != nullptr;
    return d ? d->payloadSize : 0;
}
