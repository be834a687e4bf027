#include "OwnedLink.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Made beside the final name and renamed over it, so the name never points nowhere and an
// old link is replaced in one step.
void LinkAtomically(const fs::path& path, const fs::path& target) {
    const fs::path temporary = path.string() + ".new-" + std::to_string(getpid());
    fs::remove(temporary);
    fs::create_symlink(target, temporary);
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary);
        throw fs::filesystem_error("cannot make the link", path, error);
    }
}

}  // namespace

OwnedLink::OwnedLink(std::string path, std::string target)
    : path_(std::move(path)), target_(std::move(target)) {
    const auto status = fs::symlink_status(path_);
    if (fs::exists(status) && !fs::is_symlink(status)) {
        throw std::runtime_error(path_ + " exists and is not a link; not replacing it");
    }
    LinkAtomically(path_, target_);
}

OwnedLink::~OwnedLink() {
    std::error_code error;
    if (fs::read_symlink(path_, error) == target_ && !error)
        fs::remove(path_, error);
}
