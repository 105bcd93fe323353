#pragma once
// The per-frame pass of the node-graph scripts: every active element of the active regions runs, and
// its result (true, false, or still working) activates or deactivates the elements its links lead to.
// The runner executes the elements of its own element types and families; the graph-script runtime
// and the scripting core serve the others. Main thread only.
#include <cstdint>

#include "app/core/maths.h"
#include "world/graphs/graph_elements.h"

class ZWMap;

// Element results: 0 no result yet (nothing fires), 1 true or done, 2 false or not yet, 3 both.
constexpr int kGSNoResult = 0, kGSTrue = 1, kGSFalse = 2;

struct GraphRunnerSettings {
    uint32_t soloGraphUid = 0;  // set by the editor: only that graph runs
    int editorTrace = 0;        // link activity of traced elements goes to the console
    // Told of every activation (action 1) and deactivation (2) a link performs, with the target's
    // flags before it (the debug view's descriptions and the editor's trace); null: nothing.
    void (*activation)(const GSElement* from, const GSElement* to, int action, uint32_t flagsBefore) = nullptr;
};
extern GraphRunnerSettings g_GraphRunner;

// One pass over the graph's elements; region -2 runs every element, any other the elements the
// region lists.
void RunGraphScripts(GSGraph* graph, ZWMap* map, int region);
// Runs one element by its type; firstRun is its just-activated flag.
int RunGraphElement(bool firstRun, ZWMap* map, GSElement* element);

// The element functions of the graph-script runtime's own types (2, 15 to 20, 64, 65, 73 to 77, 79,
// 80, 83, 85 to 87); an empty entry gives no result.
using GraphElementFunction = int (*)(GSElement* element, ZWMap* map);
void RegisterGraphElementFunction(int kind, GraphElementFunction function);

// The one element that sequences run ("GS Node" keys): its type and parameter block are the key's.
GSElement* SequenceGraphNode();

// A vector parameter: the marker 0xF731F842 in its first word stands for the position of the
// content item whose uid follows.
constexpr uint32_t kGSContentPositionMarker = 0xF731F842u;
Vec3 GetVectorParam(ZWMap* map, const uint8_t* field);

// The graph pass of the game update ("UP:GS"): the graph of the current area for each active region.
void RunAreaGraphs(ZWMap* map);
