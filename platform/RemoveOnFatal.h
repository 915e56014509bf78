#pragma once

// Temporary outputs removed by the signals that cannot be held pending: a
// fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL), abort (SIGABRT), SIGTRAP and
// SIGSYS, whether the process raised them or `kill` sent them. The handler
// unlinks every path registered here and ends the process by the signal's
// default action, so the exit status is still 128 + its number. SIGKILL and
// a power loss cannot be caught; their files are found by FindStaleTemps.

namespace q7 {

// Installs the handler for each of those signals that is not ignored.
void InstallRemoveOnFatal();

// Path stays readable, at the same address, until UnregisterForRemoval; it
// may be registered before the file exists (a mkstemp pattern it fills in). The slot to
// give back, or -1 when every slot is taken (the path is then not covered).
int RegisterForRemoval(const char* path);
void UnregisterForRemoval(int slot);

}  // namespace q7
