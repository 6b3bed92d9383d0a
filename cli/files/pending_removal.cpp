/*
 * Keeps a fixed table of temporary paths that SIGINT, SIGTERM and SIGHUP handlers delete before
 * the process ends. Registering fills a free slot and releasing frees it for reuse; neither
 * touches the file itself.
 */
#include "files/pending_removal.h"

#include <array>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace drive {
namespace {

struct PendingPath {
    volatile std::sig_atomic_t active = 0;
    bool isDirectory = false;
    // Stored in place so that the handler needs no allocation.
    char path[PATH_MAX] = {};
};

std::array<PendingPath, 32> pendingPaths;
bool handlersInstalled = false;

extern "C" void removePendingAndReraise(int signalNumber) {
    for (PendingPath& pending : pendingPaths) {
        if (pending.active == 0) continue;
        if (pending.isDirectory) {
            ::rmdir(pending.path);
        } else {
            ::unlink(pending.path);
        }
    }
    // With the default action restored, the raised signal ends the process, and its parent sees
    // death by that signal rather than a normal exit.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void installHandlers() {
    if (handlersInstalled) return;
    handlersInstalled = true;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = removePendingAndReraise;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
    }
}

}  // namespace

int registerPendingRemoval(const char* path, bool isDirectory) noexcept {
    if (std::strlen(path) >= PATH_MAX) return -1;
    installHandlers();
    for (std::size_t slot = 0; slot < pendingPaths.size(); ++slot) {
        PendingPath& pending = pendingPaths[slot];
        if (pending.active != 0) continue;
        std::strcpy(pending.path, path);
        pending.isDirectory = isDirectory;
        // Set last, because the handler takes an active slot as complete.
        pending.active = 1;
        return static_cast<int>(slot);
    }
    return -1;
}

// A slot of -1, from a registration that failed, is ignored.
void releasePendingRemoval(int slot) noexcept {
    if (slot >= 0 && static_cast<std::size_t>(slot) < pendingPaths.size()) {
        pendingPaths[static_cast<std::size_t>(slot)].active = 0;
    }
}

}  // namespace drive
