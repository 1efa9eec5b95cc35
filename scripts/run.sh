#!/bin/sh
# Builds the demo and starts it from data/, where the ship model lives.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" demo
cd "$root"
cmake --preset demo >/dev/null
CMAKE_BUILD_PARALLEL_LEVEL=$(nproc) cmake --build --preset demo
cd "$root/data"
exec "$root/build-demo/shiprain"
