#!/usr/bin/env bash
# Set-up, build and start Quintarel Ping.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
cmake --build build --target quintarel-ping
exec build/app/quintarel-ping "$@"
