#!/bin/sh
# Builds the demo and starts it from data/, where the ship model lives.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
install_deps demo
build_with_preset demo shiprain
cd "$root/data"
exec "$DEMO_BUILD/shiprain"
