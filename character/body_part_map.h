#pragma once
// A character's limb bones by role, for one skeleton: the controller keeps one for its ragdoll
// skeleton and one for its animation skeleton; the behaviour utilities fill both at the ragdoll's
// set-up and the behaviour nodes read them. Every entry is a bone index of that skeleton, -1 where
// the skeleton has no such bone.
#include <cstdint>
#include <vector>

struct BodyPartMap {
    std::vector<int16_t> clavicles;       // left, right
    std::vector<int16_t> upperArms;       // left, right
    std::vector<int16_t> forearms;        // left, right
    std::vector<int16_t> hands;           // left, right
    std::vector<int16_t> thighs;          // left, right
    std::vector<int16_t> calves;          // left, right
    std::vector<int16_t> feet;            // left, right
    std::vector<int16_t> spine;           // lowest first
    int16_t pelvis = -1;
    int16_t neck = -1;
    int16_t head = -1;
    int16_t pelvisAgain = -1;             // the pelvis once more, once built
    int16_t headAgain = -1;               // the head once more, once built
    int16_t rightUpperArm = -1;           // upperArms right once more, once built
    std::vector<int16_t> foreTwists;      // left, right
    std::vector<int16_t> upperArmTwists;  // left, right
};
