#!/usr/bin/env bash
# Installs what is missing, builds the tool, writes the sample rig folder and starts the tool.
#
#   ./scripts/run.sh
#
# Build folder: build (Ninja, RelWithDebInfo; the same folder scripts/test.sh uses).
# Sample images: ./sample-rig (six camera images rig_l.jpg ... rig_r2.jpg; choose this folder
# with "Open a File"). The tool runs in build/, so its log files go to build/log/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tarnwick make_sample_rig

sample="$root/sample-rig"
if [ ! -f "$sample/rig_r2.jpg" ]; then
  build/tools/make_sample_rig "$sample"
fi
echo "run.sh: sample rig images in $sample (choose this folder with \"Open a File\")"
echo "run.sh: log files in $root/build/log"

cd build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display. Start the tool on a virtual X display with:"
  echo "  cd $root/build && xvfb-run -a -s \"-screen 0 1920x1080x24\" ./src/app/tarnwick"
  exit 0
fi
exec ./src/app/tarnwick "$@"
