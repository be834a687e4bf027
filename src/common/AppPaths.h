// Where the program keeps its files: the settings file, the log and the trace lie beside
// the executable; when the program may not write there (a copy installed under
// /usr, or in a folder the user cannot write), both move to the user's
// configuration folder with the same names.
#pragma once

#include <string>

struct AppPaths {
    std::string executable;
    std::string settingsFile;
    std::string logFile;
    std::string traceFile;  // beside the log
};

// The files of the given executable; configHome is the user's configuration
// folder, in which "VarloConsole/" is created when the files have to go there.
AppPaths AppPathsFor(const std::string& executablePath, const std::string& configHome);

// The files of the running program, with $XDG_CONFIG_HOME or else
// $HOME/.config as the configuration folder (%APPDATA% on Windows).
AppPaths DefaultAppPaths();
