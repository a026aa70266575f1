#pragma once

class Settings;

// Runs the legacy Java launcher and waits for it: the Java runtime's
// executable (Settings::javaDirectory joined with the platform's relative
// Java path) with "-cp" <launcher component directory>/<jar name>, the main
// class, "--winTen" when the system's friendly name contains "Windows 10",
// "--proxyHost" <host> "--proxyPort" <port> when the system proxy record holds
// both, then Settings::getJavaArguments(); in the game-data directory. The
// result of launchApplication.
bool StartJar(Settings& settings);
