#pragma once
// The shared record through which the game's behaviour nodes hand a sensed body or point from one
// node to another: the body and its hit data, the grab state, and a short list of keyed values.
// Reference counted; a target may also come from a behaviour file (its fields all from the file,
// except the body and the partner, which only code sets).
//
// Threads: the character's behaviour update on the main thread; no lock.
#include <cstdint>

#include "app/core/maths.h"
#include "platform/behaviour/bhv_object.h"

class PhysRigidBody;

class hkABICustomTarget : public BhvObject {
public:
    BHV_DECLARE_CLASS(hkABICustomTarget)
    static constexpr int32_t kMaxValues = 10;

    hkABICustomTarget() = default;
    void Describe(BhvFieldVisitor& v) override;
    // A value count from a file outside 0..10 is clamped into it, with a message.
    void Finish() override;

    PhysRigidBody* rigidBody = nullptr;  // not held: the sensed body, null for a ray hit or no target
    Vec4 localHitPosition{0, 0, 0, 0};   // in the body's space
    Vec4 localNormal{0, 0, 0, 0};
    Vec4 localChildCentre{0, 0, 0, 0};
    Vec4 bodyPosition{0, 0, 0, 0};       // world: the body's position, or the ray's hit point
    Vec4 bodyOrientation{0, 0, 0, 0};    // world: the body's axis, or the ray's hit normal
    hkABICustomTarget* partner = nullptr;  // the other hand's target; a plain link
    uint8_t holderBone = 255;            // the ragdoll bone a constraint ties to it; 255 none
    int32_t senseStamp = -1;             // the sensing pass that took it; -1: no valid target
    bool held = false;                   // sensing no longer replaces it
    bool consumed = false;               // used: not to be taken again until released
    int32_t propertyKey = -1;            // the body property that matched; -1 none
    int32_t valueCount = 0;              // entries in use, 0..10, in insertion order
    int32_t valueKeys[kMaxValues] = {};
    float floatValues[kMaxValues] = {};
    int32_t intValues[kMaxValues] = {};

    bool IsValid() const { return senseStamp >= 0; }
    // Back to empty; the vectors, the partner, the property key and the values stay.
    void release();
    // The body's current position (axis) with useBody and a body; else the stored copy.
    Vec4 getPosition(bool useBody) const;
    // The unit axis of the body's rotation, negated (with the scalar) when the scalar part is
    // negative, so a rotation and its negation give the same axis; zero for no rotation.
    Vec4 getAxis(bool useBody) const;
    // Appends (key, value) while fewer than 10 are held; the other value of the entry is 0.
    void addFloat(int32_t key, float value);
    void addInt(int32_t key, int32_t value);
    // The first entry with the key: its float value, 0 without one.
    float getFloat(int32_t key) const;
    bool hasKey(int32_t key) const;
    void clearValues() { valueCount = 0; }
    void setHeld(bool flag) { held = flag; }

private:
    int32_t Used() const { return valueCount < 0 ? 0 : valueCount > kMaxValues ? kMaxValues : valueCount; }
};
