#pragma once
// Shader fragments: one piece of shading for both stages, loaded from a binary fragment file into the fixed
// fragment table under a stable 1-based id.
//
// Fragment file (little-endian; a string is a 32-bit byte count n and n bytes, no terminator):
//   description string, vertex stage section, pixel stage section; bytes after the pixel stage are ignored.
//   Stage section: entry count n (0..32); n entries of six strings (local name, interface name, type, array size,
//   suffix, semantic), the argument flag and the kind (32-bit each); the function name; the source text.
#include <cstdint>

#include "app/core/byte_io.h"

// Kinds of a fragment entry.
enum KLShaderEntryKind : int32_t {
    kEntryConstantLocal = 0,  // global constant copied into a local
    kEntryConstant = 1,       // global constant used under its interface name
    kEntryInput = 2,
    kEntryOutput = 3,
    kEntryPassThrough = 4,    // input and output of the same interface name
    kEntryComputed = 5,       // local initialised from another value
    kEntryLocal = 6,          // local without initialiser
};

// The empty text of a record string that was never read (not freed).
inline constexpr char kNoFragmentText[1] = {0};

// One declaration. The strings belong to the fragment record (never null once parsed); copies made while a
// shader is generated point at the same text.
struct KLShaderFragmentEntry {
    const char* localName = kNoFragmentText;
    const char* interfaceName = kNoFragmentText;
    const char* type = kNoFragmentText;
    const char* arraySize = kNoFragmentText;
    const char* suffix = kNoFragmentText;
    const char* semantic = kNoFragmentText;
    int32_t argument = 0;
    int32_t kind = 0;
    // Merge fields, used only while a shader is generated.
    int32_t declaredElsewhere = 0;
    int32_t sharedInput = -1;
};

struct KLShaderFragmentStage {
    static constexpr int32_t kMaxEntries = 32;

    const char* functionName = kNoFragmentText;
    const char* sourceText = kNoFragmentText;
    int32_t entryCount = 0;
    KLShaderFragmentEntry entries[kMaxEntries];

    // Reads a stage section; false when the section runs past the data, has more than 32 entries or holds what a
    // stage may not (see KLShaderFragment::Parse); the stage is then left partly filled and must be freed.
    bool Parse(ByteReader& cursor);
    void Write(ByteWriter& out) const;
    void Free();
};

struct KLShaderFragment {
    static constexpr int32_t kNameSize = 64;

    uint32_t key = 0;  // HashFileName of the name given to LoadFragment
    uint32_t checksum = 0;
    const char* description = kNoFragmentText;
    char name[kNameSize] = {};
    KLShaderFragmentStage vertex;
    KLShaderFragmentStage pixel;
    uint32_t reserved = 0;
    int32_t changed = 0;

    KLShaderFragment() = default;
    ~KLShaderFragment() { Free(); }
    KLShaderFragment(const KLShaderFragment&) = delete;
    KLShaderFragment& operator=(const KLShaderFragment&) = delete;

    // Fills the record from a file image: name (truncated to 63 characters), key, the three sections and the
    // checksum of the bytes read; changed = the checksum differs from the one held before. Returns false for a
    // damaged image (a count or length past the data, more than 32 entries, or a string that holds what it may
    // not: names, types and the function name are identifiers, an array size is digits or a define's name, a
    // semantic is a known one with an optional index or register(xN), an entry's argument flag is 0 or 1 and its
    // kind one of the seven, other texts are printable ASCII without zero bytes); the record is then emptied.
    bool Parse(const char* fileName, ByteReader& cursor, uint32_t fileKey);
    // The file image of the record (for the fragment compiler and tests).
    void Write(ByteWriter& out) const;
    // Moves the parsed contents of other into this record; other is left empty.
    void TakeFrom(KLShaderFragment& other);
    void Free();

    const KLShaderFragmentStage& Stage(int32_t pixelStage) const { return pixelStage ? pixel : vertex; }
};

// Reads one counted string into a new zero-terminated block; null when it runs past the data or holds a zero byte.
char* ReadCountedString(ByteReader& cursor);
// Replaces a record string with a copy of text (for writers that build records in memory).
void SetFragmentString(const char*& field, const char* text);
// rotate-left(sum, 5) xor each 32-bit little-endian word of the first size bytes; a final partial word takes the
// bytes that follow it up to available and zeros above.
uint32_t FragmentChecksum(const uint8_t* bytes, size_t size, size_t available);
