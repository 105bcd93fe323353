#pragma once
// What the patrol and search tactics share: their answers to sightings, noises and attacks, and the cover step
// that follows an attack. Both hand out tasks owned by the tactic through the members' controllers.
#include <cstdint>

class CActor;
class CAIController;
class CTactic;
struct AITask;
struct TeamEvent;

namespace sweep {

// Task tags both tactics give for their reactions.
constexpr int32_t kTagInvestigate = 5, kTagCoverStep = 6, kTagCoverDirection = 7, kTagSwatInvestigate = 8,
                  kTagFire = 80;

// The reaction rules: the patrol's, or the search's (always a plain investigation of a quiet sense, and every
// urgent one at order 20).
enum class Rules { kPatrol, kSearch };

// Kinds 4/5 send the nearest living member to look, 6/7 every living member running, 14/15 every member into
// cover firing back; other kinds nothing.
void ReactToTeamEvent(CTactic& tactic, const TeamEvent& event, Rules rules);
// The end of the cover step (tag 6): a failed one turns into a careful investigation of where the attack came
// from, otherwise the member watches that way for 5 s.
void AfterCoverStep(CTactic& tactic, CActor* member, const AITask* task, int32_t result);
// The team is told to search, by the member at its place.
void PostOrderSearch(CActor* member);
// Takes the member's first task of the kind out (none: nothing).
void RemoveFirst(CActor* member, int32_t kind);
// A started cover or fight task in the running block keeps the member out of the sweep for now.
bool BusyFighting(const CAIController* c);

}  // namespace sweep
