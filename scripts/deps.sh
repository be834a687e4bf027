# Installs the Debian packages that building, testing and running need.
# Sourced by the other scripts; does nothing when everything is there already.
VARLO_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation xvfb xauth xdotool
  openbox x11-utils dbus-daemon at-spi2-core python3-pyatspi
  dpkg-dev
  clang-14 libclang-rt-14-dev llvm-14
)

varlo_install_deps() {
  local missing=()
  local pkg
  for pkg in "${VARLO_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
