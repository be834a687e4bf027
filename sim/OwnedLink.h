// A symbolic link that names the simulated controller's line for as long as the sim runs.
// A leftover link (of a sim that was killed) is replaced; any other file at that place is
// refused. On destruction the link goes, unless another sim has taken the name meanwhile.
#pragma once

#include <string>

class OwnedLink {
public:
    OwnedLink(std::string path, std::string target);  // throws std::runtime_error
    ~OwnedLink();
    OwnedLink(const OwnedLink&) = delete;
    OwnedLink& operator=(const OwnedLink&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::string target_;
};
