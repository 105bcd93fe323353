#include "platform/gfx/hlsl_front_end.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <set>
#include <tuple>

#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include "app/core/sync.h"

namespace {

// glslang keeps process-wide tables; one compile at a time keeps them consistent across worker threads.
CriticalSection g_compileLock;
std::once_flag g_init;

struct TypeInfo {
    uint32_t set = 0, cls = 0, type = 0, rows = 1, cols = 1, regsPerElement = 1, members = 0, bytes = 0;
};

uint32_t Elements(const glslang::TType& t) {
    return t.isArray() ? uint32_t(std::max(1, t.getCumulativeArraySize())) : 1u;
}

// Register set, class and register count of one element, as the shader-model-3 register file holds it.
bool MapType(const glslang::TType& t, TypeInfo& ti, std::string& why) {
    using namespace glslang;
    TBasicType b = t.getBasicType();
    if (b == EbtSampler) {
        const TSampler& s = t.getSampler();
        ti.set = kGfxRegSetSampler;
        ti.cls = kGfxClassObject;
        ti.type = s.dim == Esd1D ? kGfxTypeSampler1D : s.dim == Esd3D ? kGfxTypeSampler3D
                  : s.dim == EsdCube ? kGfxTypeSamplerCube : kGfxTypeSampler2D;
        ti.bytes = 4;
        return true;
    }
    if (b == EbtStruct) {
        const TTypeList* members = t.getStruct();
        ti.set = kGfxRegSetFloat4;
        ti.cls = kGfxClassStruct;
        ti.type = kGfxTypeVoid;
        ti.members = uint32_t(members->size());
        ti.regsPerElement = 0;
        ti.bytes = 0;
        for (const TTypeLoc& m : *members) {
            TypeInfo mi;
            if (!MapType(*m.type, mi, why)) return false;
            if (mi.set == kGfxRegSetSampler) { why = "a sampler inside a structure"; return false; }
            ti.regsPerElement += mi.regsPerElement * Elements(*m.type);
            ti.bytes += mi.bytes * Elements(*m.type);
        }
        return true;
    }
    switch (b) {
    case EbtFloat: case EbtFloat16: case EbtDouble: ti.type = kGfxTypeFloat; ti.set = kGfxRegSetFloat4; break;
    case EbtInt: case EbtUint: ti.type = kGfxTypeInt; ti.set = kGfxRegSetInt4; break;
    case EbtBool: ti.type = kGfxTypeBool; ti.set = kGfxRegSetBool; break;
    default: why = "type " + std::string(t.getCompleteString().c_str()); return false;
    }
    if (t.isMatrix()) {
        // glslang holds HLSL floatRxC with R as its column count; HLSL row_major arrives as column-major layout.
        bool rowMajor = t.getQualifier().layoutMatrix == ElmColumnMajor;
        ti.rows = uint32_t(t.getMatrixCols());
        ti.cols = uint32_t(t.getMatrixRows());
        ti.cls = rowMajor ? kGfxClassMatrixRows : kGfxClassMatrixColumns;
        ti.regsPerElement = rowMajor ? ti.rows : ti.cols;
    } else if (t.isVector()) {
        ti.cols = uint32_t(t.getVectorSize());
        ti.cls = kGfxClassVector;
    } else {
        ti.cls = kGfxClassScalar;
    }
    ti.bytes = ti.rows * ti.cols * 4;
    return true;
}

struct Found {
    std::string name;
    const glslang::TType* type;
    glslang::TSourceLoc loc;
};

std::string BaseName(const std::string& reflected) {
    size_t cut = reflected.find_first_of(".[");
    return cut == std::string::npos ? reflected : reflected.substr(0, cut);
}

int Compile(const std::string& source, const std::vector<std::pair<std::string, std::string>>& macros, const char* entry,
            bool vertex, GfxHlslOutput* out) {
    using namespace glslang;
    EShLanguage stage = vertex ? EShLangVertex : EShLangFragment;
    std::string preamble;
    for (const auto& m : macros) preamble += "#define " + m.first + " " + m.second + "\n";
    TShader shader(stage);
    const char* text = source.c_str();
    int textLength = int(source.size());
    shader.setStringsWithLengths(&text, &textLength, 1);
    if (!preamble.empty()) shader.setPreamble(preamble.c_str());
    shader.setEntryPoint(entry);
    shader.setEnvInput(EShSourceHlsl, stage, EShClientOpenGL, 100);
    shader.setEnvClient(EShClientOpenGL, EShTargetOpenGL_450);
    shader.setEnvTarget(EShTargetSpv, EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    const EShMessages messages = EShMessages(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgHlslOffsets);
    bool parsed = shader.parse(GetDefaultResources(), 100, false, messages);
    out->log = shader.getInfoLog();
    if (!parsed) return 0;
    TProgram program;
    program.addShader(&shader);
    bool linked = program.link(messages);
    std::string linkLog = program.getInfoLog();
    out->log += linkLog;
    if (!linked) return 0;
    if (linkLog.find("Entry point not found") != std::string::npos) {
        out->log += "ERROR: entry point '" + std::string(entry) + "' not found\n";
        return 0;
    }
    out->droppedRegisterBinding = out->log.find("unrecognized register type") != std::string::npos;

    // Declared uniforms from the linker objects: the globals block's members, then the samplers.
    const TIntermediate* im = program.getIntermediate(stage);
    TIntermAggregate* root = im && im->getTreeRoot() ? im->getTreeRoot()->getAsAggregate() : nullptr;
    std::vector<Found> found;
    if (root) {
        for (TIntermNode* node : root->getSequence()) {
            TIntermAggregate* objects = node->getAsAggregate();
            if (!objects || objects->getOp() != EOpLinkerObjects) continue;
            for (TIntermNode* o : objects->getSequence()) {
                TIntermSymbol* s = o->getAsSymbolNode();
                if (!s || s->getQualifier().storage != EvqUniform) continue;
                const TType& t = s->getType();
                if (t.getBasicType() == EbtBlock) {
                    for (const TTypeLoc& m : *t.getStruct()) found.push_back({m.type->getFieldName().c_str(), m.type, m.loc});
                } else if (t.getBasicType() == EbtSampler) {
                    found.push_back({s->getName().c_str(), &t, s->getLoc()});
                }
            }
        }
    }
    // Block members carry their source position; samplers do not (line 0) and keep their linker order, which is
    // their declaration order.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        auto key = [](const Found& f) { return std::make_tuple(f.loc.line == 0, f.loc.line, f.loc.column); };
        return key(a) < key(b);
    });

    program.buildReflection(EShReflectionDefault);
    std::set<std::string> live;
    for (int k = 0; k < program.getNumUniformVariables(); ++k) live.insert(BaseName(program.getUniform(k).name));

    for (const Found& f : found) {
        if (!live.count(f.name)) continue;
        TypeInfo ti;
        std::string why;
        if (!MapType(*f.type, ti, why)) {
            out->log += "ERROR: '" + f.name + "' cannot be a shader constant: " + why + "\n";
            return 0;
        }
        GfxHlslConstant c;
        uint32_t elements = Elements(*f.type);
        c.desc.name = f.name;
        c.line = f.loc.line;
        c.desc.registerSet = ti.set;
        c.desc.registerCount = ti.regsPerElement * elements;
        c.desc.constantClass = ti.cls;
        c.desc.type = ti.type;
        c.desc.rows = ti.rows;
        c.desc.columns = ti.cols;
        c.desc.elements = elements;
        c.desc.structMembers = ti.members;
        c.desc.bytes = ti.bytes * elements;
        const TQualifier& q = f.type->getQualifier();
        // register(cN) arrives as a byte offset in the globals block, register(sN) and register(bN) as bindings.
        if (ti.set == kGfxRegSetFloat4 && q.hasOffset()) c.explicitRegister = q.layoutOffset / 16;
        else if ((ti.set == kGfxRegSetSampler || ti.set == kGfxRegSetBool) && q.hasBinding()) c.explicitRegister = int32_t(q.layoutBinding);
        out->constants.push_back(c);
    }

    spv::SpvBuildLogger logger;
    SpvOptions options;
    options.validate = false;
    GlslangToSpv(*im, out->spirv, &logger, &options);
    std::string spvLog = logger.getAllMessages();
    if (out->spirv.empty() || spvLog.find("error") != std::string::npos) {
        out->log += "ERROR: SPIR-V generation failed\n" + spvLog;
        return 0;
    }
    return 1;
}

} // namespace

int GfxHlslCompile(const std::string& source, const std::vector<std::pair<std::string, std::string>>& macros,
                   const char* entry, bool vertex, GfxHlslOutput* out) {
    out->constants.clear();
    out->spirv.clear();
    out->log.clear();
    out->droppedRegisterBinding = false;
    ScopedLock lock(g_compileLock);
    try {
        std::call_once(g_init, [] { glslang::InitializeProcess(); });
        return Compile(source, macros, entry, vertex, out);
    } catch (const std::bad_alloc&) {
        out->log += "ERROR: out of memory while compiling\n";
    } catch (...) {
        out->log += "ERROR: the HLSL compiler failed\n";
    }
    return 0;
}
