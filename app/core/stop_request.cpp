#include "app/core/stop_request.h"

#include <csignal>

constinit std::atomic<int32_t> GameStopSignal{0};
static_assert(std::atomic<int32_t>::is_always_lock_free, "the signal handler stores the flag");

namespace {

// Async-signal-safe only: a lock-free store, signal() and raise().
void OnStopSignal(int sig) {
    if (GameStopSignal.exchange(sig) != 0) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
}

}  // namespace

int InstallGameStopHandlers() {
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT})
        if (sigaction(sig, &sa, nullptr) != 0) return 0;
    return 1;
}
