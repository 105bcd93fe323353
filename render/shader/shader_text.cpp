#include "render/shader/shader_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

int AppendTextFormat(ShaderTextBuffer& buffer, const char* format, ...) {
    static thread_local char scratch[32768];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    if (n < 0 || n >= int(sizeof scratch)) return -1;
    if (buffer.used >= ShaderTextBuffer::kCapacity || size_t(n) >= ShaderTextBuffer::kCapacity - buffer.used)
        return 0;
    std::memcpy(buffer.text + buffer.used, scratch, size_t(n) + 1);
    buffer.used += uint32_t(n);
    return n;
}

int ReplaceBracketedToken(ShaderTextBuffer& buffer, const char* token, const char* replacement) {
    size_t tokenLength = token ? std::strlen(token) : 0;
    if (!tokenLength || !replacement) return 0;
    size_t replacementLength = std::strlen(replacement);
    if (buffer.used >= ShaderTextBuffer::kCapacity) return 0;
    buffer.text[buffer.used] = '\0';
    int replaced = 0;
    size_t from = 0;
    while (char* hit = std::strstr(buffer.text + from, token)) {
        size_t at = size_t(hit - buffer.text);
        size_t back = at;
        while (back > 0 && (buffer.text[back - 1] == ' ' || buffer.text[back - 1] == '\t' ||
                            buffer.text[back - 1] == '\n' || buffer.text[back - 1] == '\r'))
            --back;
        if (back == 0 || buffer.text[back - 1] != '[') {
            from = at + tokenLength;
            continue;
        }
        size_t newUsed = buffer.used - tokenLength + replacementLength;
        if (newUsed >= ShaderTextBuffer::kCapacity) break;
        std::memmove(hit + replacementLength, hit + tokenLength, buffer.used - at - tokenLength + 1);
        std::memcpy(hit, replacement, replacementLength);
        buffer.used = uint32_t(newUsed);
        from = at + replacementLength;
        ++replaced;
    }
    return replaced;
}
