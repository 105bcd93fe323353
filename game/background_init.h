#pragma once
// The game flow's background initialisation thread: level set-up work runs on it while the thread that asks waits.
// The asking thread holds the map access lock (the game update does) for the whole job, so the job runs under it
// and must not enter it itself.
#include <cstdint>

using BackgroundInitJob = void (*)(void* user);

// Runs the job on the background initialisation thread and returns once it is done; 1, or 0 with a message when
// the thread could not start (the job then runs on the calling thread).
int RunOnBackgroundInitThread(BackgroundInitJob job, void* user);
// 1 on the background initialisation thread while it runs a job.
int OnBackgroundInitThread();
