#!/usr/bin/env bash
# Installs every Debian package the project needs, a Node.js new enough for the page, and the npm packages.
# Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain and build
  g++ cmake ninja-build ccache pkg-config make git
  # the C++ formatting that make test checks
  clang-format
  # libraries of the core
  libboost1.81-dev libssl-dev libsodium-dev nlohmann-json3-dev
  # IDNA for the URL parser; the trusted roots of certificate inspection
  libidn2-dev ca-certificates
  # Unicode lower-case forms (the bridge's title order)
  libicu-dev
  # tests, benchmarks, fuzzing
  googletest libgtest-dev libgmock-dev libbenchmark-dev afl++
  libsimdjson-dev  # the snapshot decode's peer in bench/ only, never linked into the application
  # the desktop shell and its tests
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  webkit2gtk-driver xvfb xauth dbus dbus-x11 at-spi2-core
  # synthetic keys for the save dialog; an independent maker of update signatures
  xdotool minisign
  libdbusmenu-glib-dev libx11-dev libgdk-pixbuf-2.0-dev libbrotli-dev
  # images
  libpng-dev libjpeg62-turbo-dev
  # the page's browser tests (Debian's browser, driven by playwright-core)
  chromium
  # independent checks of the page's cryptography tools
  openssl libengine-gost-openssl apache2-utils
)

. scripts/debian_packages.sh
install_missing_packages "${packages[@]}"

# A Node.js new enough for the page's tool chain, first on PATH from here on.
bash scripts/ensure_node.sh
. scripts/node_env.sh

# The page's packages, and those of the independent vault-file implementation that the vault tests run
# against, each installed again only when its lock file changed.
bash scripts/npm_ci.sh web tests/core/vault/interop
