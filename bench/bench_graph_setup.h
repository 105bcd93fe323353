#pragma once
// A set-up of the player's graphs timed on the authored player graph: loading and binding the graph with the set-up
// against the same load and binding without it, so "ratio_to_load" is what the set-up adds to the graph's load
// (the part of a start of play the player waits for).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "character/character_controller.h"
#include "tests/character/character_test_graphs.h"

// Seconds to load and bind the graph, with the set-up when `setUp` is given; ok false without behaviour data.
template <class SetUp>
double GraphLoadSeconds(const char* bench, const SetUp* setUp, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    AuthoredGraph g;
    std::string error;
    ok = LoadAuthoredGraph(kPlayerGraphFile, g, error);
    if (!ok) {
        std::fprintf(stderr, "%s: %s (build the behaviour data first)\n", bench, error.c_str());
        return 0.0;
    }
    CharacterController c;
    BindAuthoredGraph(c, kGraphSetPlayer, g);
    if (setUp) (*setUp)(c);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class SetUp>
void RunGraphSetupBench(benchmark::State& state, const char* bench, const SetUp& setUp) {
    double setupSeconds = 0.0, loadSeconds = 0.0;
    bool ok = true;
    for (auto _ : state) {
        setupSeconds += GraphLoadSeconds(bench, &setUp, ok);
        loadSeconds += GraphLoadSeconds<SetUp>(bench, nullptr, ok);
        if (!ok) {
            state.SkipWithError("no behaviour data");
            return;
        }
    }
    state.counters["ratio_to_load"] = benchmark::Counter(loadSeconds > 0 ? setupSeconds / loadSeconds : 0.0);
}
