#pragma once

#include <atomic>
#include <functional>
#include <string>

// Abstract progress window driven by the update tasks. The cancel flag is
// written by onCancel() and polled from the task's thread, so it is atomic.
class Window {
 public:
  Window() = default;
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Progress in percent, 0 to 100, passed on unchanged.
  virtual void setProgress(double percent) = 0;
  // The main status text (the task's title).
  virtual void setStatusText(std::string const& text) = 0;
  // The detail text below it (the update steps' status messages).
  virtual void setDetailText(std::string const& text) = 0;
  // Back to the initial look; called at the start of each update task.
  virtual void resetState() = 0;
  virtual void setIndeterminate(bool indeterminate) = 0;
  // Called just before the launcher core is started.
  virtual void closeWindow() = 0;
  // Asks the user to confirm cancelling; true when confirmed.
  virtual bool queryCancel() = 0;

  // Stored for the implementation; the interface never calls it.
  void setOnCancel(std::function<void()> callback) { cancelCallback_ = std::move(callback); }
  const std::function<void()>& cancelCallback() const { return cancelCallback_; }

  // Asks queryCancel() and keeps its answer: a later refusal clears the flag.
  void onCancel() { cancelled_.store(queryCancel()); }
  bool isCancelled() const { return cancelled_.load(); }

 private:
  std::function<void()> cancelCallback_;
  std::atomic<bool> cancelled_{false};
};
