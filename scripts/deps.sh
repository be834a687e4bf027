# Installs the Debian packages that building, testing and running need.
# Sourced by the other scripts; does nothing when everything is there already.
# The same names on Debian 12 and 13: the compilers and tools of LLVM come through Debian's
# unversioned packages, which bring the release's own version (14 on Debian 12, 19 on 13), so
# clang, its sanitizer and fuzzer libraries and llvm-symbolizer always match.

# Building the console and the simulated controller, and running them, on a virtual display
# when there is no other.
VARLO_RUN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libx11-dev
  libgtest-dev  # the build's configuration looks for it, tests or not
  fonts-liberation fonts-dejavu-core xvfb xauth
)
# The tests besides: the desktop tests' display, window manager and accessibility bus, the
# Debian package (dpkg-dev, and file for its library dependencies), the fuzzers (clang,
# libFuzzer) and the format check.
VARLO_TEST_PACKAGES=(
  xdotool xclip openbox x11-utils x11-xserver-utils dbus-daemon at-spi2-core python3-pyatspi
  dpkg-dev file
  clang libclang-rt-dev llvm clang-format
)

# Runs a command as root: as it is for root, through sudo for any other user.
varlo_as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo "$@"
  fi
}

# Everything that building and testing need, and the packages given.
varlo_install_deps() {
  varlo_install_packages "${VARLO_RUN_PACKAGES[@]}" "${VARLO_TEST_PACKAGES[@]}" "$@"
}

# What building and running the console need, and the packages given.
varlo_install_run_deps() {
  varlo_install_packages "${VARLO_RUN_PACKAGES[@]}" "$@"
}

varlo_install_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
    echo "Missing Debian packages, and no sudo to install them with. As root, run:" >&2
    echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  varlo_as_root apt-get update -qq
  varlo_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
}

# The Debian archive this machine installs from, as its apt sources name it (the first entry of
# the main archive).
varlo_debian_mirror() {
  local uri
  uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
    2>/dev/null | grep -v '^\s*#' | grep -oE 'https?://[^ ]+/debian/?( |$)' | head -n 1 |
    tr -d ' ') || true
  echo "${uri:-http://deb.debian.org/debian}"
}

# Lets dpkg install the packages of another architecture as well (Debian's multiarch, e.g. i386
# for the 32-bit Wine); the next installation reads the new package lists.
varlo_add_architecture() {
  [ "$(dpkg --print-architecture)" = "$1" ] && return 0
  dpkg --print-foreign-architectures | grep -qx "$1" && return 0
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
    echo "No sudo to add the $1 architecture with. As root, run: dpkg --add-architecture $1" >&2
    return 1
  fi
  echo "Adding the $1 architecture to dpkg"
  varlo_as_root dpkg --add-architecture "$1"
}
