#pragma once
// The shader source text buffer: a fixed buffer the HLSL generator writes into, with formatted appends and the
// replacement of bracketed tokens.
#include <cstddef>
#include <cstdint>

struct ShaderTextBuffer {
    static constexpr size_t kCapacity = 65536;
    char text[kCapacity] = {};
    uint32_t used = 0;
};
// Formats and appends when it fits (counting the terminator): the appended length, 0 when it did not fit,
// -1 when formatting failed.
int AppendTextFormat(ShaderTextBuffer& buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Replaces each token whose previous non-blank character is "["; stops at a replacement that would overflow.
// Returns the number of replacements.
int ReplaceBracketedToken(ShaderTextBuffer& buffer, const char* token, const char* replacement);
