#pragma once

#include <string>
#include <vector>

#include "application/utils/Settings.h"

// The macOS entry flow. The program's main (application/main.cpp) only calls
// bootstrapMain; the flow lives here, in the application library, so that
// the tests reach its parts.

// The whole start-up flow, from the set-up of the network library to the
// exit code: 0 when the launcher core has run or the updater succeeded and
// the relaunch was requested; 1 when the updater or the relaunch failed or
// the launcher core cannot be started; -1 when the executable is not
// writable or the network library cannot be set up. argc and argv are the
// process's own; the launcher core, the updater and the relaunch get them.
int bootstrapMain(int argc, char** argv);

// The bundle's updater program, relative to the bundle directory.
inline constexpr const char* kUpdaterPath =
    "Contents/Taldercon Updater.app/Contents/MacOS/nativeUpdater";

// The update road: runs the bundle's updater in the bundle directory with
// "--nativePath" <bundle> "--nativeStartupPath" <bundle>/Contents
// "--nativeExecutable" <executable> followed by argv[1] to argv[argc-1], and
// waits for it. Exit status 0: relaunch and its result. Any other status, or a
// start the system refuses: the event "Updater failed for some reason...
// exiting with error." and 1.
int runUpdater(const Settings& settings, int argc, char** argv);

// Asks the system to open the bundle again as a new instance with
// relaunchArguments(argc, argv), without waiting for it: 0 once the request
// was accepted; when it fails, the box with Settings::bootstrapRelaunchError
// and 1.
int relaunch(const Settings& settings, int argc, char** argv);

// argv[1] to argv[argc-1] without the arguments that the settings read as
// "--repair" (every one that begins with it in any letter case): the new
// instance must not force the update again, which would relaunch it for ever.
std::vector<std::string> relaunchArguments(int argc, char** argv);
