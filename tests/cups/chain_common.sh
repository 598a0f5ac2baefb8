# Shared by the chain tests: a server-bin folder holding the built filter beside the system's
# filters, and the check of a stream's pages and plane sets.

# The system's server-bin folder, whose filters, backends and helpers the tests reuse.
system_serverbin=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)

# make_serverbin FOLDER FILTER: FOLDER/filter holds every system filter and rastertobandjet.
make_serverbin() {
  mkdir -p "$1/filter"
  local f
  # An installed rastertobandjet is left out: copying onto a link to it would overwrite it.
  for f in "$system_serverbin"/filter/*; do
    [ "${f##*/}" = rastertobandjet ] || ln -s "$f" "$1/filter/"
  done
  cp "$2" "$1/filter/rastertobandjet"
  chmod 0755 "$1" "$1/filter" "$1/filter/rastertobandjet"
}

# stream_facts CLI STREAM MODE: "PAGES PLANES" of a valid stream (planes: the letters sent, in
# order), or nothing when the stream is invalid.
stream_facts() {
  local text
  text=$("$1" inspect --mode "$3" --json "$2") || return 1
  grep -q '"valid": true' <<<"$text" || return 1
  local pages planes
  pages=$(grep -c '{"offset":' <<<"$text")
  planes=$(grep -o '"plane": "[^"]*"' <<<"$text" | cut -d'"' -f4 | sort -u | tr -d '\n')
  echo "$pages $planes"
}

# page_sequence CLI STREAM MODE REFERENCE FOLDER: the pages of STREAM, decoded and rendered, each
# named by the number of the REFERENCE stream's page it equals ("?" for none), in order, e.g.
# "1 1 2 2 3 3". FOLDER holds the renders.
page_sequence() {
  local cli=$1 stream=$2 mode=$3 reference=$4 folder=$5
  mkdir -p "$folder"
  rm -f "$folder"/*.png
  "$cli" inspect -q --mode "$mode" --png "$folder/reference-%d.png" "$reference" || return 1
  "$cli" inspect -q --mode "$mode" --png "$folder/page-%d.png" "$stream" || return 1
  local -A numbers=()
  local n sum sequence=()
  for ((n = 1; ; ++n)); do
    [ -f "$folder/reference-$n.png" ] || break
    numbers[$(md5sum <"$folder/reference-$n.png" | cut -d' ' -f1)]=$n
  done
  for ((n = 1; ; ++n)); do
    [ -f "$folder/page-$n.png" ] || break
    sum=$(md5sum <"$folder/page-$n.png" | cut -d' ' -f1)
    sequence+=("${numbers[$sum]:-?}")
  done
  echo "${sequence[*]}"
}

# start_private_cupsd WORK [SERVERBIN]: a scheduler of the caller's own on the Unix socket
# WORK/cups.sock, with its configuration, state, spool and logs below WORK (the folders conf,
# cache, state, spool/tmp and logs must exist) and `file:` devices allowed; SERVERBIN, when
# given, replaces CUPS's server-bin folder. Sets CUPS_SERVER for the clients and daemon_pid for
# the caller to end it by; returns 1 when the scheduler does not answer within about 10 s.
start_private_cupsd() {
  local work=$1 serverbin=${2:-}
  {
    echo "ServerRoot $work/conf"
    if [ -n "$serverbin" ]; then
      echo "ServerBin $serverbin"
      echo "DataDir /usr/share/cups"
    fi
    cat <<CONF
CacheDir $work/cache
StateDir $work/state
RequestRoot $work/spool
TempDir $work/spool/tmp
ErrorLog $work/logs/error_log
AccessLog $work/logs/access_log
PageLog $work/logs/page_log
FileDevice Yes
User lp
Group lp
SystemGroup root
CONF
  } >"$work/conf/cups-files.conf"
  cat >"$work/conf/cupsd.conf" <<CONF
Listen $work/cups.sock
LogLevel debug
Browsing No
WebInterface No
DefaultAuthType None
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
  export CUPS_SERVER=$work/cups.sock
  cupsd -f -c "$work/conf/cupsd.conf" -s "$work/conf/cups-files.conf" </dev/null >"$work/logs/cupsd.out" 2>&1 &
  daemon_pid=$!
  local try
  for try in $(seq 100); do timeout 5 lpstat -r >/dev/null 2>&1 && return 0; sleep 0.1; done
  cat "$work/logs/cupsd.out" "$work/logs/error_log" >&2 || true
  return 1
}
