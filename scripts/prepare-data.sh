#!/bin/sh
# Prepares the server's data folder on first use: tessal.ini naming the
# configuration folder, ConexaoServidor.dat, a settings file with fresh
# random secrets readable only by this user, and the embedded demo database.
# Existing files are kept.
set -eu
DATA_DIR=$1
BUILD_DIR=$2
mkdir -p "$DATA_DIR/config"
DATA_DIR=$(cd "$DATA_DIR" && pwd)

if [ ! -f "$DATA_DIR/tessal.ini" ]; then
    echo "$DATA_DIR/config" > "$DATA_DIR/tessal.ini"
fi

if [ ! -f "$DATA_DIR/config/ConexaoServidor.dat" ]; then
    cat > "$DATA_DIR/config/ConexaoServidor.dat" <<DAT
// Configuration of the dealership server.
[BANCODADOS]=INTERBASE
[DATABASE]=$DATA_DIR/dms.fdb
[PORTA]=FABRICAZUMARO:227
[DIRATUALIZACAO]=$DATA_DIR/update
DAT
    mkdir -p "$DATA_DIR/update"
fi

SETTINGS="$DATA_DIR/settings.conf"
if [ ! -f "$SETTINGS" ]; then
    secret() { tr -dc 'A-Za-z0-9' < /dev/urandom | head -c "$1"; }
    umask 077
    cat > "$SETTINGS" <<CONF
# Server secrets: readable only by the server's user.
# The login pair and the PC1 key must equal the client programs' values.
auth_user = $(tr -dc 'A-Z' < /dev/urandom | head -c 4)
auth_password = $(secret 17)
pc1_key = $(secret 15)
cipher_key = $(secret 32)
db_password = $(secret 20)
admins = ADMIN
# The monitor page (http://127.0.0.1:8227/, loopback only) and its login.
monitor_port = 8227
admin_user = admin
admin_password = $(secret 20)
CONF
    chmod 600 "$SETTINGS"
    echo "prepare-data: created $SETTINGS with fresh secrets (login pair, PC1 key, cipher key)."
fi
if [ ! -f "$DATA_DIR/dms.fdb" ]; then
    "$BUILD_DIR/schema/dms-create-db" "$DATA_DIR/dms.fdb"
fi
echo "prepare-data: data folder $DATA_DIR; settings in $SETTINGS"
