#include "cli/cleanup_signals.h"

#include <csignal>

#include <limits.h>
#include <signal.h>
#include <unistd.h>

namespace {

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Long enough for any path the system accepts plus the temporary suffix.
char path_area[PATH_MAX + 64];
volatile sig_atomic_t armed = 0;
bool installed = false;
sigset_t saved_mask;

extern "C" void remove_and_reraise(int signal_number) {
    if (armed != 0) {
        unlink(path_area);
    }
    // SA_RESETHAND has put back the default action and SA_NODEFER leaves
    // the signal unblocked, so this ends the process here.
    raise(signal_number);
}

void install_handlers() {
    struct sigaction action = {};
    action.sa_handler = remove_and_reraise;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int number : cleanup_signals) {
        struct sigaction previous = {};
        if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;  // nohup, or a caller that ignores SIGPIPE on purpose
        }
        sigaction(number, &action, nullptr);
    }
    installed = true;
}

}  // namespace

char* cleanup_path_area(size_t* capacity) {
    *capacity = sizeof path_area;
    return path_area;
}

void cleanup_block() {
    if (!installed) {
        install_handlers();
    }
    sigset_t block;
    sigemptyset(&block);
    for (int number : cleanup_signals) {
        sigaddset(&block, number);
    }
    pthread_sigmask(SIG_BLOCK, &block, &saved_mask);
}

void cleanup_unblock() { pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr); }

void cleanup_arm() { armed = 1; }

void cleanup_disarm() { armed = 0; }
