#pragma once
// The animation-state event table of graph descriptions (`raises FILE`): which state's clip raises
// an event, and when. Lines, '#' starting a comment and "..." quoting a word:
//   EVENT STATE [at SECONDS]   the clip of every state named STATE raises EVENT SECONDS into it (0
//                              when left out)
//   graph NAME                 the lines up to the next `graph` line serve only the description whose
//                              graph clause names NAME (lines before the first serve every graph)
// A line does nothing in a graph that does not name its event or holds no state of its name.
#include <string>
#include <vector>

#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_state_machine.h"

struct BehaveRaise {
    std::string event;
    std::string state;
    float at = 0.0f;
    int line = 0;
};

// The table's lines serving the graph `graphName`; false with "FILE:LINE: cause" in `error`.
bool BehaveParseRaises(const std::string& text, const std::string& file, const std::string& graphName,
                       std::vector<BehaveRaise>& out, std::string& error);

// Gives the clip of each state the lines name, in the machines of one graph, a trigger raising the
// line's event of the graph's `data` at the line's time; a clip raising that event already is left
// as it is. False with "FILE:LINE: cause" in `error` when a named state plays no clip.
bool BehaveApplyRaises(const std::vector<BehaveRaise>& raises, const std::string& file, const BhvGraphData& data,
                       const std::vector<BhvStateMachine*>& machines, std::string& error);
