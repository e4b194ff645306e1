# Sourced by the run's resource script after its text groups: stores the
# screens' artwork (kelures-art's pictures in $env(KELU_ART)) as one Image
# per picture in a resource group per group number, and its sounds as one
# SoundFile per sound, named by the sound resources of sounds.txt in their
# group; adds the groups to the list `made` and their pictures and sounds
# to `items`. Runs in kelush with `db` the open database.
array set pictures {}
foreach path [lsort [glob -nocomplain -directory $env(KELU_ART) *.png]] {
  scan [file rootname [file tail $path]] %x id
  set p [open $path r]
  fconfigure $p -translation binary
  set bytes [read $p]
  close $p
  lappend pictures([expr {$id >> 16}]) $id [transaction {set x [mfs put $bytes]; mfs ref $x; set x}]
}
# The handles are the procedure's own: gone before each transaction commits.
proc pictures {db number items} {
  set g [db $db create ResourceGroup]
  dbobj $g set Id [expr {$number << 16}]
  foreach {id fsid} $items {
    set image [db $db create Image]
    dbobj $image set Name [format %x $id]
    dbobj $image set Format 2
    dbobj $image set File $fsid
    set item [db $db createsub ResourceItem $g]
    dbobj $item set Id $id
    dbobj $item set Object $image
    dbobj $g add Item $item
  }
  return [dbobj $g fsid]
}
foreach number [lsort -integer [array names pictures]] {
  lappend made [transaction {pictures $db $number $pictures($number)}]
  incr items [expr {[llength $pictures($number)] / 2}]
}
# Each sound once, a SoundFile over its file (the database indexes sounds
# by name): the resources that share a sound name the same object.
proc sound {db name fsid} {
  set sound [db $db create SoundFile]
  dbobj $sound set Name $name
  dbobj $sound set Format 1
  dbobj $sound set Sound $fsid
  return [dbobj $sound fsid]
}
array set soundobjects {}
foreach path [lsort [glob -nocomplain -directory $env(KELU_ART) *.snd]] {
  set p [open $path r]
  fconfigure $p -translation binary
  set bytes [read $p]
  close $p
  set name [file rootname [file tail $path]]
  set fsid [transaction {set x [mfs put $bytes]; mfs ref $x; set x}]
  set soundobjects($name) [transaction {sound $db $name $fsid}]
}
array set sounds {}
set f [open $env(KELU_ART)/sounds.txt]
while {[gets $f line] >= 0} {
  scan [lindex $line 0] %x id
  set name [lindex $line 1]
  if {[info exists soundobjects($name)]} {lappend sounds([expr {$id >> 16}]) $id $soundobjects($name)}
}
close $f
proc sounds {db number items} {
  set g [db $db create ResourceGroup]
  dbobj $g set Id [expr {$number << 16}]
  foreach {id object} $items {
    set item [db $db createsub ResourceItem $g]
    dbobj $item set Id $id
    dbobj $item set Object [db $db openid $object]
    dbobj $g add Item $item
  }
  return [dbobj $g fsid]
}
foreach number [lsort -integer [array names sounds]] {
  lappend made [transaction {sounds $db $number $sounds($number)}]
  incr items [expr {[llength $sounds($number)] / 2}]
}
# ---- the loop sets ----
# The screens' background loops: one LoopSet per loop-set resource the
# screens name (0x60011 to 0x6001f: the set-up's and the receiver's among
# them, which stood on black without theirs), each one state that loops the
# run's own stream ($env(KELU_LOOP_STREAM), made by mediaclip -b), entered
# from both lead-in ports (5 and 106) without a way in; without the stream
# no loop set is stored.
set loopsetids {}
for {set id 0x60011} {$id <= 0x6001f} {incr id} {lappend loopsetids [format 0x%x $id]}
proc loopsets {db ids stream} {
  set g [db $db create ResourceGroup]
  dbobj $g set Id [expr {6 << 16}]
  foreach id $ids {
    set set [db $db create LoopSet]
    dbobj $set set Name [format %x $id]
    dbobj $set add Port 5
    dbobj $set add Port 106
    set loop [db $db createsub LoopSetClip $set]
    dbobj $loop set Entrance 30
    dbobj $loop set Exit 30
    dbobj $loop set Video $stream
    dbobj $set add State $loop
    set item [db $db createsub ResourceItem $g]
    dbobj $item set Id $id
    dbobj $item set Object $set
    dbobj $g add Item $item
  }
  return [dbobj $g fsid]
}
if {[info exists env(KELU_LOOP_STREAM)] && [string is integer -strict $env(KELU_LOOP_STREAM)]} {
  lappend made [transaction {loopsets $db $loopsetids $env(KELU_LOOP_STREAM)}]
  incr items [llength $loopsetids]
}
# ---- end of the loop sets ----
