#pragma once

#include <string>
#include <vector>

#include "application/utils/Settings.h"

// The first steps that both start-up flows share.

// Sets the process locale from the environment, builds the run's Settings
// from arguments (program path first) and logs the runtime information.
// arguments must outlive the result.
Settings commonSetup(std::vector<std::string>& arguments);

// Ten Info log lines, each also a "config" breadcrumb: version, system,
// application-data folder, executable, application, game-data, launcher,
// Java and temporary directories, 64-bit flag; then printProxyInformation.
void printRuntimeInfo(const Settings& settings);

// One Info line and "config" breadcrumb for each kind of system proxy setting
// present in ProxyInformation::instance; the values are never written.
void printProxyInformation();
