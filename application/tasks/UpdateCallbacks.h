#pragma once

#include <functional>
#include <string>

// Callbacks of the update tasks. Empty ones are replaced by the tasks (see
// each task's contract); DownloadProgressCallback never is.

// Progress in percent; -1 means indeterminate.
using ProgressCallback = std::function<void(double)>;
// A short text naming the current step.
using StatusCallback = std::function<void(const std::string&)>;
// Polled at fixed checkpoints; true asks the task to stop.
using AbortCallback = std::function<bool()>;
// Called by a request handler on the network queue's worker thread with the
// index its creator gave it, the bytes so far and the bytes expected (0 while
// the server has announced no size).
using DownloadProgressCallback = std::function<void(int index, long long now, long long total)>;
