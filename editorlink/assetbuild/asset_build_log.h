#pragma once
// The asset build's log: two text channels (0 the converter library's loading errors, 1 every other message),
// each of at most 64 KiB, behind one lock; the host takes a channel's text with ZWAssetBuildHasString.
#include <cstddef>

constexpr size_t kZWAssetLogSize = 65536;
// A channel longer than this drops further messages until its text is taken.
constexpr size_t kZWAssetLogLimit = 64512;

// Appends the formatted message and a newline to the channel (0 or 1); cut so that the channel's text never
// passes its 64 KiB with the terminator.
void AssetBuildLog(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ClearAssetBuildLog();

extern "C" {
// Moves the channel's text into its hand-out buffer and copies that, with its terminator, into buffer (which
// holds 65,536 bytes); returns the first character (0 for no text). Channels other than 0 and 1 give 0 and an
// empty text.
int ZWAssetBuildHasString(int channel, char* buffer);
}
