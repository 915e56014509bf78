#pragma once

// A thread's place in the system's scheduling, where the system permits a
// change: a desktop user without the right keeps the ordinary one.

namespace q7 {

// Asks for the calling thread to run ahead of ordinary work, well short of
// what would starve the desktop; false where the system refuses.
bool RaiseThreadPriority();
// The same for the threads of this process named name: the sound server's
// client library talks to the server on a thread of its own that the program
// does not start. Linux only; nothing elsewhere.
void RaiseThreadsNamed(const char* name);
// Asks for the calling thread to run behind ordinary work: background work
// that must never slow the rest.
void LowerThreadPriority();

}  // namespace q7
