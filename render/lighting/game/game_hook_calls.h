#pragma once
// Calls through the game's hook tables, whose entries may be unset: an unset hook does nothing, an unset question
// answers 0.

template <typename F, typename... A>
void CallHook(F f, A&&... a) {
    if (f) f(a...);
}

inline int AskHook(int (*f)()) { return f ? f() : 0; }
