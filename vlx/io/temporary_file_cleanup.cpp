#include "io/temporary_file_cleanup.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// A run has one temporary output at a time; the rest is headroom for a
// program that runs operations on several threads.
constexpr int32_t SLOT_COUNT = 4;
constexpr size_t NAME_BYTES = 4096;

// A slot is free (0), being filled (1) or holds a name (2). Filling claims
// the slot atomically and publishes the name only when it is complete, so
// the handler never reads half a name.
constexpr int SLOT_FREE = 0;
constexpr int SLOT_FILLING = 1;
constexpr int SLOT_NAMED = 2;
char g_names[SLOT_COUNT][NAME_BYTES];
int g_state[SLOT_COUNT];

const int CLEANED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Only async-signal-safe calls: unlink, sigaction, pthread_sigmask, raise.
extern "C" void RemoveTemporaryFilesAndDie(int signal_number) {
    for (int32_t i = 0; i < SLOT_COUNT; i++) {
        if (__atomic_load_n(&g_state[i], __ATOMIC_ACQUIRE) == SLOT_NAMED) unlink(g_names[i]);
    }
    struct sigaction default_action;
    std::memset(&default_action, 0, sizeof default_action);
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
}

}  // namespace

int32_t RegisterTemporaryFile(const char* name) {
    if (name == nullptr || std::strlen(name) >= NAME_BYTES) return -1;
    for (int32_t i = 0; i < SLOT_COUNT; i++) {
        int expected = SLOT_FREE;
        if (__atomic_compare_exchange_n(&g_state[i], &expected, SLOT_FILLING, false,
                                        __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
            std::memcpy(g_names[i], name, std::strlen(name) + 1);
            __atomic_store_n(&g_state[i], SLOT_NAMED, __ATOMIC_RELEASE);
            return i;
        }
    }
    return -1;
}

void UnregisterTemporaryFile(int32_t slot) {
    if (slot < 0 || slot >= SLOT_COUNT) return;
    __atomic_store_n(&g_state[slot], SLOT_FREE, __ATOMIC_RELEASE);
}

void InstallTemporaryFileCleanup() {
    for (int signal_number : CLEANED_SIGNALS) {
        struct sigaction current;
        if (sigaction(signal_number, nullptr, &current) != 0) continue;
        // An ignored signal stays ignored (nohup, a shell's background job,
        // a parent that wants EPIPE instead of SIGPIPE).
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction cleanup;
        std::memset(&cleanup, 0, sizeof cleanup);
        cleanup.sa_handler = RemoveTemporaryFilesAndDie;
        sigemptyset(&cleanup.sa_mask);
        for (int other : CLEANED_SIGNALS) sigaddset(&cleanup.sa_mask, other);
        sigaction(signal_number, &cleanup, nullptr);
    }
}
