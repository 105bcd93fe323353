#pragma once
// The behaviour file ("QBHF", version 1): objects with typed, named fields, written from and read
// into registered classes through their `Describe`. docs/BEHAVIOUR-FILE.md gives the layout byte
// by byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/behaviour/bhv_object.h"

inline constexpr uint32_t kBhvFileHeaderBytes = 32;
inline constexpr uint16_t kBhvFileVersion = 1;
inline constexpr uint32_t kBhvFileMaxBytes = 64u << 20;
inline constexpr uint32_t kBhvFileMaxObjects = 1u << 20;
inline constexpr uint32_t kBhvFileMaxNesting = 16;   // structs inside structs
inline constexpr uint32_t kBhvFileNoObject = 0xffffffffu;
inline constexpr uint32_t kBhvFileObjectEntryBytes = 16;
inline constexpr uint32_t kBhvFileFieldHeaderBytes = 12;

// Writes an object and every object reachable from it through its reference fields. Objects are
// ordered depth-first, each after the objects it refers to (so their Finish runs first), the root
// last; texts are stored once each, in the order first written. Equal objects give equal bytes.
class BhvFileWriter {
public:
    // 1, or 0 with a message: a class not registered, a text holding a zero byte, structs nested
    // deeper than the reader takes, or a file beyond its limits.
    int Write(BhvObject& root, std::vector<uint8_t>& out);
};

// What a file read gives: every object in file order (one reference each) and the root's index.
struct BhvFileContents {
    std::vector<BhvRef<BhvObject>> objects;
    uint32_t rootIndex = 0;
    uint32_t unknownFieldCount = 0;  // fields no declaration asked for (skipped)

    BhvObject* Root() const { return rootIndex < objects.size() ? objects[rootIndex].Get() : nullptr; }
};

// Reads a whole file: makes every object by its exact class name, reads the fields each class
// declares (absent ones keep their defaults), resolves references (cycles allowed) and runs each
// Finish in object order.
class BhvFileReader {
public:
    // 1 with out filled; 0 with a message naming the file and the cause, and out left empty.
    // rootClass, when given, is the exact class the root object must have.
    int Read(const uint8_t* data, size_t size, const char* fileName, BhvFileContents& out,
             const char* rootClass = nullptr);
};

// Drops one reference to each object. Objects that nothing outside the list holds first lose their
// reference fields, so cycles among them are freed too; objects still held elsewhere keep theirs.
void BhvReleaseObjects(std::vector<BhvRef<BhvObject>>& objects);
