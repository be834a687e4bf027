# Installs the Debian packages that building, testing and running need.
# Sourced by the other scripts; does nothing when everything is there already.
VARLO_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libx11-dev
  libgtest-dev
  fonts-liberation fonts-dejavu-core xvfb xauth xdotool xclip
  openbox x11-utils x11-xserver-utils dbus-daemon at-spi2-core python3-pyatspi
  dpkg-dev
  clang-14 libclang-rt-14-dev llvm-14 clang-format
)

varlo_install_deps() {
  local missing=()
  local pkg
  for pkg in "${VARLO_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  # As root apt-get runs as it is; any other user needs sudo for it.
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Missing Debian packages, and no sudo to install them with. As root, run:" >&2
      echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
