#pragma once

class Settings;

// Loads the launcher core ("launcher.bundle" in the launcher component
// directory) and runs it on the calling thread: hands it the shared log (when
// the log file is open), the version information, the open-source credits
// and the launcher manifest URL, then RunLauncher with the absolute game-data
// directory, an empty text, the lock directory (or an empty text) and argc
// and argv unchanged. Returns true once RunLauncher has returned, whatever it
// returned. Returns false when a directory cannot be made absolute or the
// system has no library name (each an Error event), or when the core cannot
// be loaded (an Error breadcrumb and a message box, false once the user has
// dismissed it); the caller then invalidates the installed versions.
bool StartLibrary(Settings& settings, int argc, char** argv);
