#pragma once

// The registry behind RemoveOnFatal.h, shared by both systems' handlers.

namespace q7 {

// Marks the process as ending, then hands every registered path to remove,
// which must be safe to call from a signal or fault handler.
void RemoveRegistered(void (*remove)(const char* path));

// Never returns: a thread that unregisters while a handler removes the files
// waits here for the handler to end the process (one source per system).
[[noreturn]] void WaitForTheEnd();

}  // namespace q7
