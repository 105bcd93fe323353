#pragma once
// The shader builder: the fragment table, the define registry and the compiled-shader table. A shader is asked
// for by a description (a ShaderKey of fragment ids in order and define values); FindOrCreateShader returns its
// one record, compiling it on first demand under the shader lock: vertex and pixel HLSL from the fragments, the
// stand-in compiler, the device shaders and the two constant tables, then the record is appended to the shader
// caches. Record pointers stay valid for the whole run.
#include <atomic>
#include <cstdint>

#include "render/shader/shader_key.h"
#include "app/core/sync.h"
#include "render/shader/device_shader.h"
#include "render/shader/constant_table.h"
#include "render/shader/fragments.h"

struct KLShaderDescription;

constexpr int32_t kMaxShaderFragments = 256;
constexpr int32_t kMaxShaderDefines = 72;
constexpr int32_t kShaderDefineNameSize = 64;
constexpr int32_t kMaxCompiledShaders = 500;
constexpr int32_t kShaderIncludeTextSize = 8192;  // at most 8191 bytes of text

// Source name of the builder's assertions.
inline constexpr const char* kShaderBuilderSourceName = "..\\klshaderbuilder";
// The pixel stage of a shader whose own pixel source does not compile: magenta, alpha 0.
inline constexpr const char* kErrorPixelShaderSource =
    "float4 main( void ) : COLOR\n{\n\treturn float4( 1.0f, 0.0f, 1.0f, 0.0f );\n}\n";
inline constexpr const char* kVertexErrorFileName = "vertex_shader.fx";
inline constexpr const char* kPixelErrorFileName = "pixel_shader.fx";

struct KLCompiledShader {
    KLCompiledShaderCode code;  // device shaders; the code buffers only between compilation and device creation
    int32_t cacheFlag = 1;      // 1: appended to the shader caches when compiled
    uint32_t changeCounter = 0;  // advanced by every rebuild, so batches placed against the old tables recompile
    ShaderKey description;
    KLShaderConstantTable vertexConstants;  // stage 1
    KLShaderConstantTable pixelConstants;   // stage 0

    KLCompiledShader() { Reset(); }
    // A new record's state: description zeroed, cache flag 1, change counter 0, both tables without constants,
    // no shaders and no code. Shaders and code held are released.
    void Reset();
    GfxVertexShader* VertexShader() const { return code.vertexShader; }
    GfxPixelShader* PixelShader() const { return code.pixelShader; }
};
// A new record's state: description zeroed, both constant tables' 279-entry maps absent (0xFF), counters 0,
// cache flag 1, vertex table stage 1, pixel table stage 0; shaders and code held are released.
void ResetShaderBuildRequest(KLCompiledShader& record);

class KLShaderBuilder {
public:
    // Fragments. 1-based id of the fragment file "fragments\windows\NAME", loaded on first use and found again
    // by the HashFileName of its name; 0 when the file is missing, empty or damaged, or the table is full.
    static int LoadFragment(const char* fileName);
    // Re-reads every loaded fragment into its own slot; a file that can no longer be read keeps its old record
    // (changed flag 0).
    static void ReloadFragments();
    // The two include texts, read whole from "fragments\windows\NAME"; 1 when read, 0 when the file is missing
    // (the text stays as it was) or longer than 8191 bytes (assertion, text unchanged).
    static int LoadVertexHeader(const char* fileName);
    static int LoadPixelHeader(const char* fileName);
    static const char* VertexIncludeText();
    static const char* PixelIncludeText();
    // Null for an id outside 1..count.
    static const KLShaderFragment* GetFragment(int32_t id);
    static int32_t GetFragmentCount();

    // Prints ">>Assert<< line %d in file ..\klshaderbuilder" and breaks into an attached debugger.
    static void ShaderAssert(int line);

    // Defines: 1-based id of a name (case-sensitive), registered when new; 0 past the 72 slots (assertion).
    static int GetDefineId(const char* name);
    // Null for an id outside 1..count.
    static const char* GetDefineName(int32_t id);
    static int32_t GetDefineCount();

    // Always a record: the description is normalised in place (_NumBones 32, and _RawZ 1 with a "RAWZ" depth
    // texture). A record whose stages failed has no vertex shader and the error pixel shader; past the 500
    // records the fallback record (no vertex shader, error pixel shader) comes back, with a message.
    static KLCompiledShader* FindOrCreateShader(ShaderKey& description);
    // The fragments of the description (ids 1..255) in slot order and its defines, through FindOrCreateShader.
    static KLCompiledShader* GetShaderFromFragments(const KLShaderDescription& description);
    // Sets the record's shaders on the device; with the depth-only flag the pixel shader stays and the colour
    // writes of the four targets go off. 1, or 0 when the device refuses one or the record is null.
    static int BindShader(GfxDevice* device, const KLCompiledShader* record);
    static void BindMainShader(const KLCompiledShader* record);

    // The compile path, under the shader lock.
    static void CompileShader(KLCompiledShader* record, const ShaderKey& callerDescription, const ShaderKey& normalised);
    static int CompileVertexShader(const char* source, KLCompiledShader* record);
    static int CompilePixelShader(const char* source, KLCompiledShader* record);
    // Labels the record's device pixel shader with its fragments' names in order ("a+b+c"), for the device's
    // developer measures.
    static void NameDeviceShader(const KLCompiledShader* record);

    // Start-up, once, after the device exists: hash scheme 6, include texts, built-in fragments and defines, the
    // start-up shader load with the loading screen, the built-in shaders and the vertex formats.
    static int Initialise();
    // Console "dedevirud.rebuildshaders": reload the fragments and recompile in place every record that uses a
    // changed one; a recompiled record's change counter advances. Returns 1.
    static int RebuildShaders(const char* args, void* userData);

    // The compiled-shader table. Null for an index outside 0..count-1.
    static KLCompiledShader* GetCompiledShader(int32_t index);
    static int32_t GetCompiledShaderCount();
    // Takes the next record of the table for a new shader; null with a message when the 500 are used.
    static KLCompiledShader* TakeNewRecord();
    // A record of the table whose whole description matches (the start-up load skips a cache's repeats).
    static KLCompiledShader* FindLoadedShader(const ShaderKey& description);
    // Enters every record made so far into the start-up map (description to index) and makes the rest of the
    // table the part searched under the lock.
    static void BuildStartupMap();
    // The record handed out when the table is full, made on first use.
    static KLCompiledShader* FallbackShader();

    // Releases every device shader and frees the fragments; the builder is then as at program start (shut-down
    // and tests).
    static void Shutdown();
};

// Called by the engine's initialisation after the device exists; returns 1.
int InitShaderBuilder();
// Outside release mode: writes fileName in the working folder whole (replacing it) with the source, then the
// error text when there is one. 1 when written, 0 otherwise.
int WriteShaderErrorFile(const char* source, const char* fileName, const char* errorText);

// Advanced by every rebuild and shut-down: whoever keeps record pointers of its own (the model parts' shader
// caches) forgets them when it changes.
extern std::atomic<uint32_t> ShaderBuilderGeneration;

// Shadow and depth passes set it: bound shaders keep the pixel shader and write no colour.
extern int32_t RendererDepthOnlyFlag;
// Taken around the search of records made since start-up, the count increment and every compilation.
extern CriticalSection ShaderLock;

// Ids of the built-in fragments, in load order (with an empty table ids 1..109).
enum KLBuiltInFragment : int32_t {
#define KL_FRAGMENT(id, file) id,
#include "render/shader/builtin_fragments.inc"
#undef KL_FRAGMENT
    kBuiltInFragmentCount
};
extern int32_t BuiltInFragmentIds[kBuiltInFragmentCount];
const char* BuiltInFragmentFile(int32_t which);

// Ids of the built-in defines, in registration order (ids 1..51).
enum KLBuiltInDefine : int32_t {
#define KL_DEFINE(id, name) id,
#include "render/shader/builtin_defines.inc"
#undef KL_DEFINE
    kBuiltInDefineCount
};
extern int32_t BuiltInDefineIds[kBuiltInDefineCount];

// The built-in shaders; null until made (the first seven only with a device, the point sprite only when its
// fragment loaded).
extern KLCompiledShader* SpriteShader;
extern KLCompiledShader* SpriteClipAlphaEdgeShader;
extern KLCompiledShader* Sprite3DShader;
extern KLCompiledShader* Sprite3DMaterialColourShader;
extern KLCompiledShader* GlassDamageSpriteShader;
extern KLCompiledShader* SpriteNormalFormatShader;
extern KLCompiledShader* PointSpriteShader;
extern KLCompiledShader* DepthRestoreShader[2];
extern KLCompiledShader* NullShader;
extern KLCompiledShader* BlackShader;
