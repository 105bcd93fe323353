#pragma once
// The twelve sequence track categories and the key kinds of each: name, instant flag and payload
// size. The tables are part of the map-data format (the loader allocates each key's payload by its
// kind's size) and the one place the sequence player takes payload sizes from.
#include <cstdint>

constexpr int kZWSequenceCategories = 12;
constexpr int kZWMaxKeyKinds = 64;

enum ZWSequenceTrackCategory {
    kTrackNone = 0,
    kTrackCamera = 1,
    kTrackCharacter = 2,
    kTrackContent = 3,
    kTrackDoor = 4,
    kTrackEffect = 5,
    kTrackParticle = 6,
    kTrackSound = 7,
    kTrackWater = 8,
    kTrackScript = 9,
    kTrackGame = 10,
    kTrackLight = 11,
};

struct SequenceKeyDescriptor {
    const char* name;
    uint32_t instant;  // 1: the kind acts at its start instant (editor information)
    uint32_t payloadSize;
};

// The editor's name of a category ("None", "Camera", ... "Light"); "" outside 0..11.
const char* ZWSequenceCategoryName(int category);
// The number of key kinds of a category, 0 outside 0..11.
int ZWSequenceKindCount(int category);
// The descriptor of a kind, null for a category or kind out of range.
const SequenceKeyDescriptor* ZWSequenceKindDescriptor(int category, int kind);
