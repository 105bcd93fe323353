#pragma once
// The HLSL source generator: writes the vertex and then the pixel source of one shader from an ordered list of
// fragments and a list of defines. The declarations of all fragments are merged into one list; the generator
// declares the constants, the input and output structures (choosing interpolators where a fragment gives no
// semantic) and a main that loads inputs into locals, calls each fragment's function and stores the outputs.
// One generator per compilation, on the compiling thread.
#include <cstdint>

#include "render/shader/shader_text.h"
#include "render/shader/fragments.h"

constexpr int32_t kInterpolatorNameCount = 16;  // COLOR0, COLOR1, TEXCOORD0..13
// Name of interpolator n, null outside 0..15.
const char* InterpolatorName(int32_t n);
// Number of an interpolator name, -1 when the text is none.
int32_t InterpolatorNumber(const char* semantic);
// Takes n interpolators from mask and returns the first: n = 1 prefers 0, then 1; n = 2 prefers 0 and 1
// together; otherwise the first free run of n inside first..last. n = 0 returns the first free one without taking
// it. 0, with nothing taken, when nothing fits.
int32_t AllocateInterpolators(uint32_t& mask, int32_t n, int32_t first = 0, int32_t last = 9);

class KLShaderSourceGenerator {
public:
    static constexpr int32_t kMaxEntries = 128;
    static constexpr int32_t kMaxDefines = 32;
    static constexpr int32_t kMaxFragments = 32;
    static constexpr int32_t kDefineNameSize = 64;
    static constexpr uint32_t kPixelInputSize = 16384;

    KLShaderSourceGenerator();

    // 1, or 0 when the list is full (the define or fragment is ignored); a null fragment is ignored.
    int AddDefine(const char* name, int32_t value);
    int AddFragment(const KLShaderFragment* fragment);

    // The vertex pass must run first: the pixel input structure is the text it collects.
    const char* GenerateVertex(const char* includeText);
    const char* GeneratePixel(const char* includeText);

    // 1 with the value when name is one of the defines, else 0 (value 0).
    int FindDefineValue(const char* name, int32_t* value) const;

    const char* Source() const { return m_source.text; }
    uint32_t SourceLength() const { return m_source.used; }
    int32_t MergedCount() const { return m_mergedCount; }
    const KLShaderFragmentEntry& Merged(int32_t i) const { return m_merged[i]; }
    uint32_t InterpolatorMask() const { return m_interpolatorMask; }

private:
    // The source of one stage (0 vertex, 1 pixel).
    const char* Generate(int32_t stage, const char* includeText);
    void MergeEntries();
    void MergeStage(const KLShaderFragment& fragment);
    void MergeEntry(const KLShaderFragmentEntry& entry);
    void WriteHeader();
    void WriteInclude();
    void WriteConstants();
    void WriteSourceCode();
    void WriteVertexInput();
    void WritePixelInput();
    void WriteOutputStruct();
    void WriteLocals();
    void WriteFunctionCalls();
    void WriteOutputs();
    void MarkInterpolators(int32_t first, int32_t count);
    // Appends to the pixel-input text when the piece fits its 16384 bytes.
    void AppendPixelInput(const char* format, ...) __attribute__((format(printf, 2, 3)));

    struct Define {
        char name[kDefineNameSize];
        int32_t value;
    };

    int32_t m_stage = 0;  // 0 vertex, 1 pixel
    const char* m_include = "";
    KLShaderFragmentEntry m_merged[kMaxEntries];
    int32_t m_mergedCount = 0;
    Define m_defines[kMaxDefines] = {};
    int32_t m_defineCount = 0;
    uint32_t m_interpolatorMask = 0;
    int32_t m_firstInterpolator = 0;
    int32_t m_lastInterpolator = 9;
    const KLShaderFragment* m_fragments[kMaxFragments] = {};
    int32_t m_fragmentCount = 0;
    ShaderTextBuffer m_source;
    ShaderTextBuffer m_pixelInput;  // used up to kPixelInputSize
};
