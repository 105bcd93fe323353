#pragma once
// The converter library the asset build loads at run time ("libqentaraconvert.so" in the converter folder): the
// functions it looks up by name and the failure its functions raise. The library is outside the game; this is the
// calling convention both sides hold to.
#include <cstdint>

constexpr const char* kZWConverterLibraryFile = "libqentaraconvert.so";

// What a converter function throws on failure; GetExceptionDescription describes the code.
struct ZWConverterFailure {
    uint32_t code;
};

// Failure codes of the project's converter.
enum : uint32_t {
    kZWConvertCannotRead = 0xC0DE0001u,      // a source file that cannot be read
    kZWConvertBadSource = 0xC0DE0002u,       // bytes the reader refuses
    kZWConvertCannotWrite = 0xC0DE0003u,     // an output that cannot be written
    kZWConvertNotSupported = 0xC0DE0004u,    // a platform this converter does not write
    kZWConvertBadHandle = 0xC0DE0005u,       // a model handle or texture index that is not one
    kZWConvertTooLarge = 0xC0DE0006u,        // a source past the output form's limits
};

extern "C" {
using ZWSetRootDllPathFn = void (*)(const char* folder);
using ZWGetExceptionDescriptionFn = void (*)(uint32_t code, char* text, int size);
using ZWOpenGhtFn = void* (*)(const char* modelPath);
using ZWQuickOpenGhtFn = void (*)();
using ZWCloseGhtFn = void (*)(void* handle);
using ZWGetNumGhtTexturesFn = int (*)(void* handle);
using ZWGetGhtTextureNameFn = const char* (*)(void* handle, int index);
using ZWGetGhtTextureTypeFn = int (*)(void* handle, int index);
// source, an empty text, destination, platform, texture type, result word (0 before the call), 1.
using ZWConvertTextureFn = void (*)(const char* source, const char* empty, const char* destination, int platform,
                                    int type, int* result, int one);
// model path, option << 8 | 3, 0, 0, 0, output path, -1.
using ZWConvertModelFn = void (*)(const char* modelPath, int options, int a, int b, int c, const char* outputPath,
                                  int minusOne);
using ZWSetGlobalModelScaleFn = void (*)(float scale);
using ZWSetGlobalModelOffsetsFn = void (*)(float x, float y, float z);
}
