# What a run prints, less the lines that look like faults and are not:
# each kind is counted and explained once at the end.
#   services switcherstart leaves out on purpose (not built, or turned off
#   by the run), the shell's warning that the root has no tv.ini, bash's
#   notices for processes the run (or the box's reboot) ends itself,
#   libavcodec's warnings over a clip that starts mid-GOP (its first
#   pictures lack their references; the pictures decoded are counted on
#   their own line), the pool that asks for more than its 24-bit size
#   field holds, the micro's reset, which the simulated line does not
#   take, and the addresses of the actions a master control client gives
#   back as it stops.
function quiet(kind) { left[kind]++; if (!(kind in order)) { order[kind] = ++kinds; names[kinds] = kind } }
/^Not going to start / { quiet("\"Not going to start ...\": services this run does not build or start"); next }
/couldn't scan startup script / { quiet("\"couldn't scan startup script\": the root has no tv.ini"); next }
/: line [0-9]+: +[0-9]+ (Killed|Terminated) / { quiet("bash's notices of processes the run ends itself"); next }
/^\[mpeg2video @ / { quiet("the MPEG decoder's warnings over clips that start mid-GOP"); next }
/clipping mempool size ?from/ { quiet("\"clipping mempool size\": a pool asked for more than the largest a pool may be, and got the largest"); next }
/^Can't reset micro: Invalid argument$/ { quiet("\"Can't reset micro\": the simulated line has no reset"); next }
/^(Unregistering|No need to unregister) 0x[0-9a-f]+$/ { quiet("\"Unregistering ADDRESS\": the actions a program gives back to master control as it stops"); next }
{ print; fflush() }
END {
  if (kinds == 0) exit
  print "--- left out above"
  for (i = 1; i <= kinds; i++) printf "%d x %s\n", left[names[i]], names[i]
}
