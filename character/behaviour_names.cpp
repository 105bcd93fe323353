#include "character/behaviour_names.h"

#include <cstddef>

namespace {

#include "character/behaviour_names.inc"

template <size_t N>
constexpr BehaviourNameTable Table(const BehaviourNameEntry (&entries)[N]) {
    return BehaviourNameTable{entries, entries[0].id < 0 ? 0 : int32_t(N)};
}
constexpr BehaviourNameTable kNone{nullptr, 0};
constexpr int32_t kSets = 14;

// By graph set. Sets 2, 6 and 7 share the dead kinds' names, sets 12 and 13 the passengers'; the
// player double (5) and sets 8 and 9 name no states of their own.
const BehaviourNameTable kStates[kSets] = {
    Table(kPlayerStates), Table(kSoldierStates), Table(kDeadStates),  Table(kPyraStates),
    Table(kRobotStates),  kNone,                 Table(kDeadStates),  Table(kDeadStates),
    kNone,                kNone,                 Table(kChiefStates), Table(kPyraHeadStates),
    Table(kPassengerStates), Table(kPassengerStates),
};
const BehaviourNameTable kEvents[kSets] = {
    Table(kPlayerEvents), Table(kSoldierEvents), Table(kDeadEvents),  Table(kPyraEvents),
    Table(kRobotEvents),  kNone,                 Table(kDeadEvents),  Table(kDeadEvents),
    kNone,                Table(kPobbinEvents),  Table(kChiefEvents), Table(kPyraHeadEvents),
    Table(kPassengerEvents), Table(kPassengerEvents),
};
const BehaviourNameTable kVariables[kSets] = {
    Table(kPlayerVariables), Table(kSoldierVariables), Table(kDeadVariables), Table(kPyraVariables),
    Table(kRobotVariables),  kNone,                    Table(kDeadVariables), Table(kDeadVariables),
    kNone,                   kNone,                    kNone,                 Table(kPyraHeadVariables),
    Table(kPassengerVariables), Table(kPassengerVariables),
};
// Only the player, the soldier and the chief have animation-state events.
const BehaviourNameTable kAnimStateEvents[kSets] = {
    Table(kPlayerAnimEvents), Table(kSoldierAnimEvents), kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
    Table(kChiefAnimEvents),  kNone,                     kNone, kNone,
};

}  // namespace

BehaviourNameTable GetBehaviourNames(BehaviourNameKind kind, int32_t set) {
    if (set < 0 || set >= kSets) return kNone;
    switch (kind) {
        case BehaviourNameKind::kStates: return kStates[set];
        case BehaviourNameKind::kEvents: return kEvents[set];
        case BehaviourNameKind::kVariables: return kVariables[set];
        case BehaviourNameKind::kAnimStateEvents: return kAnimStateEvents[set];
    }
    return kNone;
}
