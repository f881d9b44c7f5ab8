#!/usr/bin/env bash
# A throwaway CUPS print server for the tests, all of it inside one folder: its own
# configuration, spool, cache, log and output folders, reached only through a Unix socket there
# (never the system's server, never a network port). Its default queue `pdf` runs a job through
# the print service's own PDF filter, as for a PDF printer, and writes what it would send the
# printer to <folder>/out/pdf (each job replaces the last).
# Usage: cups-test-server.sh start <folder> [empty]   prints the socket, for CUPS_SERVER;
#                                                     `empty`: a server without any queue
#        cups-test-server.sh stop <folder>
set -euo pipefail
action=${1:-}
dir=${2:-}
queues=${3:-pdf}
if [ -z "$action" ] || [ -z "$dir" ]; then
    echo "usage: $0 start|stop <folder>" >&2
    exit 2
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
socket=$dir/cups.sock

stop() {
    [ -f "$dir/cupsd.pid" ] || return 0
    local pid
    pid=$(cat "$dir/cupsd.pid")
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
    fi
    rm -f "$dir/cupsd.pid"
}

case "$action" in
stop)
    stop
    exit 0
    ;;
start) ;;
*)
    echo "usage: $0 start|stop <folder>" >&2
    exit 2
    ;;
esac

cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
lpadmin=$(command -v lpadmin || echo /usr/sbin/lpadmin)
ppd=/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd
for need in "$cupsd" "$lpadmin" "$ppd" /usr/lib/cups/filter/pdftopdf /usr/lib/cups/filter/gziptoany; do
    if [ ! -e "$need" ]; then
        echo "cups-test-server: $need is missing (scripts/setup.sh installs it)" >&2
        exit 1
    fi
done

stop
# Every start is a fresh server: no queue, job or setting of an earlier one.
rm -rf "$dir"/{etc,spool,cache,log,state,out}
mkdir -p "$dir"/{etc,spool/tmp,cache,log,state,out}
chmod 0755 "$dir" "$dir"/{etc,cache,log,state,out}
chmod 0710 "$dir/spool"
chmod 1777 "$dir/spool/tmp" "$dir/out"
user=$(id -un)
group=$(id -gn)
if [ "$(id -u)" -eq 0 ]; then
    # Run as root, the server hands jobs to an unprivileged user; the files stay root's.
    user=lp
    group=lp
fi

cat >"$dir/etc/cups-files.conf" <<CONF
User $user
Group $group
SystemGroup $(id -gn)
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/state/printcap
FileDevice Yes
CONF

cat >"$dir/etc/cupsd.conf" <<CONF
Listen $socket
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
DefaultEncryption Never
WebInterface No
LogLevel debug
MaxLogSize 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
chmod 0644 "$dir"/etc/*.conf

"$cupsd" -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" </dev/null >"$dir/log/cupsd.out" 2>&1 &
echo $! >"$dir/cupsd.pid"
for _ in $(seq 100); do
    [ -S "$socket" ] && break
    if ! kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ ! -S "$socket" ]; then
    echo "cups-test-server: cupsd did not start; its log:" >&2
    cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
    stop
    exit 1
fi

export CUPS_SERVER=$socket
if [ "$queues" = empty ]; then
    echo "$socket"
    exit 0
fi
# The service's generic PDF printer, given the large papers a certificate may need as well
# (ISO B4 and A3, with the same margins as its A4).
sed -e 's|^\*PageSize A4/A4: .*|&\n*PageSize ISOB4/B4: ""\n*PageSize A3/A3: ""|' \
    -e 's|^\*PageRegion A4/A4: .*|&\n*PageRegion ISOB4/B4: ""\n*PageRegion A3/A3: ""|' \
    -e 's|^\*ImageableArea A4/A4: .*|&\n*ImageableArea ISOB4/B4: "18 36 691 965"\n*ImageableArea A3/A3: "18 36 824 1155"|' \
    -e 's|^\*PaperDimension A4/A4: .*|&\n*PaperDimension ISOB4/B4: "709 1001"\n*PaperDimension A3/A3: "842 1191"|' \
    "$ppd" >"$dir/etc/pdf.ppd"
"$lpadmin" -p pdf -E -v "file://$dir/out/pdf" -P "$dir/etc/pdf.ppd" 2>"$dir/log/lpadmin.out" || {
    echo "cups-test-server: the queue could not be made:" >&2
    cat "$dir/log/lpadmin.out" "$dir/log/error_log" >&2 2>/dev/null || true
    stop
    exit 1
}
"$lpadmin" -d pdf
echo "$socket"
