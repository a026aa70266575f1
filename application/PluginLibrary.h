#pragma once

#include <memory>

#include "filesystem/path.h"

// One loadable library (a bundle on macOS) opened at a path, whose exported
// functions are found by their plain names. The library's code, once loaded,
// is never unloaded by this class.
class PluginLibrary {
 public:
  // Opens the bundle at the path's Unix form, unchanged. Nothing there is no
  // error: the object is then simply not loaded.
  explicit PluginLibrary(zelvik::filesystem::path const& path);
  // Releases the bundle when loaded.
  ~PluginLibrary();
  // Takes over the other's bundle; the other is left not loaded.
  PluginLibrary(PluginLibrary&& other) noexcept;
  // Releases this object's bundle, then takes over the other's; the other is
  // left not loaded.
  PluginLibrary& operator=(PluginLibrary&& other) noexcept;
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Whether a bundle is held.
  bool loaded() const;

  // The address of the exported function of that name; null when not loaded
  // (without asking the platform), when there is no such export, or when the
  // bundle's code cannot be loaded.
  void* getSymbol(char const* name);

 private:
  struct Data;

  void release();

  std::unique_ptr<Data> data_;
};
