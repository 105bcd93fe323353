#pragma once
// A content item got or lost its physics body: the physics step tells the actors (g_ContentBodyHooks
// .contentBodyChanged, on the step's thread under the world's writer lock), and the AI update hands the notices, in
// the order they came, to every live actor holding the item on the main thread: a lost body leaves the actor's
// attachment unbound (its character let go of the body as it went), a body made again is bound to the grip at once.
#include <cstdint>

// Fills the hook (start-up).
void InstallContentBodyNotices();
// Main thread: the notices since the last take; the number of attachments unbound or bound again.
int TakeContentBodyNotices();
// The notices not taken go with the level.
void DropContentBodyNotices();
int PendingContentBodyNoticeCount();
