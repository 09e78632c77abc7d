#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when they are missing.
# A no-op (no network, no apt) when everything is there already. Works as root or via sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev
  libopencv-dev libjpeg62-turbo-dev libpng-dev libtiff-dev
  libceres-dev libeigen3-dev
  libgoogle-glog-dev libgflags-dev
  libapriltag-dev
  libassimp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri
  fonts-liberation
)

# One query for every package; a package dpkg does not know is simply absent from the answer.
installed=$'\n'$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)$'\n'
missing=()
for pkg in "${PACKAGES[@]}"; do
  if [[ "$installed" != *$'\n'"$pkg install ok installed"$'\n'* ]]; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

# Through env: sudo drops the caller's environment, so an exported variable would not reach
# apt-get there.
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
