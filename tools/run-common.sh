# The set-up the one-tuner box runs share (tools/run-crash,
# tools/run-diskfill): a fresh root under a temporary folder, the log sink,
# the one-input NTSC board, the decoder's simulator and the front panel, a
# formatted disk image, the event switcher with mfsd and master control, a
# lineup of channels 4 and 5, the resources, then vismora watching channel 5.
# Sourced, not run; a run calls, in order:
#   run_root NAME WHAT           the root /tmp/kelu-NAME-*, and its clean-up
#   install_box                  the programs, the disks, the hardware
#   start_box [KELURES SETTING]...  the switcher, the lineup, the resources
#                                (kelures' table with these settings), vismora
# and then uses wait_until, wait_log, kelush, box_now, schedule_five,
# root_processes, box_processes, start_hardware, start_vismora, watch_five.
# The runs with a set-up of their own (tools/run-box, run-scheduler,
# run-satellite) source it for start_board, quiet_output and show_reboot
# alone (their own functions of the same names come after it).
# "KELU_BUILD_DIR" names another build tree (the tests' own);
# "KELU_RUN_START_WAIT" bounds, in seconds, each simulator's start (10);
# "KELU_RUN_RESTART_WAIT" vismora's way back to live caching after a stop or
# a crash (240; a bound of 90 s was passed twice on a loaded machine).
# tools/run-box and tools/run-satellite call quiet_output before all else
# and quiet_done last of all.

# The awk of a filter that reads a run as it goes: mawk, Debian's default,
# reads a pipe a buffer at a time and so holds a slow run's lines back until
# the buffer fills, unless it is interactive; gawk and the others read a
# line as it comes and know no -W interactive.
if awk -W version </dev/null 2>/dev/null | grep -q '^mawk'; then
  line_awk=(awk -W interactive)
else
  line_awk=(awk)
fi

# quiet_output: from here on the run's output, its errors with it and in
# order, goes to the terminal line by line through tools/run-quiet.awk,
# which counts what looks like a fault and is not and explains it at the
# end. The filter ignores Ctrl-C: the run stops on it, and what the run
# says while it stops still comes through.
quiet_output() {
  exec > >(trap '' INT; exec "${line_awk[@]}" -f tools/run-quiet.awk) 2>&1
  quiet_filter=$!
}
# quiet_done: the run's last words: its output closed, the filter's summary
# is waited for (10 s at most: a process the run could not end may hold the
# output open), so that it comes before the shell's prompt.
quiet_done() {
  [ -n "${quiet_filter:-}" ] || return 0
  exec >/dev/null 2>&1
  local i
  for i in $(seq 100); do
    kill -0 "$quiet_filter" 2>/dev/null || break
    sleep 0.1 || true
  done
  quiet_filter=
}

# run_root NAME WHAT: the run's root, exported to all it starts, removed
# with everything that carries it on every way out.
run_root() {
  build="${KELU_BUILD_DIR:-$PWD/build}"
  unset ZEL_POOL_DIR ZEL_POOL_PREFIX
  # Apart from the export: a failed mktemp must stop the run before it
  # makes folders below "/".
  KELU_ROOT=$(mktemp -d "/tmp/kelu-$1-XXXXXX")
  export KELU_ROOT
  sink= board= decoder= panel= vismora=
  trap cleanup EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 141' PIPE
  trap 'exit 143' TERM
  export TMP_DIR="$KELU_ROOT/tmp" ZEL_RTPRI="${ZEL_RTPRI:-none}"
  export KELU_DECODER_RECORD_MAX_MB="${KELU_DECODER_RECORD_MAX_MB:-16}"
  mkdir -p "$KELU_ROOT"/{tmp,var/tmp,var/log,dev,tvbin,bin,etc}
  chmod 700 "$KELU_ROOT/tmp"
  echo "$2 box root: $KELU_ROOT"
  log="$KELU_ROOT/var/log/messages"
}

# wait_until COMMAND TENTHS WHAT: true once COMMAND succeeds, false after
# the wait; a line every 10 s, as a silent run looks stopped.
wait_until() {
  local i
  for i in $(seq "$2"); do
    eval "$1" && return 0
    [ $((i % 100)) -ne 0 ] || echo "waiting for $3: $((i / 10)) s"
    sleep 0.1 || true
  done
  eval "$1"
}
# wait_log TEXT TENTHS [FROM]: TEXT in the log from line FROM on.
wait_log() {
  local wanted=$1 from=${3:-1}
  wait_until 'tail -n +"$from" "$log" 2>/dev/null | grep -q -a -F -- "$wanted"' "$2" "\"$1\""
}

# start_board KIND LOG [NAME=VALUE]...: the capture driver's kernel
# (fpgahost) on a simulated NTSC board of KIND that plays the fixtures at
# their rate, with the further board settings given (the carriers), its
# output added to LOG; "board" is its pid. True once its pid file is there,
# false after the wait (KELU_RUN_START_WAIT).
start_board() {
  local kind=$1 out=$2
  shift 2
  rm -f "$KELU_ROOT/var/run/fpgahost.pid"
  env KELU_BOARD_KIND="$kind" KELU_BOARD_STANDARD=NTSC KELU_BOARD_MEDIA="$build/fixtures/media" \
    KELU_BOARD_PACE=realtime "$@" "$build/fpgahost" sTVStandard=NTSC >>"$out" 2>&1 &
  board=$!
  wait_until '[ -f "$KELU_ROOT/var/run/fpgahost.pid" ]' "$(( ${KELU_RUN_START_WAIT:-10} * 10 ))" "the board"
}

# The simulators and the sink carry the root as the box does: a reboot
# ends them too, and they come back before the box.
start_hardware() {
  local tenths=$(( ${KELU_RUN_START_WAIT:-10} * 10 ))
  rm -f "$KELU_ROOT/dev/log"
  "$build/tools/kelulogd" &
  sink=$!
  wait_until '[ -S "$KELU_ROOT/dev/log" ]' "$tenths" "the log sink" || echo "the log sink did not start"
  start_board 1 "$KELU_ROOT/fpgahost.log" KELU_BOARD_CARRIERS="113000000 123000000" || echo "the board did not start"
  rm -f "$KELU_ROOT/dev/mem2"
  "$build/tools/kelusim" decoder >>"$KELU_ROOT/decoder.log" 2>&1 &
  decoder=$!
  wait_until '[ -e "$KELU_ROOT/dev/mem2" ]' "$tenths" "the decoder" || echo "the decoder did not start"
  rm -f "$KELU_ROOT/dev/ttyS0.ctl"
  "$build/tools/kelusim" frontpanel >>"$KELU_ROOT/frontpanel.log" 2>&1 &
  panel=$!
  wait_until '[ -S "$KELU_ROOT/dev/ttyS0.ctl" ]' "$tenths" "the front panel" || echo "the front panel did not start"
}
# root_processes: the live processes that carry this root (this shell does
# not: it exported the root after it started).
root_processes() {
  local env pid stat
  for env in /proc/[0-9]*/environ; do
    pid=${env#/proc/}; pid=${pid%/environ}
    grep -q -z -x -F "KELU_ROOT=$KELU_ROOT" "$env" 2>/dev/null || continue
    read -r stat <"/proc/$pid/stat" 2>/dev/null || continue
    stat=${stat##*) }
    [ "${stat%% *}" = Z ] || echo "$pid"
  done
}
# box_processes: those of them that are the box's program.
box_processes() {
  local pid
  for pid in $(root_processes); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" != "$(readlink -f "$build/app/keluapp")" ] || echo "$pid"
  done
}
# show_reboot: when the box rebooted during the run, its record and the
# log's last lines (those of the process that rebooted it, then the
# log's own), said before the root goes: a box process that died unasked
# is otherwise never explained.
show_reboot() {
  [ -s "$KELU_ROOT/var/log/reboots" ] && [ -z "${reboot_shown:-}" ] || return 0
  reboot_shown=1
  local pid
  echo "--- the box rebooted during the run: its record, its last lines, the log's last lines"
  tail -n 5 "$KELU_ROOT/var/log/reboots"
  pid=$(awk 'NR == 1 { print $2 }' "$KELU_ROOT/var/log/reboots")
  [ -z "$pid" ] || grep -a -F "[$pid]" "$KELU_ROOT/var/log/messages" 2>/dev/null | tail -n 30 || true
  echo "..."
  tail -n 20 "$KELU_ROOT/var/log/messages" 2>/dev/null || true
}
remove_pools() {
  local key
  for key in "$KELU_ROOT"/var/tmp/*.mpkey; do
    [ -f "$key" ] || continue
    set -- $(od -An -t u1 -j 8 -N 4 "$key")
    [ $# -eq 4 ] || continue
    ipcrm -M $(( ($1 << 24) | ($2 << 16) | ($3 << 8) | $4 )) 2>/dev/null || true
  done
}
# cleanup: the box stopped as it stops itself, then whatever still carries
# the root (a client the run left, a process the switcher no longer knows)
# killed, its pools and its root removed.
cleanup() {
  [ -n "${KELU_ROOT:-}" ] || return 0
  local p
  [ -z "$vismora" ] || kill -KILL "$vismora" 2>/dev/null || true
  for p in "$panel" "$board" "$decoder"; do [ -z "$p" ] || kill "$p" 2>/dev/null || true; done
  "$KELU_ROOT/tvbin/switcherstart" -k >/dev/null 2>&1 || true
  [ -z "$sink" ] || kill "$sink" 2>/dev/null || true
  [ -z "$sink" ] || wait "$sink" 2>/dev/null || true
  for p in $(root_processes); do kill -KILL "$p" 2>/dev/null || true; done
  remove_pools
  show_reboot
  cd /
  rm -rf -- "$KELU_ROOT"
}

kelush() { ./kelush 2>&1 | grep -v '^WARNING: ' || true; }
# box_now: the box's clock, the host's plus the offset its processes share.
box_now() {
  local offset=0
  if [ -f "$KELU_ROOT/var/run/clock-offset" ]; then
    # The magic word, then the offset in nanoseconds (host order, 64 bits).
    set -- $(od -An -t u4 -N 4 "$KELU_ROOT/var/run/clock-offset") \
           $(od -An -t d8 -j 8 -N 8 "$KELU_ROOT/var/run/clock-offset")
    [ $# -eq 2 ] && [ "$1" = "$((0x4b434c4b))" ] && offset=$(( $2 / 1000000000 ))
  fi
  echo $(( $(date +%s) + offset ))
}

# install_box: the programs and their files in the root, the two disks
# formatted, the hardware started.
install_box() {
  local p
  "$build/tools/mkosd"
  cmake --install "$build" --prefix "$KELU_ROOT" >/dev/null
  for p in vismora switcherstart mcp mfsd dbgc-mcp kelush; do
    ln -sf "$build/app/keluapp" "$KELU_ROOT/tvbin/$p"
  done
  mkdir -p "$KELU_ROOT/tvlib/font" "$KELU_ROOT/tvlib/idl"
  cp "$build"/tvlib/font/*.ttf "$KELU_ROOT/tvlib/font/" 2>/dev/null || true
  cp "$build"/tvlib/idl/*.tvbin "$KELU_ROOT/tvlib/idl/" 2>/dev/null || true
  truncate -s 256M "$KELU_ROOT/hda10.img"
  truncate -s 8G "$KELU_ROOT/hda11.img"
  export KELU_DISKS="/dev/hda10=$KELU_ROOT/hda10.img:/dev/hda11=$KELU_ROOT/hda11.img"
  export MFS_DEVICE="/dev/hda10 /dev/hda11"
  echo "--- formatting /dev/hda10 /dev/hda11"
  "$build/tools/mkmfs" /dev/hda10 /dev/hda11
  start_hardware
}

# start_vismora: in a group of its own, as the switcher's clients are.
start_vismora() {
  INPUT_COUNT=1 setsid ./vismora >>"$KELU_ROOT/vismora.out" 2>&1 &
  vismora=$!
}
# show_no_start FROM: why vismora never came to live caching: the root's
# processes, vismora's last lines and the log from line FROM on (bounded).
show_no_start() {
  local pids
  pids=$(root_processes | paste -s -d, -)
  echo "processes: ${pids:+$(ps -o pid=,stat=,comm= -p "$pids" 2>&1 | tr -s ' \n' ' ')}"
  tail -n 15 "$KELU_ROOT/vismora.out" 2>/dev/null || true
  tail -n +"$1" "$log" 2>/dev/null | tail -n 40 || true
}
# watch_five: live television on channel 5, as a viewer has it: the
# recordings share its tuner.
watch_five() {
  wait_until 'grep -q "Bus services started." "$KELU_ROOT/vismora.out" 2>/dev/null' 600 "the bus" || true
  "$build/tools/kelutv" live >/dev/null || echo "kelutv live failed: $?"
  [ -z "$five" ] || "$build/tools/kelutv" channel "$five" >/dev/null || echo "kelutv channel failed: $?"
}

# start_box [SETTING]...: the switcher with mfsd and master control, the
# lineup (channel 5's object in "five"), the resources from kelures' own
# table with SETTINGs (ID=VALUE) over it, then vismora up to live caching,
# watching channel 5. Leaves the shell in the root's tvbin.
start_box() {
  local lineup
  export dont_start_apg=1 dont_start_epg=1 dont_start_thttpd=1 dont_start_dm=1 dont_start_idl=1 \
         dont_start_vrphonehome=1 dont_start_dbgc_mcp=1 runvismora=false kelukeys=false
  cd "$KELU_ROOT/tvbin" || exit 1
  ./switcherstart -m
  echo "--- kelush: the lineup and the resources"
  lineup=$(kelush <<'TCL'
set db [dbopen]
transaction {
  set st [db $db create Station]; dbobj $st set CallSign KFOR; dbobj $st set Name Four
  if {[catch {db $db open /Setup} setup]} {set setup [db $db create Setup]}
  set src [db $db createsub SignalSource $setup]; dbobj $src set SignalType 1; dbobj $setup add Source $src
  foreach n {4 5} {
    set ch [db $db createsub Channel $setup]; dbobj $ch set Number $n; dbobj $ch set Station $st
    dbobj $src add Channel $ch
    if {$n == 5} {set five "[dbobj $ch fsid]/[dbobj $ch subobjid]"}
  }
  if {[catch {db $db open /State/GeneralConfig} config]} {set config [db $db create GeneralConfig]}
  dbobj $config set Complete 6
}
puts "lineup: channels 4 and 5"
puts "five $five"
TCL
  )
  printf '%s\n' "$lineup" | grep -v '^five ' || true
  five=$(printf '%s\n' "$lineup" | sed -n 's/^five \([0-9]*\/[0-9]*\)$/\1/p' | tail -1)
  # The recorder's times, qualities and bit rates come from kelures' own
  # table.
  if "$build/tools/kelures" 0x18004F=30 0x1F0015=1 0x1F0014=1 "$@" >"$KELU_ROOT/resources.txt"; then
    kelush <<'TCL'
set db [dbopen]
# The listing's texts come as hex: no text is ever read as script.
set f [open $env(KELU_ROOT)/resources.txt]
set checksum [lindex [gets $f] 1]
array set groups {}
while {[gets $f line] >= 0} {
  scan [lindex $line 0] %x id
  lappend groups([expr {$id >> 16}]) $id [encoding convertfrom utf-8 [binary format H* [lindex $line 1]]]
}
close $f
proc group {db number items} {
  set g [db $db create ResourceGroup]
  dbobj $g set Id [expr {$number << 16}]
  foreach {id text} $items {
    set item [db $db createsub ResourceItem $g]
    dbobj $item set Id $id
    if {$text ne ""} {dbobj $item set String $text}
    dbobj $g add Item $item
  }
  return [dbobj $g fsid]
}
proc system {db checksum groups} {
  set s [db $db create SwSystem]
  dbobj $s set Name run
  dbobj $s set Active 1
  dbobj $s set ResourceChecksum $checksum
  foreach fsid $groups {dbobj $s add ResourceGroup [db $db openid $fsid]}
}
set made {}
foreach number [lsort -integer [array names groups]] {
  lappend made [transaction {group $db $number $groups($number)}]
}
transaction {system $db $checksum $made}
puts "kelush: resources in [llength $made] groups"
TCL
  else
    echo "kelures listed no resources: $?"
  fi
  ./switcherstart -l
  start_vismora
  wait_log "StartCaching 0" 600 || echo "vismora did not start caching"
  watch_five
}

# schedule_five TITLE LENGTH EXPIRES DISK [QUALITY]: a State-6 recording
# of channel 5 from 20 s on, LENGTH seconds long, expiring EXPIRES seconds
# after its start, with DISK its disk behaviour and QUALITY its record
# quality (the recorder's default if none); prints "rec ID".
schedule_five() {
  TITLE=$1 LENGTH=$2 EXPIRES=$3 DISK=$4 QUALITY=${5:-} kelush <<'TCL'
set db [dbopen]
set offset 0
if {![catch {open $env(KELU_ROOT)/var/run/clock-offset r} f]} {
  fconfigure $f -translation binary
  if {[binary scan [read $f 16] iux4w magic ns] == 2 && $magic == 0x4b434c4b} {set offset [expr {$ns / 1000000000}]}
  close $f
}
set start [expr {[clock seconds] + $offset + 20}]
proc schedule {db start length} {
  set station ""
  foreach src [dbobj [db $db open /Setup] get Source] {
    foreach ch [dbobj $src get Channel] {
      if {[dbobj $ch get Number] == 5} {set station [dbobj $ch get Station]}
    }
  }
  if {$station eq ""} {error "no channel 5"}
  set program [db $db create Program]
  dbobj $program set Title $::env(TITLE)
  set r [db $db create Recording]
  dbobj $r set State 6
  dbobj $r set SelectionType 3
  dbobj $r set Score 0
  dbobj $r set BitRate 0
  if {$::env(QUALITY) ne ""} {dbobj $r set RecordQuality $::env(QUALITY)}
  set expires [expr {$start + $::env(EXPIRES)}]
  dbobj $r set ExpirationDate [expr {$expires / 86400}]
  dbobj $r set ExpirationTime [expr {$expires % 86400}]
  set s [db $db createsub Showing $r]
  dbobj $s set Date [expr {$start / 86400}]
  dbobj $s set Time [expr {$start % 86400}]
  dbobj $s set Duration $length
  dbobj $s set Program $program
  dbobj $s set Station $station
  dbobj $r set Showing $s
  set b [db $db createsub RecordingBehavior $r]
  foreach {name value} [list DiskBehavior $::env(DISK) PresentationBehavior 1 ProgramGuideBehavior 1 TunerBehavior 1] {
    dbobj $b set $name $value
  }
  dbobj $r set RecordingBehavior $b
  return [dbobj $r fsid]
}
for {set i 0} {[set failed [catch {transaction {schedule $db $start $::env(LENGTH)}} m]] && $i < 60} {incr i} {after 250}
puts [expr {$failed ? "kelush: $m" : "rec $m"}]
TCL
}
