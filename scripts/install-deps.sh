#!/bin/sh
# Installs the Debian packages the build, the server and the tests need.
# Only missing packages are installed; sudo is used when not running as root.
set -eu

PACKAGES="
build-essential cmake ninja-build ccache pkg-config
clang libclang-rt-14-dev
libgtest-dev libgmock-dev libbenchmark-dev
zlib1g-dev libssl-dev libasio-dev nlohmann-json3-dev libsimdjson-dev libdeflate-dev libfmt-dev libcli11-dev
libsoci-dev libboost-dev
firebird3.0-server-core libfbclient2 firebird-dev firebird3.0-utils firebird3.0-server
unixodbc-dev tdsodbc libsqliteodbc
libcurl4-openssl-dev openssl python3-aiosmtpd iproute2
libxml2-dev libxmlsec1-dev libxmlsec1-openssl xmlsec1 libpugixml-dev
libcairo2-dev libzint-dev fonts-dejavu-core poppler-utils zbar-tools
chromium chromium-driver
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "install-deps: installing$missing"
SUDO=""
if [ "$(id -u)" != "0" ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
