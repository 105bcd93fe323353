#include "game/background_init.h"

#include "app/core/console.h"
#include "app/core/thread.h"

namespace {

thread_local int t_onBackgroundInit = 0;

struct JobCall {
    BackgroundInitJob job;
    void* user;
};

uint32_t RunJob(void* argument) {
    const JobCall& call = *static_cast<const JobCall*>(argument);
    t_onBackgroundInit = 1;
    call.job(call.user);
    t_onBackgroundInit = 0;
    return 0;
}

}  // namespace

int RunOnBackgroundInitThread(BackgroundInitJob job, void* user) {
    if (!job) return 0;
    JobCall call = {job, user};
    NamedThreadDesc desc = {};
    desc.name = "GameFlowInit";
    desc.argument = &call;
    desc.function = RunJob;
    NamedThreadHandle thread = StartNamedThread(desc);
    if (!thread) {
        ConsolePrint("Game flow: the background initialisation thread did not start; the level is set up here\n");
        job(user);
        return 0;
    }
    JoinNamedThread(thread);
    return 1;
}

int OnBackgroundInitThread() { return t_onBackgroundInit; }
