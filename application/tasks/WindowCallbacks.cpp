/*
 * Adapts a progress window to the three callbacks an update task takes; each lambda captures the
 * window by reference and forwards to it on every call.
 */
#include "application/tasks/WindowCallbacks.h"

#include <string>

ProgressCallback windowProgress(Window& window) {
  return [&window](double percent) {
    if (percent < 0) {
      window.setIndeterminate(true);
      return;
    }
    window.setIndeterminate(false);
    window.setProgress(percent);
  };
}

StatusCallback windowDetail(Window& window) {
  return [&window](const std::string& text) { window.setDetailText(text); };
}

AbortCallback windowCancel(Window& window) {
  return [&window] { return window.isCancelled(); };
}
