/*
 * Walks the numeric entries of the proc folder and, for each process but the caller's own,
 * compares the link text of its descriptors with the node's path, stopping at the first match.
 * Each folder is opened relative to its parent's descriptor and closed by its Folder. What cannot
 * be opened or read counts as not holding the node, so false means that no holder was seen.
 */
#include "PortHolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FolderCloser {
    void operator()(DIR* folder) const { closedir(folder); }
};
using Folder = std::unique_ptr<DIR, FolderCloser>;

Folder OpenFolderAt(int parent, const char* path) {
    const int fd = openat(parent, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // On success the DIR owns the descriptor and closedir closes it; only after a failure is it
    // still ours to close.
    DIR* folder = fdopendir(fd);
    if (folder == nullptr)
        close(fd);
    return Folder(folder);
}

bool IsProcessEntry(const char* name) {
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9')
            return false;
    }
    return true;
}

// Reads the links of the process's descriptors. A process that is gone meanwhile, or that is
// another user's, shows none.
bool ProcessHasOpen(int procFd, const char* pid, const std::string& nodePath) {
    // Room for the digits of a pid and "/fd": 4194304/fd takes 10 characters and the terminator.
    char fdFolderPath[32];
    std::snprintf(fdFolderPath, sizeof fdFolderPath, "%s/fd", pid);
    const Folder descriptors = OpenFolderAt(procFd, fdFolderPath);
    if (!descriptors)
        return false;
    const int fdFolder = dirfd(descriptors.get());
    char target[4096];
    while (const dirent* entry = readdir(descriptors.get())) {
        if (entry->d_name[0] == '.')
            continue;
        // readlinkat adds no terminator, so the length must match before the bytes are compared; a
        // failed call's -1 equals no path's size.
        const ssize_t length = readlinkat(fdFolder, entry->d_name, target, sizeof target);
        if (length == static_cast<ssize_t>(nodePath.size()) &&
            std::memcmp(target, nodePath.data(), nodePath.size()) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool AnotherProcessHasOpen(const std::string& procRoot, const std::string& nodePath) {
    const Folder processes = OpenFolderAt(AT_FDCWD, procRoot.c_str());
    if (!processes)
        return false;
    const int procFd = dirfd(processes.get());
    char self[16];
    std::snprintf(self, sizeof self, "%d", static_cast<int>(getpid()));
    while (const dirent* entry = readdir(processes.get())) {
        if (IsProcessEntry(entry->d_name) && std::strcmp(entry->d_name, self) != 0 &&
            ProcessHasOpen(procFd, entry->d_name, nodePath)) {
            return true;
        }
    }
    return false;
}
