#pragma once
// The graph rows that score: Misc Controls "Set Hazard Triggered" (the hazard's destruction: a gas leak 17, a fuse
// box 18 or a breach 20), "Award Bonus Points" (a bonus of the value's points) and "Passenger Rescued" (the act's
// count of rescued passengers, by the value; 0 counts one). Main thread.
struct GSElement;

constexpr int kRowSetHazardTriggered = 439;
constexpr int kRowAwardBonusPoints = 440;
constexpr int kRowPassengerRescued = 426;

namespace QenScore {

// Runs a score row: the graph's result code (1 done), or 0 for a row that is not the score's.
int RunScoreGraphRow(int row, GSElement* element);

}  // namespace QenScore
