#include "io/temporary_file_cleanup.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// A run has one temporary output at a time; the rest is headroom for a
// program that keeps more than one open.
constexpr int32_t SLOT_COUNT = 4;
constexpr size_t NAME_BYTES = 4096;

// The handler reads these; a slot's name is complete before its flag is set
// and the flag is cleared before the name is reused.
char g_names[SLOT_COUNT][NAME_BYTES];
volatile sig_atomic_t g_in_use[SLOT_COUNT];

const int CLEANED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Only async-signal-safe calls: unlink, sigaction, sigprocmask, raise.
extern "C" void RemoveTemporaryFilesAndDie(int signal_number) {
    for (int32_t i = 0; i < SLOT_COUNT; i++) {
        if (g_in_use[i] != 0) unlink(g_names[i]);
    }
    struct sigaction default_action;
    std::memset(&default_action, 0, sizeof default_action);
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
}

}  // namespace

int32_t RegisterTemporaryFile(const char* name) {
    if (name == nullptr || std::strlen(name) >= NAME_BYTES) return -1;
    for (int32_t i = 0; i < SLOT_COUNT; i++) {
        if (g_in_use[i] == 0) {
            std::memcpy(g_names[i], name, std::strlen(name) + 1);
            g_in_use[i] = 1;
            return i;
        }
    }
    return -1;
}

void UnregisterTemporaryFile(int32_t slot) {
    if (slot >= 0 && slot < SLOT_COUNT) g_in_use[slot] = 0;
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
