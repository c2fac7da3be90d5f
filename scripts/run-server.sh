#!/bin/sh
# Starts the server in the foreground on the data folder.
set -eu
DATA_DIR=$(cd "$1" && pwd)
BUILD_DIR=$2
shift 2
SERVER="$BUILD_DIR/server/FabricaZumaroServerApp"
# Ports 227 and 211 are privileged: let the program bind them when not root.
if [ "$(id -u)" != "0" ] && command -v setcap >/dev/null 2>&1; then
    sudo setcap 'cap_net_bind_service=+ep' "$SERVER" || true
fi
echo "run-server: call it with: $BUILD_DIR/client/dms-client --settings $DATA_DIR/settings.conf --port <port> call TdmConexaoServer.ConectaBanco '[true, \"\", \"\", \"\", \"\"]'"
exec "$SERVER" --home "$DATA_DIR" "$@"
