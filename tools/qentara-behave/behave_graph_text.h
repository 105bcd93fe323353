#pragma once
// The graph description (`.graph`): a readable form of a behaviour graph, compiled into the
// runtime's objects (graph data, state machines, clip, blender and reference generators,
// transitions with blending effects). A description may reference other descriptions; each
// becomes a graph of its own, written beside the first under the graph file-name rule.
//
// Clauses, one a line ('#' starts a comment, "..." quotes a word):
//   graph NAME
//   names events FILE | names variables FILE | names clips FILE
//   machine NAME start STATE ... end
//   state NAME [id N] GENERATOR
//     GENERATOR: clip ANIM [loop|once] [speed S] [rise VARIABLE BASE] [trigger EVENT at T [fromEnd]]... [motion]
//                (`rise`: a clip played once rises by the float VARIABLE less BASE over its play)
//                blend VARIABLE { VALUE ANIM ... } [clip options]   (may run over several lines; the
//                  options after the braces go to every child clip: a one-shot blend whose variable sits on
//                  one child's value raises that child's triggers; a child may be a blend of its own,
//                  `VALUE blend VARIABLE { ... }`, so two variables weigh a grid of clips)
//                machine NAME start STATE ... end
//                reference FILE
//   states FILE [end EVENT]   (a state per name not standing yet in the graph or a graph it
//                              references; clips by the clip rules, EVENT raised at a one-shot's end)
//   transition FROM -> TO on EVENT [blend SECONDS] [flags N] [nested STATE] [when VARIABLE OP VALUE]
//   wildcard -> TO on EVENT [blend SECONDS] [flags N] [nested STATE] [when VARIABLE OP VALUE]
//     (`when`: taken only while the graph's bool, int or float VARIABLE compares with VALUE by OP,
//      one of = != < <= > >=; a transition has one condition, `when` or `condition CLASS`)
//     (`nested STATE`: STATE stands inside TO, in its machine or a graph it references; each
//      machine on the way takes the same event on into it)
//   pairs FILE   (several allowed)
//   record NAME CLASS { ... } and target NAME [{ ... }], and after a state's generator
//   `modifier CLASS [NAME] { ... }`, after a transition's options `condition CLASS { ... }` and
//   `effect CLASS { ... }`: nodes of registered classes with their fields in object text
//   (behave_graph_nodes.h)
//   raises FILE   (the animation-state event table of behave_graph_events.h, applied once the
//                  graph's states stand: to its machines and those of the graphs it references)
// FILE names are relative to the directory of the file that names them.
//
// Name files and pair tables are read as behave_names.h reads them (ids as the name files number
// events and states). Clip rule files: `PATTERN CLIP [loop|once]` a line, the first pattern that
// picks a state's name wins (ClipRuleMatches: whole words, or a prefix ending in '_'), `*` matches
// every name; without a mode the clip loops.
// A machine hands each event on to the state it is in after its own transition, so a route into a
// state below a machine is a transition where the ways from the from-state and to the target part,
// and a wildcard on the same event in every machine below it whose start state is not on the way
// (machines of referenced graphs included). A pair from `any` is a wildcard in every machine on the
// way to its target; a pair to its own state writes nothing (the state keeps playing); an
// `uninterruptible` pair sets flag 4 on its transitions. Pair transitions blend for 0.2 s.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_object.h"
#include "tools/qentara-behave/behave_names.h"

// Reads a whole file; false when it is missing or unreadable.
using BehaveFileSource = std::function<bool(const std::string& path, std::string& text)>;

// A plain file-system source, refusing files above `maxBytes`.
BehaveFileSource BehaveDiskFiles(size_t maxBytes = size_t(8) << 20);

struct BehaveCompiledGraph {
    std::string graphName;  // as the description names it; the runtime's behaviour name
    std::string fileName;   // BehaveHkxFileName(graphName)
    BhvRef<BhvGraph> graph;
};

struct BehaveGraphSet {
    // The described graph first, then each referenced graph once, in the order first referenced.
    std::vector<BehaveCompiledGraph> graphs;
    std::string error;  // "FILE:LINE: cause" when the compile failed
};

// Compiles the description at `path` and every description it references: 1, or 0 with `out.error`.
int BehaveCompileGraph(const std::string& path, const BehaveFileSource& files, BehaveGraphSet& out);

// Serialises one compiled graph (root container holding the graph under its name): 1, or 0.
int BehaveWriteGraphBytes(const BehaveCompiledGraph& graph, std::vector<uint8_t>& out);

// Writes the first graph to `outPath` and every other one beside it under its file name: 1, or 0
// with a message in `error`.
int BehaveWriteGraphSet(const BehaveGraphSet& set, const std::string& outPath, std::string& error);
