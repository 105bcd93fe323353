#include "render/shader/hlsl_generator.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kInterpolatorNames[kInterpolatorNameCount] = {
    "COLOR0",    "COLOR1",    "TEXCOORD0", "TEXCOORD1",  "TEXCOORD2",  "TEXCOORD3",  "TEXCOORD4",  "TEXCOORD5",
    "TEXCOORD6", "TEXCOORD7", "TEXCOORD8", "TEXCOORD9", "TEXCOORD10", "TEXCOORD11", "TEXCOORD12", "TEXCOORD13",
};

bool Empty(const char* s) { return !s || !*s; }
bool Same(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }
bool IsConstant(int32_t kind) { return kind == kEntryConstantLocal || kind == kEntryConstant; }
bool IsInput(int32_t kind) { return kind == kEntryInput || kind == kEntryPassThrough; }
bool IsOutput(int32_t kind) { return kind == kEntryOutput || kind == kEntryPassThrough; }
bool Taken(uint32_t mask, int32_t n) { return n >= 0 && n < 32 && (mask >> n & 1u) != 0; }

}  // namespace

const char* InterpolatorName(int32_t n) { return n >= 0 && n < kInterpolatorNameCount ? kInterpolatorNames[n] : nullptr; }

int32_t InterpolatorNumber(const char* semantic) {
    if (Empty(semantic)) return -1;
    for (int32_t i = 0; i < kInterpolatorNameCount; ++i)
        if (std::strcmp(semantic, kInterpolatorNames[i]) == 0) return i;
    return -1;
}

int32_t AllocateInterpolators(uint32_t& mask, int32_t n, int32_t first, int32_t last) {
    if (first < 0) first = 0;
    if (last >= kInterpolatorNameCount) last = kInterpolatorNameCount - 1;
    if (n == 0) {
        for (int32_t i = first; i <= last; ++i)
            if (!Taken(mask, i)) return i;
        return 0;
    }
    if (n == 1) {
        for (int32_t i : {0, 1})
            if (!Taken(mask, i)) {
                mask |= 1u << i;
                return i;
            }
    }
    if (n == 2 && !Taken(mask, 0) && !Taken(mask, 1)) {
        mask |= 3u;
        return 0;
    }
    if (n < 0) return 0;
    for (int32_t start = first; start + n - 1 <= last; ++start) {
        bool free = true;
        for (int32_t i = start; i < start + n && free; ++i) free = !Taken(mask, i);
        if (!free) continue;
        for (int32_t i = start; i < start + n; ++i) mask |= 1u << i;
        return start;
    }
    return 0;
}

KLShaderSourceGenerator::KLShaderSourceGenerator() {}

int KLShaderSourceGenerator::AddDefine(const char* name, int32_t value) {
    if (m_defineCount >= kMaxDefines || !name) return 0;
    Define& d = m_defines[m_defineCount++];
    std::memset(d.name, 0, sizeof d.name);
    std::strncpy(d.name, name, kDefineNameSize - 1);
    d.value = value;
    return 1;
}

int KLShaderSourceGenerator::AddFragment(const KLShaderFragment* fragment) {
    if (!fragment || m_fragmentCount >= kMaxFragments) return 0;
    m_fragments[m_fragmentCount++] = fragment;
    return 1;
}

int KLShaderSourceGenerator::FindDefineValue(const char* name, int32_t* value) const {
    if (value) *value = 0;
    if (Empty(name)) return 0;
    for (int32_t i = 0; i < m_defineCount; ++i)
        if (std::strcmp(m_defines[i].name, name) == 0) {
            if (value) *value = m_defines[i].value;
            return 1;
        }
    return 0;
}

const char* KLShaderSourceGenerator::GenerateVertex(const char* includeText) { return Generate(0, includeText); }

const char* KLShaderSourceGenerator::GeneratePixel(const char* includeText) { return Generate(1, includeText); }

const char* KLShaderSourceGenerator::Generate(int32_t stage, const char* includeText) {
    m_stage = stage;
    m_include = includeText ? includeText : "";
    m_interpolatorMask = 0;
    m_firstInterpolator = 0;
    m_lastInterpolator = 9;
    m_source.used = 0;
    m_source.text[0] = 0;
    if (m_stage == 0) {
        m_pixelInput.used = 0;
        m_pixelInput.text[0] = 0;
    }
    MergeEntries();
    WriteHeader();
    WriteInclude();
    WriteConstants();
    WriteSourceCode();
    if (m_stage == 0) WriteVertexInput(); else WritePixelInput();
    WriteOutputStruct();
    AppendTextFormat(m_source, "%s", m_stage == 0 ? "VS_OUTPUT main( VS_INPUT vIn )\n{\n" : "PS_OUTPUT main( PS_INPUT vIn )\n{\n");
    WriteLocals();
    WriteFunctionCalls();
    WriteOutputs();
    AppendTextFormat(m_source, "%s", m_stage == 0 ? "\treturn vOut;\n" : "\treturn pOut;\n");
    AppendTextFormat(m_source, "}\n");
    return m_source.text;
}

void KLShaderSourceGenerator::MergeEntries() {
    m_mergedCount = 0;
    for (int32_t f = 0; f < m_fragmentCount; ++f) MergeStage(*m_fragments[f]);
}

void KLShaderSourceGenerator::MergeStage(const KLShaderFragment& fragment) {
    const KLShaderFragmentStage& stage = fragment.Stage(m_stage);
    for (int32_t i = 0; i < stage.entryCount && i < KLShaderFragmentStage::kMaxEntries; ++i) MergeEntry(stage.entries[i]);
}

void KLShaderSourceGenerator::MergeEntry(const KLShaderFragmentEntry& entry) {
    if (m_mergedCount >= kMaxEntries) return;
    if (IsConstant(entry.kind) && !Empty(entry.arraySize)) {
        int32_t value = 0;
        if (FindDefineValue(entry.arraySize, &value) && value == 0) return;
    }
    int32_t x = -1;
    for (int32_t i = 0; i < m_mergedCount; ++i) {
        if (!Same(m_merged[i].localName, entry.localName)) continue;
        if (m_merged[i].kind == entry.kind) return;
        if (x < 0) x = i;
    }
    KLShaderFragmentEntry added = entry;
    added.declaredElsewhere = 0;
    added.sharedInput = -1;
    if (x >= 0) {
        KLShaderFragmentEntry& old = m_merged[x];
        switch (entry.kind) {
        case kEntryInput:
            if (old.kind == kEntryPassThrough) return;
            old = added;
            return;
        case kEntryPassThrough:
        case kEntryConstantLocal:
            old = added;
            return;
        case kEntryOutput:
            added.declaredElsewhere = 1;
            break;
        case kEntryConstant:
        case kEntryComputed:
        case kEntryLocal:
            if (old.kind != kEntryOutput) return;
            old.declaredElsewhere = 1;
            break;
        default:
            return;
        }
    }
    for (int32_t y = 0; y < m_mergedCount; ++y) {
        const KLShaderFragmentEntry& other = m_merged[y];
        if (!Same(other.interfaceName, added.interfaceName)) continue;
        if (other.kind == kEntryPassThrough || (other.kind == kEntryInput && IsInput(added.kind))) {
            added.sharedInput = y;
            break;
        }
    }
    m_merged[m_mergedCount++] = added;
}

void KLShaderSourceGenerator::WriteHeader() {
    AppendTextFormat(m_source, "//#define DEOPTIMIZE\n");
    AppendTextFormat(m_source, "#define _UFX %s\n", "0");
    AppendTextFormat(m_source, "#define _X360 0\n");
    AppendTextFormat(m_source, "#define _PS3 0\n");
    AppendTextFormat(m_source, "//static variable/defines\n");
    for (int32_t i = 0; i < m_defineCount; ++i)
        AppendTextFormat(m_source, "#define %s %d\n", m_defines[i].name, m_defines[i].value);
}

void KLShaderSourceGenerator::WriteInclude() {
    AppendTextFormat(m_source, "%s", m_stage == 0 ? "\n//vertex_fragment_h.fx include file\n" : "\n//pixel_fragment_h.fx include file\n");
    AppendTextFormat(m_source, "%s", m_include);
}

void KLShaderSourceGenerator::WriteConstants() {
    AppendTextFormat(m_source, "\n//shader constants\n");
    for (int32_t i = 0; i < m_mergedCount; ++i) {
        const KLShaderFragmentEntry& e = m_merged[i];
        if (!IsConstant(e.kind)) continue;
        bool earlier = false;
        for (int32_t j = 0; j < i && !earlier; ++j) earlier = Same(m_merged[j].interfaceName, e.interfaceName);
        if (earlier) continue;
        const bool array = !Empty(e.arraySize), semantic = !Empty(e.semantic);
        if (array && semantic)
            AppendTextFormat(m_source, "%s %s[ %s ] : %s;\n", e.type, e.interfaceName, e.arraySize, e.semantic);
        else if (semantic)
            AppendTextFormat(m_source, "%s %s : %s;\n", e.type, e.interfaceName, e.semantic);
        else if (array)
            AppendTextFormat(m_source, "%s %s[ %s ];\n", e.type, e.interfaceName, e.arraySize);
        else
            AppendTextFormat(m_source, "%s %s;\n", e.type, e.interfaceName);
    }
}

void KLShaderSourceGenerator::WriteSourceCode() {
    for (int32_t f = 0; f < m_fragmentCount; ++f) {
        bool earlier = false;
        for (int32_t g = 0; g < f && !earlier; ++g) earlier = m_fragments[g] == m_fragments[f];
        if (earlier) continue;
        AppendTextFormat(m_source, "\n//[SOURCECODE:%s]\n", m_fragments[f]->name);
        AppendTextFormat(m_source, "%s\n", m_fragments[f]->Stage(m_stage).sourceText);
    }
}

void KLShaderSourceGenerator::WriteVertexInput() {
    AppendTextFormat(m_source, "struct VS_INPUT\n{\n");
    for (int32_t i = 0; i < m_mergedCount; ++i) {
        const KLShaderFragmentEntry& e = m_merged[i];
        if (!IsInput(e.kind) || e.sharedInput != -1) continue;
        if (!Empty(e.arraySize))
            AppendTextFormat(m_source, "\t%s %s[ %s ] : %s;\n", e.type, e.interfaceName, e.arraySize, e.semantic);
        else
            AppendTextFormat(m_source, "\t%s %s%s : %s;\n", e.type, e.interfaceName, e.suffix, e.semantic);
    }
    AppendTextFormat(m_source, "};\n");
}

void KLShaderSourceGenerator::WritePixelInput() {
    AppendTextFormat(m_source, "%s", m_pixelInput.text);
    for (int32_t i = 0; i < m_mergedCount; ++i) {
        const KLShaderFragmentEntry& e = m_merged[i];
        if (Same(e.semantic, "VPOS") || Same(e.semantic, "SPRITETEXCOORD"))
            AppendTextFormat(m_source, "\t%s %s%s : %s;\n", e.type, e.interfaceName, e.suffix, "VPOS");
    }
    AppendTextFormat(m_source, "};\n");
}

void KLShaderSourceGenerator::MarkInterpolators(int32_t first, int32_t count) {
    for (int32_t i = first; i < first + count && i < kInterpolatorNameCount; ++i)
        if (i >= 0) m_interpolatorMask |= 1u << i;
}

void KLShaderSourceGenerator::AppendPixelInput(const char* format, ...) {
    char piece[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n < 0 || size_t(n) >= sizeof piece || m_pixelInput.used + uint32_t(n) + 1 > kPixelInputSize) return;
    AppendTextFormat(m_pixelInput, "%s", piece);
}

void KLShaderSourceGenerator::WriteOutputStruct() {
    if (m_stage == 1) {
        AppendTextFormat(m_source, "struct PS_OUTPUT\n{");
        for (int32_t i = 0; i < m_mergedCount; ++i) {
            const KLShaderFragmentEntry& e = m_merged[i];
            if (IsOutput(e.kind)) AppendTextFormat(m_source, "\t%s %s%s : %s;\n", e.type, e.interfaceName, e.suffix, e.semantic);
        }
        AppendTextFormat(m_source, "};\n");
        return;
    }
    AppendTextFormat(m_source, "struct VS_OUTPUT\n{\n");
    AppendPixelInput("struct PS_INPUT\n{\n");
    for (int32_t i = 0; i < m_mergedCount; ++i) {
        const KLShaderFragmentEntry& e = m_merged[i];
        if (!IsOutput(e.kind)) continue;
        const bool array = !Empty(e.arraySize);
        if (!Empty(e.semantic)) {
            const bool toPixel = !Same(e.semantic, "POSITION") && !Same(e.semantic, "PSIZE");
            if (array) {
                AppendTextFormat(m_source, "\t%s %s[ %s ] : %s;\n", e.type, e.interfaceName, e.arraySize, e.semantic);
                if (toPixel) AppendPixelInput("\t%s %s[ %s ] : %s;\n", e.type, e.interfaceName, e.arraySize, e.semantic);
            } else {
                AppendTextFormat(m_source, "\t%s %s : %s;\n", e.type, e.interfaceName, e.semantic);
                if (toPixel) AppendPixelInput("\t%s %s : %s;\n", e.type, e.interfaceName, e.semantic);
            }
            const int32_t number = InterpolatorNumber(e.semantic);
            if (number >= 0) MarkInterpolators(number, array ? std::atoi(e.arraySize) : 1);
        } else if (array) {
            int32_t n = 0;
            FindDefineValue(e.arraySize, &n);
            const char* name = InterpolatorName(AllocateInterpolators(m_interpolatorMask, n, m_firstInterpolator, m_lastInterpolator));
            if (!name) name = kInterpolatorNames[0];
            AppendTextFormat(m_source, "\t%s %s[ %s ] : %s;\n", e.type, e.interfaceName, e.arraySize, name);
            AppendPixelInput("\t%s %s[ %s ] : %s;\n", e.type, e.interfaceName, e.arraySize, name);
        } else {
            int32_t chosen = -1;
            if (!Taken(m_interpolatorMask, 0)) chosen = 0;
            else if (!Taken(m_interpolatorMask, 1)) chosen = 1;
            else
                for (int32_t k = 2; k <= m_lastInterpolator && chosen < 0; ++k)
                    if (!Taken(m_interpolatorMask, k)) chosen = k;
            if (chosen >= 0) m_interpolatorMask |= 1u << chosen; else chosen = 0;
            const char* name = InterpolatorName(chosen);
            if (!name) name = kInterpolatorNames[0];
            AppendTextFormat(m_source, "\t%s %s : %s;\n", e.type, e.interfaceName, name);
            AppendPixelInput("\t%s %s : %s;\n", e.type, e.interfaceName, name);
        }
    }
    AppendTextFormat(m_source, "};\n");
}

void KLShaderSourceGenerator::WriteLocals() {
    AppendTextFormat(m_source, "//locals\n");
    for (int32_t i = 0; i < m_mergedCount; ++i) {
        const KLShaderFragmentEntry& e = m_merged[i];
        const bool array = !Empty(e.arraySize);
        switch (e.kind) {
        case kEntryConstantLocal:
            if (array) AppendTextFormat(m_source, "\t%s %s[ %s ] = %s;\n", e.type, e.localName, e.arraySize, e.interfaceName);
            else AppendTextFormat(m_source, "\t%s %s = %s;\n", e.type, e.localName, e.interfaceName);
            break;
        case kEntryInput:
        case kEntryPassThrough:
            if (e.declaredElsewhere) break;
            if (array) AppendTextFormat(m_source, "\t%s %s[ %s ] = vIn.%s;\n", e.type, e.localName, e.arraySize, e.interfaceName);
            else AppendTextFormat(m_source, "\t%s %s = vIn.%s;\n", e.type, e.localName, e.interfaceName);
            break;
        case kEntryOutput:
            if (e.declaredElsewhere) break;
            if (array) AppendTextFormat(m_source, "\t%s %s[ %s ];\n", e.type, e.localName, e.arraySize);
            else AppendTextFormat(m_source, "\t%s %s;\n", e.type, e.localName);
            break;
        case kEntryComputed:
            if (array) AppendTextFormat(m_source, "\t%s %s = %s[ %s ];\n", e.type, e.localName, e.interfaceName, e.arraySize);
            else AppendTextFormat(m_source, "\t%s %s = %s%s;\n", e.type, e.localName, Empty(e.interfaceName) ? e.type : e.interfaceName, e.suffix);
            break;
        case kEntryLocal:
            if (array) AppendTextFormat(m_source, "\t%s %s[ %s ];\n", e.type, e.localName, e.arraySize);
            else AppendTextFormat(m_source, "\t%s %s%s;\n", e.type, e.localName, e.suffix);
            break;
        default:
            break;
        }
    }
}

void KLShaderSourceGenerator::WriteFunctionCalls() {
    AppendTextFormat(m_source, "//functions\n");
    for (int32_t f = 0; f < m_fragmentCount; ++f) {
        const KLShaderFragmentStage& stage = m_fragments[f]->Stage(m_stage);
        if (Empty(stage.functionName)) continue;
        AppendTextFormat(m_source, "\t%s( ", stage.functionName);
        const int32_t n = stage.entryCount < KLShaderFragmentStage::kMaxEntries ? stage.entryCount : KLShaderFragmentStage::kMaxEntries;
        for (int32_t i = 0; i < n; ++i) {
            if (!stage.entries[i].argument) continue;
            AppendTextFormat(m_source, "%s%s", stage.entries[i].localName, i == n - 1 ? " );\n" : ", ");
        }
    }
}

void KLShaderSourceGenerator::WriteOutputs() {
    AppendTextFormat(m_source, "//outputs\n");
    AppendTextFormat(m_source, "%s", m_stage == 0 ? "\tVS_OUTPUT vOut;\n" : "\tPS_OUTPUT pOut;\n");
    for (int32_t i = 0; i < m_mergedCount; ++i) {
        const KLShaderFragmentEntry& e = m_merged[i];
        if (!IsOutput(e.kind)) continue;
        AppendTextFormat(m_source, m_stage == 0 ? "\tvOut.%s = %s;\n" : "\tpOut.%s = %s;\n", e.interfaceName, e.localName);
    }
}
