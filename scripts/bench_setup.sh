#!/usr/bin/env bash
# What the benchmarks need beyond the tests' set-up: Debian's Rust tool chain and the Debian-packaged crate
# sources of serde_json, from which the writer's peer (bench/serde_peer) is built offline into the release
# build folder. Safe to run again; kept out of scripts/setup.sh so that the tests' set-up stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cargo rustc librust-serde-json-dev librust-serde-derive-dev)
. scripts/debian_packages.sh
install_missing_packages "${packages[@]}"

# Debian's cargo and rustc by their paths, whatever other tool chain comes first on PATH; the crates from
# /usr/share/cargo/registry (bench/serde_peer/.cargo/config.toml, read from the package's folder).
target_dir="$PWD/build/release/serde_peer"
cd bench/serde_peer
RUSTC=/usr/bin/rustc /usr/bin/cargo build --release --offline --quiet --target-dir "$target_dir"
