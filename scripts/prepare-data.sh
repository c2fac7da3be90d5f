#!/bin/sh
# Prepares the server's data folder on first use: tessal.ini naming the
# configuration folder, ConexaoServidor.dat, a settings file with fresh
# random secrets readable only by this user, and the embedded demo database.
# Existing files are kept.
#
# DMS_DATABASE=host/port:/path/dms.fdb serves a database on a Firebird server
# instead (several server processes can share it): ConexaoServidor.dat names
# it, and the demo database is created there unless it already exists, as
# db_user / firebird_password of the settings file (or DMS_DB_USER /
# DMS_FIREBIRD_PASSWORD) say.
set -eu
DATA_DIR=$1
BUILD_DIR=$2
mkdir -p "$DATA_DIR/config"
DATA_DIR=$(cd "$DATA_DIR" && pwd)
DATABASE=${DMS_DATABASE:-$DATA_DIR/dms.fdb}
case "$DATABASE" in
    /*|.*) SERVER_DB=0 ;;
    ?:*) SERVER_DB=0 ;;
    *:*) SERVER_DB=1 ;;
    *) SERVER_DB=0 ;;
esac

if [ ! -f "$DATA_DIR/tessal.ini" ]; then
    echo "$DATA_DIR/config" > "$DATA_DIR/tessal.ini"
fi

if [ ! -f "$DATA_DIR/config/ConexaoServidor.dat" ]; then
    cat > "$DATA_DIR/config/ConexaoServidor.dat" <<DAT
// Configuration of the dealership server.
[BANCODADOS]=INTERBASE
[DATABASE]=$DATABASE
[PORTA]=FABRICAZUMARO:227
[DIRATUALIZACAO]=$DATA_DIR/update
DAT
    mkdir -p "$DATA_DIR/update"
elif [ -n "${DMS_DATABASE:-}" ]; then
    # An existing data folder now served from the database named.
    sed -i "s|^\[DATABASE\]=.*|[DATABASE]=$DATABASE|" "$DATA_DIR/config/ConexaoServidor.dat"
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
if [ "$SERVER_DB" = 1 ]; then
    # On a Firebird server: create the demo database unless it is there.
    if ! out=$("$BUILD_DIR/schema/dms-create-db" --settings "$SETTINGS" "$DATABASE" 2>&1); then
        case "$out" in
            *"File exists"*|*"already exists"*)
                echo "prepare-data: $DATABASE already exists; using it." ;;
            *)
                echo "$out" >&2
                exit 1 ;;
        esac
    else
        echo "$out"
    fi
elif [ ! -f "$DATABASE" ]; then
    "$BUILD_DIR/schema/dms-create-db" "$DATABASE"
fi
echo "prepare-data: data folder $DATA_DIR; database $DATABASE; settings in $SETTINGS"
