/*
 * Creates empty sys, dev and lock trees under one folder and returns a set-up that points there,
 * with an end-of-program action that does nothing.
 */
#include "ConsoleInFolder.h"

#include "AppPaths.h"

ConsoleSetup ConsoleSetupIn(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "sys/class/tty");
    std::filesystem::create_directories(folder / "dev");
    std::filesystem::create_directories(folder / "lock");
    return ConsoleSetup{
        AppPathsFor((folder / "VarloConsole").string(), (folder / "config").string()),
        (folder / "sys").string(), (folder / "dev").string(),
        HolderChecks{(folder / "lock").string()}, [] {}};
}
