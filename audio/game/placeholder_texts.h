#pragma once
// The four placeholder texts that a level's graph scripts set ("Set Placeholder Text"), kept for whatever
// shows them. Main thread.

constexpr int kPlaceholderTexts = 4;
constexpr int kPlaceholderTextBytes = 128;  // 127 characters and the terminator

// Each text is copied, cut at 127 characters; a null text stores "".
void SetPlaceholderText(const char* const texts[kPlaceholderTexts]);
// The text of index 0..3; "" for any other index.
const char* GetPlaceholderText(int index);
