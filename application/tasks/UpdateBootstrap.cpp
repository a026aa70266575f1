/*
 * Prepares the window and runs vostekUpdate with a single entry on the folder around the
 * application directory, with progress, detail text and cancelling tied to the window.
 */
#include "application/tasks/UpdateBootstrap.h"

#include <vector>

#include "application/tasks/UpdateReports.h"
#include "application/tasks/VostekUpdate.h"
#include "application/tasks/WindowCallbacks.h"

bool UpdateBootstrap(zelvik::net::NetQueue& queue, const UpdateEntry& entry, Window& window,
                     Settings& settings) {
  window.resetState();
  window.setProgress(0);
  window.setStatusText("Updating launcher bootstrap...");
  window.setDetailText("");

  // An application directory of /Apps/X.app/Contents gives /Apps/X.app. One of /X gives the root,
  // which has no components and is refused below.
  const zelvik::filesystem::path target = settings.applicationDirectory.parent_path();
  // An update removes whatever the release does not hold.
  if (target.components.empty()) {
    UpdateBreadCrumb(logging::Severity::Error)
        << "Refusing to update the bootstrap in \"" << target.toUnixyPath()
        << "\": the application directory has no parent folder of its own.";
    // Returns before vostekUpdate is called, so this function has changed nothing but the window.
    return false;
  }
  const zelvik::filesystem::path staging = settings.tmpDirectory / "VostekStaging";
  const std::vector<UpdateEntry> entries{entry};
  return vostekUpdate(queue, entries, target, staging, windowProgress(window), windowDetail(window),
                      windowCancel(window));
}
