#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for tests and for trying several desks on one machine.
#
#   scripts/pg-test-server.sh start <dir>   makes a cluster in <dir> (which must not exist yet),
#                                           starts it and prints the libpq connection string
#   scripts/pg-test-server.sh stop <dir>    stops it and removes <dir>
#
# The server listens only on a Unix socket in <dir>, never on a network port. It asks for a
# password, which sits in a password file in <dir> (mode 0600) that the connection string names,
# so the string itself carries no secret. Run as root, the server runs as the unprivileged
# `postgres` user (initdb refuses root).
#
# Example, two desks on one server:
#   export BIRTHDESK_DATABASE=$(scripts/pg-test-server.sh start /tmp/bd-server)
#   ...
#   scripts/pg-test-server.sh stop /tmp/bd-server
set -euo pipefail

usage() {
    echo "usage: $0 start|stop <dir>" >&2
    exit 2
}
[ $# -eq 2 ] || usage
action=$1
dir=$2

bindir=""
for candidate in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    if [ -x "$candidate/initdb" ]; then
        bindir=$candidate
        break
    fi
done
[ -n "$bindir" ] || {
    echo "PostgreSQL server programs not found (install postgresql-15)" >&2
    exit 1
}

# Runs a server program as the user that owns the cluster.
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

case "$action" in
start)
    [ ! -e "$dir" ] || {
        echo "$dir exists already" >&2
        exit 1
    }
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    mkdir "$dir/data" "$dir/socket" "$dir/init"
    if [ "$(id -u)" -eq 0 ]; then
        id postgres >/dev/null 2>&1 || {
            echo "user postgres missing (install postgresql-15)" >&2
            exit 1
        }
        # The server's user must reach its folders; the password file stays root's.
        chmod 0711 "$dir"
        chown postgres: "$dir/data" "$dir/socket" "$dir/init"
        runuser -u postgres -- test -x "$dir" || {
            echo "user postgres cannot reach $dir: give every folder above it o+x" >&2
            rm -rf "$dir"
            exit 1
        }
    fi
    chmod 0700 "$dir/data" "$dir/init"
    chmod 0755 "$dir/socket"
    password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
    pwfile="$dir/init/password"
    printf '%s\n' "$password" >"$pwfile"
    [ "$(id -u)" -ne 0 ] || chown postgres: "$pwfile"
    as_owner "$bindir/initdb" -D "$dir/data" -U birthdesk --pwfile="$pwfile" \
        --auth-local=scram-sha-256 --auth-host=reject -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        exit 1
    }
    rm -rf "$dir/init"
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/data/server.log" -w -t 60 \
        -o "-c listen_addresses='' -c unix_socket_directories='$dir/socket' -c max_connections=200" \
        start >/dev/null || {
        cat "$dir/data/server.log" >&2 2>/dev/null || true
        exit 1
    }
    # hostname:port:database:username:password, one line for any database of this cluster.
    umask 077
    printf '%s:5432:*:birthdesk:%s\n' "$dir/socket" "$password" >"$dir/pgpass"
    chmod 0600 "$dir/pgpass"
    echo "host=$dir/socket port=5432 dbname=postgres user=birthdesk passfile=$dir/pgpass"
    ;;
stop)
    [ -d "$dir" ] || exit 0
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
    fi
    rm -rf "$dir"
    ;;
*)
    usage
    ;;
esac
