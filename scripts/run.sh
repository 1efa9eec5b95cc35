#!/bin/sh
# Builds the demo and starts it from data/, where the ship model lives.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" demo
cmake -S "$root" -B "$root/build-demo" -DSHIPRAIN_TESTS=OFF -DSHIPRAIN_BENCH=OFF \
    -DSHIPRAIN_CONVERTER=OFF >/dev/null
cmake --build "$root/build-demo" --target shiprain -j "$(nproc)"
cd "$root/data"
exec "$root/build-demo/shiprain"
