// OpenGL backend: translation of compiled blobs to GLSL and the generated mains. SPIRV-Cross to GLSL was chosen
// over GL_ARB_gl_spirv: the register file, the samplers and the inputs and outputs are remapped by name and
// semantic through SPIRV-Cross's reflection, the backend's own main is plain GLSL text around the translated
// entry point, and the GL compiler's messages about generated GLSL are readable. The SPIR-V is parsed through by
// SPIRV-Tools first, so damaged code from a cache file never reaches the translator.
#include "platform/gfx/gl_shader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <spirv-tools/libspirv.h>
#include <spirv_cross/spirv_cross_c.h>

#include "app/core/byte_io.h"
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/shader_compiler.h"

namespace gfx_gl {
namespace {

// The semantic names of shader model 3 and their usage codes.
struct SemanticName {
    const char* name;
    uint32_t usage;
};
const SemanticName kSemantics[] = {
    {"POSITIONT", kGfxUsagePositionT}, {"POSITION", kGfxUsagePosition}, {"BLENDWEIGHT", kGfxUsageBlendWeight},
    {"BLENDINDICES", kGfxUsageBlendIndices}, {"NORMAL", kGfxUsageNormal}, {"PSIZE", kGfxUsagePSize},
    {"TEXCOORD", kGfxUsageTexCoord}, {"TANGENT", kGfxUsageTangent}, {"BINORMAL", kGfxUsageBinormal},
    {"TESSFACTOR", kGfxUsageTessFactor}, {"COLOR", kGfxUsageColor}, {"FOG", kGfxUsageFog},
    {"DEPTH", kGfxUsageDepth}, {"SAMPLE", kGfxUsageSample}, {"VPOS", kSemanticVpos}, {"VFACE", kSemanticVface},
};

bool ParseSemantic(const char* text, uint32_t* usage, uint32_t* index) {
    if (!text) return false;
    std::string s;
    for (const char* p = text; *p; ++p) s += char(std::toupper(uint8_t(*p)));
    if (s.rfind("SV_", 0) == 0) s = s.substr(3);
    size_t digits = s.size();
    while (digits > 0 && std::isdigit(uint8_t(s[digits - 1]))) --digits;
    const std::string name = s.substr(0, digits);
    *index = 0;
    for (size_t k = digits; k < s.size() && k < digits + 3; ++k) *index = *index * 10 + uint32_t(s[k] - '0');
    for (const SemanticName& n : kSemantics)
        if (name == n.name) {
            *usage = n.usage;
            return true;
        }
    if (name == "TARGET") {
        *usage = kGfxUsageColor;
        return true;
    }
    return false;
}

std::string SemanticText(uint32_t usage, uint32_t index) {
    for (const SemanticName& n : kSemantics)
        if (n.usage == usage) return std::string(n.name) + std::to_string(index);
    return "U" + std::to_string(usage) + "_" + std::to_string(index);
}

// GLSL conversions between a value of type and the vec4 that carries it between the stages.
uint32_t Components(const std::string& type) {
    if (type == "float" || type == "int" || type == "uint" || type == "bool") return 1;
    char last = type.empty() ? '4' : type.back();
    return last >= '2' && last <= '4' ? uint32_t(last - '0') : 0;
}

std::string ToVec4(const std::string& value, const std::string& type) {
    uint32_t n = Components(type);
    std::string f = type.rfind("vec", 0) == 0 || type == "float" ? value
                     : (n == 1 ? "float(" + value + ")" : "vec" + std::to_string(n) + "(" + value + ")");
    switch (n) {
    case 1: return "vec4(" + f + ", 0.0, 0.0, 1.0)";
    case 2: return "vec4(" + f + ", 0.0, 1.0)";
    case 3: return "vec4(" + f + ", 1.0)";
    default: return f;
    }
}

std::string FromVec4(const std::string& v, const std::string& type) {
    static const char* kSwizzle[5] = {"", ".x", ".xy", ".xyz", ""};
    uint32_t n = Components(type);
    std::string part = v + kSwizzle[n > 4 ? 4 : n];
    if (type == "float" || type.rfind("vec", 0) == 0) return part;
    return type + "(" + part + ")";
}

// The HLSL front end's code is not legalised: its entry point may leave out input and output variables its
// functions use. Every such variable is added to each entry point's interface (listing unused ones is allowed).
// False when the word stream's instructions do not fit it.
bool CompleteInterfaces(std::vector<uint32_t>& spirv) {
    constexpr uint32_t kOpEntryPoint = 15, kOpVariable = 59, kInput = 1, kOutput = 3;
    std::vector<uint32_t> io;
    for (size_t i = 5; i < spirv.size();) {
        const uint32_t op = spirv[i] & 0xFFFF, count = spirv[i] >> 16;
        if (count == 0 || i + count > spirv.size()) return false;
        if (op == kOpVariable && count >= 4 && (spirv[i + 3] == kInput || spirv[i + 3] == kOutput)) io.push_back(spirv[i + 2]);
        i += count;
    }
    std::vector<uint32_t> out(spirv.begin(), spirv.begin() + std::min<size_t>(5, spirv.size()));
    for (size_t i = 5; i < spirv.size();) {
        const uint32_t op = spirv[i] & 0xFFFF, count = spirv[i] >> 16;
        if (op != kOpEntryPoint || count < 4) {
            out.insert(out.end(), spirv.begin() + long(i), spirv.begin() + long(i + count));
            i += count;
            continue;
        }
        // Execution model, function id, the name (words up to the one with a zero byte), then the interface.
        size_t at = i + 3;
        while (at < i + count && (spirv[at] & 0xFF000000u) && (spirv[at] & 0xFF0000u) && (spirv[at] & 0xFF00u) && (spirv[at] & 0xFFu)) ++at;
        if (at >= i + count) return false;
        std::vector<uint32_t> entry(spirv.begin() + long(i), spirv.begin() + long(i + count));
        for (uint32_t id : io)
            if (std::find(entry.begin() + long(at - i + 1), entry.end(), id) == entry.end()) entry.push_back(id);
        if (entry.size() > 0xFFFF) return false;
        entry[0] = (uint32_t(entry.size()) << 16) | kOpEntryPoint;
        out.insert(out.end(), entry.begin(), entry.end());
        i += count;
    }
    spirv.swap(out);
    return true;
}

class Translator {
public:
    explicit Translator(TranslatedShader* out) : m_out(out) {}
    ~Translator() {
        if (m_context) spvc_context_destroy(m_context);
    }

    bool Fail(const std::string& why) {
        m_out->ok = false;
        m_out->error = why;
        return false;
    }
    bool FailCross(const char* what) {
        return Fail(std::string(what) + ": " + (m_context ? spvc_context_get_last_error_string(m_context) : ""));
    }

    bool Run(const void* blob, uint32_t size) {
        uint32_t total = 0, stage = 0;
        if (!GfxShaderBlobInfo(blob, size, &total, &stage) || total > size) return Fail("not a compiled shader");
        m_out->stage = stage;
        ByteReader r(blob, total);
        uint32_t words[10];
        for (uint32_t& w : words) r.U32(w);
        const uint32_t spirvAt = words[7], spirvBytes = words[8];
        if (r.Failed() || spirvBytes < 20 || (spirvBytes & 3) || spirvAt < kGfxShaderBlobHeaderBytes ||
            uint64_t(spirvAt) + spirvBytes > total)
            return Fail("the shader carries no SPIR-V");
        std::vector<uint32_t> spirv(spirvBytes / 4);
        r.Seek(spirvAt);
        for (uint32_t& w : spirv) r.U32(w);
        if (r.Failed()) return Fail("the shader's SPIR-V is cut short");
        GfxConstantTable* table = nullptr;
        if (GfxGetShaderConstantTable(blob, total, &table) != kGfxOk || !table) return Fail("damaged constant table");
        std::unique_ptr<GfxConstantTable, void (*)(GfxConstantTable*)> hold(table, [](GfxConstantTable* t) { t->Release(); });
        m_table = table;

        if (!CompleteInterfaces(spirv)) return Fail("invalid SPIR-V: instructions run past the end");
        // The module is validated first, with the rules relaxed as for the HLSL front end's code before its
        // legalisation: the translator trusts what it reads.
        spv_context context = spvContextCreate(SPV_ENV_UNIVERSAL_1_0);
        spv_validator_options rules = spvValidatorOptionsCreate();
        spvValidatorOptionsSetBeforeHlslLegalization(rules, true);
        spvValidatorOptionsSetRelaxLogicalPointer(rules, true);
        spvValidatorOptionsSetSkipBlockLayout(rules, true);
        spv_const_binary_t binary = {spirv.data(), spirv.size()};
        spv_diagnostic diagnostic = nullptr;
        const spv_result_t valid = spvValidateWithOptions(context, rules, &binary, &diagnostic);
        std::string why = diagnostic && diagnostic->error ? diagnostic->error : "";
        spvDiagnosticDestroy(diagnostic);
        spvValidatorOptionsDestroy(rules);
        spvContextDestroy(context);
        if (valid != SPV_SUCCESS) return Fail("invalid SPIR-V: " + why);

        if (spvc_context_create(&m_context) != SPVC_SUCCESS) return Fail("the translator cannot start");
        spvc_parsed_ir ir = nullptr;
        if (spvc_context_parse_spirv(m_context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS)
            return FailCross("SPIR-V not understood");
        if (spvc_context_create_compiler(m_context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &m_compiler) !=
            SPVC_SUCCESS)
            return FailCross("no GLSL translator");
        // Only what the entry point uses: the front end leaves its unflattened input structures behind.
        spvc_set active = nullptr;
        spvc_resources resources = nullptr;
        if (spvc_compiler_get_active_interface_variables(m_compiler, &active) != SPVC_SUCCESS ||
            spvc_compiler_create_shader_resources_for_active_variables(m_compiler, &resources, active) != SPVC_SUCCESS)
            return FailCross("no resources");
        spvc_compiler_set_enabled_interface_variables(m_compiler, active);
        if (!Interface(resources) || !Constants(resources) || !Samplers(resources)) return false;

        spvc_compiler_options options = nullptr;
        spvc_compiler_create_compiler_options(m_compiler, &options);
        spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
        spvc_compiler_install_compiler_options(m_compiler, options);
        const char* source = nullptr;
        if (spvc_compiler_compile(m_compiler, &source) != SPVC_SUCCESS || !source) return FailCross("cannot translate");
        if (!Body(source)) return false;
        m_out->ok = true;
        return true;
    }

private:
    const GfxShaderConstantDesc* FindConstant(const char* name) {
        int32_t k = name ? m_table->FindConstant(name) : -1;
        return k < 0 ? nullptr : m_table->GetConstantDesc(uint32_t(k));
    }

    const char* Semantic(spvc_variable_id id) {
        const char* s = spvc_compiler_get_decoration_string(m_compiler, id, SpvDecorationHlslSemanticGOOGLE);
        return s && *s ? s : nullptr;
    }

    // Inputs and outputs: vertex inputs keep their declarations with a location each; the others become plain
    // globals that the generated main fills or reads by semantic.
    bool Interface(spvc_resources resources) {
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
        const bool vertex = m_out->stage == 0;
        for (size_t i = 0; i < count; ++i) {
            uint32_t usage = 0, index = 0;
            if (!ParseSemantic(Semantic(list[i].id), &usage, &index)) {
                if (!Drop(list[i])) return Fail(std::string("input '") + list[i].name + "' has no semantic the backend knows");
                continue;
            }
            if (vertex) {
                VertexInput in;
                in.usage = usage;
                in.index = index;
                in.location = uint32_t(i);
                spvc_type t = spvc_compiler_get_type_handle(m_compiler, list[i].type_id);
                spvc_basetype b = spvc_type_get_basetype(t);
                in.integer = b == SPVC_BASETYPE_INT32 || b == SPVC_BASETYPE_UINT32;
                spvc_compiler_set_decoration(m_compiler, list[i].id, SpvDecorationLocation, in.location);
                m_out->attributes.push_back(in);
            } else {
                std::string name = "qx_in_" + std::to_string(i);
                spvc_compiler_set_name(m_compiler, list[i].id, name.c_str());
                m_out->inputs.push_back({name, "", usage, index});
            }
        }
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
        bool position = false;
        for (size_t i = 0; i < count; ++i) {
            uint32_t usage = 0, index = 0;
            if (!ParseSemantic(Semantic(list[i].id), &usage, &index)) {
                if (!Drop(list[i])) return Fail(std::string("output '") + list[i].name + "' has no semantic the backend knows");
                continue;
            }
            std::string name = "qx_out_" + std::to_string(i);
            spvc_compiler_set_name(m_compiler, list[i].id, name.c_str());
            m_out->outputs.push_back({name, "", usage, index});
            position |= usage == kGfxUsagePosition || usage == kGfxUsagePositionT;
        }
        if (vertex && !position) return Fail("the vertex shader writes no position");
        return true;
    }

    // An empty structure the front end keeps for a stage without inputs or outputs becomes a plain global.
    bool Drop(const spvc_reflected_resource& r) {
        spvc_type t = spvc_compiler_get_type_handle(m_compiler, r.type_id);
        if (spvc_type_get_basetype(t) != SPVC_BASETYPE_STRUCT || spvc_type_get_num_member_types(t) != 0) return false;
        const std::string name = "qx_drop_" + std::to_string(m_dropped++);
        spvc_compiler_set_name(m_compiler, r.id, name.c_str());
        return true;
    }

    // Register copies for one member (recursing into structures), registers counted from *reg.
    void Member(spvc_type parent, unsigned index, uint32_t base, uint32_t set, uint32_t* reg, uint32_t end) {
        spvc_type_id typeId = spvc_type_get_member_type(parent, index);
        spvc_type t = spvc_compiler_get_type_handle(m_compiler, typeId);
        unsigned offset = 0, arrayStride = 0, matrixStride = 16;
        spvc_compiler_type_struct_member_offset(m_compiler, parent, index, &offset);
        uint32_t elements = 1;
        for (unsigned d = 0; d < spvc_type_get_num_array_dimensions(t); ++d)
            elements *= std::max<uint32_t>(1, spvc_type_get_array_dimension(t, d));
        if (spvc_type_get_num_array_dimensions(t)) spvc_compiler_type_struct_member_array_stride(m_compiler, parent, index, &arrayStride);
        const uint32_t at = base + offset;
        if (spvc_type_get_basetype(t) == SPVC_BASETYPE_STRUCT) {
            for (uint32_t e = 0; e < elements; ++e)
                for (unsigned m = 0; m < spvc_type_get_num_member_types(t); ++m)
                    Member(t, m, at + e * arrayStride, set, reg, end);
            return;
        }
        const unsigned columns = spvc_type_get_columns(t), height = spvc_type_get_vector_size(t);
        if (columns > 1) spvc_compiler_type_struct_member_matrix_stride(m_compiler, parent, index, &matrixStride);
        spvc_type_id parentId = spvc_type_get_base_type_id(parent);
        const bool rowMajor = spvc_compiler_has_member_decoration(m_compiler, parentId, index, SpvDecorationRowMajor);
        RegisterCopy c;
        c.set = set;
        c.regs = columns > 1 ? (rowMajor ? height : columns) : 1;
        c.bytes = 4 * (columns > 1 ? (rowMajor ? columns : height) : height);
        c.stride = columns > 1 ? matrixStride : 16;
        if (set == kGfxRegSetBool) c.bytes = 4;
        if (!arrayStride) arrayStride = c.regs * c.stride;
        for (uint32_t e = 0; e < elements && *reg < end; ++e) {
            c.reg = *reg;
            c.offset = at + e * arrayStride;
            uint32_t regs = std::min(c.regs, end - *reg);
            RegisterCopy part = c;
            part.regs = regs;
            if (c.bytes > 0 && c.bytes <= 16) m_out->copies.push_back(part);
            *reg += c.regs;
        }
    }

    bool Constants(spvc_resources resources) {
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
        if (count > 1) return Fail("more than one constant block");
        if (count == 0) return true;
        const bool vertex = m_out->stage == 0;
        spvc_compiler_set_decoration(m_compiler, list[0].id, SpvDecorationBinding, vertex ? kVsConstantsBinding : kPsConstantsBinding);
        spvc_compiler_set_name(m_compiler, list[0].base_type_id, vertex ? "QxVsConstants" : "QxPsConstants");
        spvc_compiler_set_name(m_compiler, list[0].id, vertex ? "qx_vsc" : "qx_psc");
        spvc_type block = spvc_compiler_get_type_handle(m_compiler, list[0].base_type_id);
        size_t bytes = 0;
        spvc_compiler_get_declared_struct_size(m_compiler, block, &bytes);
        m_out->blockBytes = uint32_t(bytes);
        for (unsigned m = 0; m < spvc_type_get_num_member_types(block); ++m) {
            const GfxShaderConstantDesc* d = FindConstant(spvc_compiler_get_member_name(m_compiler, list[0].base_type_id, m));
            if (!d || d->registerSet == kGfxRegSetSampler) continue;
            uint32_t reg = d->registerIndex;
            Member(block, m, 0, d->registerSet, &reg, d->registerIndex + d->registerCount);
        }
        for (const RegisterCopy& c : m_out->copies)
            if (uint64_t(c.offset) + uint64_t(c.regs - 1) * c.stride + c.bytes > bytes)
                return Fail("a constant lies outside its block");
        return true;
    }

    bool Samplers(spvc_resources resources) {
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            const GfxShaderConstantDesc* d = FindConstant(list[i].name);
            uint32_t reg = d && d->registerSet == kGfxRegSetSampler ? d->registerIndex : 0;
            if (reg >= (m_out->stage == 0 ? 4u : 16u)) return Fail(std::string("sampler '") + list[i].name + "' out of range");
            spvc_compiler_set_decoration(m_compiler, list[i].id, SpvDecorationBinding,
                                         m_out->stage == 0 ? kVertexSamplerUnit0 + reg : reg);
        }
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, &list, &count);
        if (count) return Fail("separate images are not shader model 3");
        return true;
    }

    // The translated text: the version line dropped, the interface globals made plain, the entry point renamed.
    bool Body(const char* source) {
        std::string body;
        const char* p = source;
        bool first = true;
        while (*p) {
            const char* nl = std::strchr(p, '\n');
            std::string line(p, nl ? size_t(nl - p) : std::strlen(p));
            p = nl ? nl + 1 : p + line.size();
            if (first && line.rfind("#version", 0) == 0) {
                first = false;
                continue;
            }
            first = false;
            if (line == "void main()") line = "void qx_entry()";
            else if (line.find(" qx_in_") != std::string::npos || line.find(" qx_out_") != std::string::npos ||
                     line.find(" qx_drop_") != std::string::npos) {
                if (!Global(line)) return false;
            }
            body += line;
            body += '\n';
        }
        m_out->body = body;
        for (const ShaderValue& v : m_out->inputs)
            if (v.type.empty()) return Fail("input " + v.name + " was not declared");
        for (const ShaderValue& v : m_out->outputs)
            if (v.type.empty()) return Fail("output " + v.name + " was not declared");
        return true;
    }

    // "layout(location = 1) in vec2 qx_in_1;" becomes "vec2 qx_in_1;".
    bool Global(std::string& line) {
        if (line.empty() || line.back() != ';' || (line.find('(') != std::string::npos && line.rfind("layout(", 0) != 0))
            return true;
        std::vector<std::string> words;
        std::string cur;
        for (char c : line.substr(0, line.size() - 1)) {
            if (c == ' ') { if (!cur.empty()) words.push_back(cur); cur.clear(); }
            else cur += c;
        }
        if (!cur.empty()) words.push_back(cur);
        if (words.size() < 3) return true;
        const std::string& name = words.back();
        const std::string& type = words[words.size() - 2];
        const std::string& storage = words[words.size() - 3];
        if (storage != "in" && storage != "out") return true;
        if (name.rfind("qx_drop_", 0) == 0) {
            line = type + " " + name + ";";
            return true;
        }
        if (name.find('[') != std::string::npos) return Fail("arrays between shader stages are not supported");
        std::vector<ShaderValue>& list = storage == "in" ? m_out->inputs : m_out->outputs;
        for (ShaderValue& v : list)
            if (v.name == name) {
                if (Components(type) == 0) return Fail("interface value of type " + type);
                v.type = type;
                line = type + " " + name + ";";
                return true;
            }
        return true;
    }

    TranslatedShader* m_out;
    GfxConstantTable* m_table = nullptr;
    uint32_t m_dropped = 0;
    spvc_context m_context = nullptr;
    spvc_compiler m_compiler = nullptr;
};

const char kFixedBlock[] =
    "layout(std140, binding = 2) uniform QxFixed {\n"
    "    vec4 qx_pixel;\n    vec4 qx_viewport;\n    vec4 qx_alpha;\n    vec4 qx_clip[6];\n    mat4 qx_wvp;\n"
    "    vec4 qx_stage;\n    vec4 qx_stage2;\n    vec4 qx_tfactor;\n};\n";

std::string VaryingName(uint32_t usage, uint32_t index) { return "qv_" + SemanticText(usage, index); }

} // namespace

bool TranslateShader(const void* blob, uint32_t size, TranslatedShader* out) {
    *out = TranslatedShader();
    Translator t(out);
    return t.Run(blob, size);
}

std::string VertexProgramSource(const TranslatedShader& vs) {
    std::string s = "#version 450\n";
    s += kFixedBlock;
    s += vs.body;
    const bool clipping = vs.body.find("gl_PerVertex") == std::string::npos;
    if (clipping) s += "out float gl_ClipDistance[6];\n";
    std::string position, copies;
    for (const ShaderValue& v : vs.outputs) {
        if ((v.usage == kGfxUsagePosition || v.usage == kGfxUsagePositionT) && v.index == 0 && position.empty()) {
            position = ToVec4(v.name, v.type);
        } else if (v.usage == kGfxUsagePSize) {
            copies += "    gl_PointSize = " + FromVec4(ToVec4(v.name, v.type), "float") + ";\n";
        } else {
            s += "out vec4 " + VaryingName(v.usage, v.index) + ";\n";
            copies += "    " + VaryingName(v.usage, v.index) + " = " + ToVec4(v.name, v.type) + ";\n";
        }
    }
    s += "void main() {\n    qx_entry();\n    vec4 qx_p = " + position + ";\n";
    // Planes that are off give a positive distance as well as being disabled.
    if (clipping)
        s += "    for (int i = 0; i < 6; ++i)\n"
             "        gl_ClipDistance[i] = ((int(qx_viewport.z) >> i) & 1) != 0 ? dot(qx_clip[i], qx_p) : 1.0;\n";
    // Direct3D's pixel centres lie half a pixel up and left of OpenGL's; render targets are stored top row first.
    s += "    gl_Position = vec4(qx_p.x + qx_pixel.x * qx_p.w, -qx_p.y + qx_pixel.y * qx_p.w, qx_p.z, qx_p.w);\n";
    s += copies + "}\n";
    return s;
}

std::string PixelProgramSource(const TranslatedShader& ps, const TranslatedShader& vs) {
    std::string s = "#version 450\n";
    s += kFixedBlock;
    s += ps.body;
    std::string in, out;
    for (const ShaderValue& v : ps.inputs) {
        if (v.usage == kSemanticVpos) {
            in += "    " + v.name + " = " + FromVec4("vec4(gl_FragCoord.xy - vec2(0.5), 0.0, 1.0)", v.type) + ";\n";
            continue;
        }
        if (v.usage == kSemanticVface) {
            in += "    " + v.name + " = " + FromVec4("vec4(gl_FrontFacing ? 1.0 : -1.0)", v.type) + ";\n";
            continue;
        }
        bool written = false;
        for (const ShaderValue& o : vs.outputs)
            written |= o.usage == v.usage && o.index == v.index && o.usage != kGfxUsagePosition && o.usage != kGfxUsagePSize;
        const std::string name = VaryingName(v.usage, v.index);
        if (written && s.find("in vec4 " + name + ";") == std::string::npos) s += "in vec4 " + name + ";\n";
        in += "    " + v.name + " = " + FromVec4(written ? name : "vec4(0.0)", v.type) + ";\n";
    }
    bool alpha = false;
    for (const ShaderValue& v : ps.outputs) {
        if (v.usage == kGfxUsageDepth) {
            out += "    gl_FragDepth = " + FromVec4(ToVec4(v.name, v.type), "float") + ";\n";
        } else if (v.usage == kGfxUsageColor && v.index < 4) {
            const std::string target = "qx_target" + std::to_string(v.index);
            s += "layout(location = " + std::to_string(v.index) + ") out vec4 " + target + ";\n";
            if (v.index == 0) {
                alpha = true;
                out += "    vec4 qx_c0 = " + ToVec4(v.name, v.type) + ";\n";
                out += "    if (qx_alpha.z != 0.0 && !qx_alpha_pass(qx_c0.a)) discard;\n";
                out += "    " + target + " = qx_c0;\n";
            } else {
                out += "    " + target + " = " + ToVec4(v.name, v.type) + ";\n";
            }
        }
    }
    if (alpha) {
        // The alpha test compares the output's alpha, as 8 bits, with the reference.
        s += "bool qx_alpha_pass(float a) {\n"
             "    float v = floor(clamp(a, 0.0, 1.0) * 255.0 + 0.5), r = qx_alpha.x;\n"
             "    int f = int(qx_alpha.y);\n"
             "    return f == 2 ? v < r : f == 3 ? v == r : f == 4 ? v <= r : f == 5 ? v > r : f == 6 ? v != r :\n"
             "           f == 7 ? v >= r : f != 1;\n}\n";
    }
    s += "void main() {\n" + in + "    qx_entry();\n" + out + "}\n";
    return s;
}

TranslatedShader FixedVertexShader(bool pretransformed) {
    TranslatedShader t;
    t.ok = true;
    t.stage = 0;
    t.attributes = {{pretransformed ? kGfxUsagePositionT : kGfxUsagePosition, 0, 0, false}, {kGfxUsageColor, 0, 1, false}};
    std::string body = "layout(location = 0) in vec4 qa_position;\nlayout(location = 1) in vec4 qa_colour;\n";
    for (uint32_t k = 0; k < 8; ++k) {
        t.attributes.push_back({kGfxUsageTexCoord, k, 2 + k, false});
        body += "layout(location = " + std::to_string(2 + k) + ") in vec4 qa_tex" + std::to_string(k) + ";\n";
    }
    body += "vec4 qx_out_0;\nvec4 qx_out_1;\n";
    for (uint32_t k = 0; k < 8; ++k) body += "vec4 qx_out_t" + std::to_string(k) + ";\n";
    body += "void qx_entry() {\n";
    if (pretransformed) {
        // Screen positions: x and y in pixels, z, and 1/w.
        body += "    float w = qa_position.w != 0.0 ? 1.0 / qa_position.w : 1.0;\n"
                "    vec2 ndc = vec2((qa_position.x - qx_pixel.z) / qx_viewport.x * 2.0 - 1.0,\n"
                "                    1.0 - (qa_position.y - qx_pixel.w) / qx_viewport.y * 2.0);\n"
                "    qx_out_0 = vec4(ndc * w, qa_position.z * w, w);\n";
    } else {
        body += "    qx_out_0 = qx_wvp * vec4(qa_position.xyz, 1.0);\n";
    }
    body += "    qx_out_1 = qa_colour;\n";
    for (uint32_t k = 0; k < 8; ++k) body += "    qx_out_t" + std::to_string(k) + " = qa_tex" + std::to_string(k) + ";\n";
    body += "}\n";
    t.body = body;
    t.outputs = {{"qx_out_0", "vec4", kGfxUsagePosition, 0}, {"qx_out_1", "vec4", kGfxUsageColor, 0}};
    for (uint32_t k = 0; k < 8; ++k) t.outputs.push_back({"qx_out_t" + std::to_string(k), "vec4", kGfxUsageTexCoord, k});
    return t;
}

TranslatedShader FixedPixelShader() {
    TranslatedShader t;
    t.ok = true;
    t.stage = 1;
    t.inputs = {{"qx_in_0", "vec4", kGfxUsageColor, 0}, {"qx_in_1", "vec4", kGfxUsageTexCoord, 0}};
    t.outputs = {{"qx_out_0", "vec4", kGfxUsageColor, 0}};
    // Stage 0: operations disable 1, select 2 and 3, modulate 4 (2x 5, 4x 6), add 7; arguments diffuse 0,
    // current 1, texture 2, factor 3.
    t.body = "layout(binding = 0) uniform sampler2D qx_s0;\n"
             "vec4 qx_in_0;\nvec4 qx_in_1;\nvec4 qx_out_0;\n"
             "vec4 qx_arg(float a, vec4 tex) {\n"
             "    return a == 2.0 ? tex : a == 3.0 ? qx_tfactor : qx_in_0;\n}\n"
             "vec4 qx_op(float op, vec4 a, vec4 b) {\n"
             "    return op == 2.0 ? a : op == 3.0 ? b : op == 4.0 ? a * b : op == 5.0 ? 2.0 * a * b :\n"
             "           op == 6.0 ? 4.0 * a * b : op == 7.0 ? a + b : qx_in_0;\n}\n"
             "void qx_entry() {\n"
             "    // Without a texture the stage gives the diffuse colour.\n"
             "    if (qx_stage2.z == 0.0) { qx_out_0 = qx_in_0; return; }\n"
             "    vec4 tex = qx_stage2.z != 0.0 ? texture(qx_s0, qx_in_1.xy) : vec4(0.0, 0.0, 0.0, 1.0);\n"
             "    vec4 c = qx_op(qx_stage.x, qx_arg(qx_stage.y, tex), qx_arg(qx_stage.z, tex));\n"
             "    vec4 a = qx_op(qx_stage.w, qx_arg(qx_stage2.x, tex), qx_arg(qx_stage2.y, tex));\n"
             "    qx_out_0 = clamp(vec4(c.rgb, a.a), 0.0, 1.0);\n}\n";
    return t;
}

TranslatedShader FallbackVertexShader() {
    TranslatedShader t;
    t.ok = true;
    t.stage = 0;
    t.attributes = {{kGfxUsagePosition, 0, 0, false}};
    t.body = "layout(location = 0) in vec4 qa_position;\nvec4 qx_out_0;\nvoid qx_entry() { qx_out_0 = qa_position; }\n";
    t.outputs = {{"qx_out_0", "vec4", kGfxUsagePosition, 0}};
    return t;
}

TranslatedShader MagentaPixelShader() {
    TranslatedShader t;
    t.ok = true;
    t.stage = 1;
    t.body = "vec4 qx_out_0;\nvoid qx_entry() { qx_out_0 = vec4(1.0, 0.0, 1.0, 1.0); }\n";
    t.outputs = {{"qx_out_0", "vec4", kGfxUsageColor, 0}};
    return t;
}

} // namespace gfx_gl
