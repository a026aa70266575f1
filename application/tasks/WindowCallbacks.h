#pragma once

#include "application/tasks/UpdateCallbacks.h"
#include "utils/Window.h"

// The callbacks that let an update task drive a progress window. Each holds
// only a reference to the window, which must outlive the task's call; none
// takes a lock, so the window must accept setProgress and setIndeterminate
// from the network queue's worker thread too.

// A negative value only turns indeterminate mode on (the shown percentage
// stays); any other value turns it off and is shown exactly as received.
ProgressCallback windowProgress(Window& window);
// Each status text becomes the window's detail text.
StatusCallback windowDetail(Window& window);
// The window's cancel flag.
AbortCallback windowCancel(Window& window);
