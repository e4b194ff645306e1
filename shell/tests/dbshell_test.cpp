// The database commands against a running box: real kelush processes open
// the database, create, change and read objects of every kind in
// transactions, and write slices that a freshly formatted box loads.
#include "shell/tests/boxshell.h"

namespace {

using boxshell::BoxShell;
using boxtest::Has;
using Lines = std::vector<std::string>;

// Every script opens the database first into $::db.
const char kOpen[] = "set ::db [dbopen]";

// Runs commands with the database already open in ::db. Tests that look at the opening itself call
// Results directly.
class DbShell : public BoxShell {
 protected:
  // Puts the opening in front of the commands, runs them in one shell and takes its answer off
  // again, so that element 0 belongs to the caller's first command. Taking the list by value keeps
  // the caller's copy unchanged.
  Lines Db(Lines commands, boxtest::Env env = {}) {
    commands.insert(commands.begin(), kOpen);
    Lines r;
    // Log records the database prints may end in a blank line.
    for (std::string& line : Results(commands, env))
      if (!line.empty()) r.push_back(line);
    // commands counts the opening by now: two commands must give three lines. An empty result
    // still prints "0 {}", so dropping blank lines loses no answer.
    EXPECT_EQ(r.size(), commands.size());
    // Erasing from an empty vector is undefined, and a shell that failed to start leaves one.
    if (!r.empty()) r.erase(r.begin());
    return r;
  }
};

TEST_F(DbShell, TheDatabaseHandleIsOpenedOnceAndLivesWithTheShell) {
  StartBox();
  // Results rather than Db, since the first command has to see a shell that has no handle yet.
  Lines r = Results({
      "dbhandles",
      "set ::db [dbopen]",
      "list [dbopen] [dbopen 100000] [dbhandles]",
      "dbopen 1 2",
      "dbclose",
      "dbclose $::db; transaction {db $::db server}",
      "dbhasrefcounts",
      "dbunload",
      "dbindex",
      "list [catch dbloadschema m] $m [catch {dbloadschema $::db} m] $m",
      "list [EnableTransactionHoldoff 0x10] [holdoff] [EnableTransactionHoldoff 0junk] [holdoff]",
      "EnableTransactionHoldoff",
      "list [info commands db] [info commands dbobj]",
  });
  ASSERT_EQ(r.size(), 13u);
  EXPECT_EQ(r[0], "0 {}");
  // Drops the catch status and the space: "0 db0" would leave "db0". The name is not fixed, so the
  // lines below are built from it.
  std::string name = r[1].substr(2);
  EXPECT_EQ(name.rfind("db", 0), 0u) << name;
  // A second open, even with a pool size, answers the handle that exists, and dbhandles lists it
  // once.
  EXPECT_EQ(r[2], "0 {" + name + " " + name + " " + name + "}");
  EXPECT_EQ(r[3], "1 {usage: dbopen [<POOLSIZE>]}");
  EXPECT_EQ(r[4], "1 {need to specify at least one db handle}");
  // The handle still works after dbclose, which leaves the shell's database open.
  EXPECT_EQ(r[5], "0 0");
  EXPECT_EQ(r[6], "0 0");
  EXPECT_EQ(r[7], "1 {dbunload (0xffff)|}");
  EXPECT_EQ(r[8], "1 {dbindex ... (0xffff)|}");
  EXPECT_EQ(r[9], "0 {1 {usage: dbloadschema <DB>} 1 {dbloadschema command is obsolete}}");
  // The argument is read as a number: 0x10 counts as true and holdoff answers 1, while 0junk reads
  // as 0 and turns it off.
  EXPECT_EQ(r[10], "0 {{} 1 {} 0}");
  EXPECT_EQ(r[11], "1 {usage: EnableTransactionHoldoff <boolean>}");
  // Even with the database open, db and dbobj exist inside transactions and not here.
  EXPECT_EQ(r[12], "0 {{} {}}");
}

// The thread's database is made outside transactions only: a first open
// inside one is refused instead of stopping the shell.
TEST_F(DbShell, AFirstOpenInsideATransactionIsRefused) {
  StartBox();
  // Results again, because Db would open the database before the transaction could try to.
  Lines r = Results({"transaction {dbopen}", "set ::db [dbopen]; transaction {list [dbopen] [db $::db server]}"});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], "1 {can't set up database inside a transaction}");
  // Once the database was made outside, dbopen inside a transaction just answers the existing
  // handle.
  EXPECT_TRUE(Has(r[1], "0 {db")) << r[1];
}

TEST_F(DbShell, SchemaQueriesNameTypesAndDescribeAttributes) {
  StartBox();
  // The second query checks that the list of types holds no empty name and more than 100 entries.
  Lines r = Db({
      "transaction {lrange [db $::db schema types] 0 2}",
      "transaction {expr {[lsearch [db $::db schema types] {}] < 0 && [llength [db $::db schema types]] > 100}}",
      "transaction {db $::db schema attrs Test3}",
      "transaction {db $::db schema attrinfo Recording State}",
      "transaction {db $::db schema attrinfo Recording Showing}",
      "transaction {db $::db schema attrinfo Recording IndexUsed}",
      "transaction {db $::db schema attrinfo Recording Nope}",
      "transaction {db $::db schema attrs Nope}",
      "transaction {db $::db schema attrinfo Recording}",
      "transaction {db $::db schema attrs}",
      "transaction {db $::db schema frob}",
      "transaction {db $::db schema}",
  });
  // An attrinfo answer gives the kind of value, single or multi, an empty field and base or
  // derived. Both unknown names and missing arguments raise errors, and a missing attribute name
  // brings the usage text of its own subcommand.
  Lines expected = {
      "0 {Test1 Test2 Program}",
      "0 1",
      "0 {Version Expiration Path IndexPath IndexUsed IndexUsedBy IndexAttr ServerId ServerVersion Uuid "
      "Unsatisfied Bits Test3Object OptionalFile}",
      "0 {int single {} base}",
      "0 {object single {} base}",
      "0 {object multi {} derived}",
      "1 {invalid attribute: Nope}",
      "1 {invalid object type: Nope}",
      "1 {usage db $db schema attrinfo <type> <attr>}",
      "1 {usage db $db schema attrs <type>}",
      "1 {usage: db <DB> schema [types | attrs | attrinfo] ...}",
      "1 {usage: db <DB> schema [types | attrs | attrinfo] ...}",
  };
  EXPECT_EQ(r, expected);
}

// Test1 holds an attribute of each kind and count; its required
// subobject is a Test2. One shell makes and names it, a second process
// finds it by path and reads every value back.
TEST_F(DbShell, ObjectsOfEveryKindAreWrittenInOneShellAndReadInAnother) {
  StartBox();
  // The subobject is created under its parent first and attached with OSS later. OSD refers to the
  // object itself, so the reading side can test a reference that leads back to its start.
  Lines made = Db({
      "transaction {set ::f [mfs put {file body}]; set o [db $::db create Test1]; set s [db $::db createsub Test2 $o]; "
      "dbobj $s set I 7; dbobj $s set S sub; dbobj $o set IS -5; dbobj $o set SS {two words}; dbobj $o set FS $::f; "
      "foreach v {1 2 3 2} {dbobj $o add IM $v}; foreach v {a b c} {dbobj $o add SM $v}; dbobj $o set OSS $s; "
      "dbobj $o set OSD $o; dbobj $o set Path /Test/one; "
      "list [dbobj $o primary] [dbobj $s primary] [dbobj $o secondary] [dbobj $o construction] [dbobj $o type] "
      "[dbobj $s type]}",
  });
  ASSERT_EQ(made.size(), 1u);
  // Only the top object is primary. Neither is a secondary or under construction when asked inside
  // the creating transaction.
  EXPECT_EQ(made[0], "0 {1 0 0 0 Test1 Test2}");

  // A new shell, so nothing can be answered from variables or handles of the writer. The first
  // three groups read, the fifth changes values and the sixth checks in a later transaction that
  // the changes were committed.
  Lines r = Db({
      "transaction {set o [db $::db open /Test/one]; set s [lindex [dbobj $o get OSS] 0]; "
      "list [dbobj $o get IS] [dbobj $o get SS] [mfs get [dbobj $o get FS]] [dbobj $o get IM] [dbobj $o get IM 3] "
      "[dbobj $o get SM] [dbobj $s get I] [dbobj $s get S] [dbobj $o get Version]}",
      "transaction {set o [db $::db open /Test/one]; set s [lindex [dbobj $o get OSS] 0]; "
      "expr {[dbobj $o get OSD] eq $o && [dbobj $o gettarget OSD] eq \"[dbobj $o fsid]/[dbobj $o subobjid]\" && "
      "[dbobj $o gettarget OSS 0] eq \"[dbobj $o fsid]/[dbobj $s subobjid]\" && [dbobj $s fsid] == [dbobj $o fsid]}}",
      "transaction {set o [db $::db open /Test/one]; dbobj $o attrs}",
      "transaction {set o [db $::db open /Test/one]; list [dbobj $o attrtype IS] [dbobj $o attrtype SM] "
      "[dbobj $o attrtype OSD] [dbobj $o attrtype FS] [dbobj $o attrtype Path]}",
      // removals: a value, the value at an index, the whole attribute
      "transaction {set o [db $::db open /Test/one]; dbobj $o remove IM 2; dbobj $o removeat SM 0; "
      "dbobj $o remove SM nope; dbobj $o remove OMN; dbobj $o add OMN $o; dbobj $o remove OMN $o; "
      "list [dbobj $o get IM] [dbobj $o get SM] [dbobj $o get OMN]}",
      "transaction {set o [db $::db open /Test/one]; list [dbobj $o get IM] [dbobj $o get SM] [dbobj $o get Version]}",
      "transaction {set o [db $::db openid [dbobj [db $::db open /Test/one] fsid]]; dbobj $o get SS}",
  });
  // get answers a list, so a single text with a space appears in two pairs of braces, while an
  // index gives the bare value: IM 3 counts from 0 and finds the last 2. IndexPath is listed
  // though no script set it; the indexer made it from Path. Removing 2 from {1 2 3 2} takes the
  // first match and leaves {1 3 2}, and removing an absent value changes nothing. The version is 1
  // after the creating commit and 2 after the removals.
  Lines expected = {
      "0 {-5 {{two words}} {file body} {1 2 3 2} 2 {a b c} 7 sub 1}",
      "0 1",
      "0 {Version IS SS FS IM SM OSS OSD Path IndexPath}",
      "0 {int string object file string}",
      "0 {{1 3 2} {b c} {}}",
      "0 {{1 3 2} {b c} 2}",
      "0 {{two words}}",
  };
  EXPECT_EQ(r, expected);
}

TEST_F(DbShell, HandlesAreReusedForTargetsAndDieWithTheirTransaction) {
  StartBox();
  // The first command commits two objects, one referring to the other, which the later ones open
  // by path.
  Lines r = Db({
      "transaction {set t [db $::db create Test3]; set u [db $::db create Test3]; dbobj $t add Test3Object $u; "
      "dbobj $t set Path /Test/t; dbobj $u set Path /Test/u; list}",
      "transaction {set a [db $::db open /Test/t]; set b [db $::db open /Test/t]; "
      "set x [dbobj $a get Test3Object]; set y [dbobj $b get Test3Object]; "
      "list [expr {$a ne $b}] [expr {$x eq $y}] [dbobj equal $a $b] [dbobj equal $a $x] "
      "[llength [dbobj handles]] [expr {[lsearch [dbobj handles] $x] >= 0}]}",
      "transaction {set ::kept [db $::db open /Test/t]}; transaction {dbobj $::kept type}",
      "itrans start; set ::i [db $::db open /Test/u]; itrans abort",
      "transaction {dbobj $::i type}",
      "dbobj handles",
  });
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0], "0 {}");
  // Two opens of one path give different handles to an equal object, but the reference reached
  // through either gives one shared handle. That makes three handles in all: a, b and the target.
  EXPECT_EQ(r[1], "0 {1 1 1 0 3 1}");
  // The variable outlives the transaction but the handle in it does not, so its use is refused
  // rather than reaching a stale object.
  EXPECT_TRUE(Has(r[2], "1 {no such object: dbobj")) << r[2];
  EXPECT_EQ(r[3], "1 {transaction aborted}");
  // An abort ends handles just as a commit does; ::i was set before the abort and keeps the dead
  // name.
  EXPECT_TRUE(Has(r[4], "1 {no such object: dbobj")) << r[4];
  EXPECT_EQ(r[5], "1 {invalid command name \"dbobj\"}");
}

// Opening by id, and the construction forms that also reach a copy the
// loader is still building (the secondary of a file).
TEST_F(DbShell, ObjectsOpenByIdAndTheConstructionFormsAnswerWhatOpens) {
  StartBox();
  // The first command keeps two ids: ::fsid of a database object and ::plain of an ordinary file,
  // which openid must refuse.
  Lines r = Db({
      "transaction {set o [db $::db create Test3]; dbobj $o set Path /Test/t; set ::fsid [dbobj $o fsid]; "
      "set ::plain [mfs put x]; mfs ref $::plain; list}",
      "transaction {dbobj [db $::db openid $::fsid] get Path}",
      "transaction {dbobj [db $::db openid $::fsid -1] get Path}",
      "transaction {dbobj [db $::db openidconstruction $::fsid primary] get Path}",
      "transaction {list [db $::db canopenidconstruction $::fsid] [db $::db canopenidconstruction $::fsid secondary] "
      "[db $::db canopenidconstruction $::fsid 99] [db $::db canopenconstruction /Test/t] "
      "[db $::db canopenconstruction /Test/none] [db $::db canopenconstruction /Test]}",
      "transaction {dbobj [db $::db openconstruction /Test/t] get Path}",
      "transaction {db $::db openid $::fsid 99}",
      "transaction {db $::db open /Test/none}",
      "transaction {db $::db open /Test}",
      "transaction {db $::db openid 0}",
      "transaction {catch {db $::db openid $::plain}}",
      "transaction {db $::db openid 4294967297}",
      "transaction {db $::db openid x}",
      "transaction {db $::db openidconstruction $::fsid tertiary}",
      "transaction {list [db $::db ignoreschema 1] [db $::db ignoreschema 0x0]}",
      "transaction {db $::db ignoreschema}",
  });
  // Opening with no subobject id, with -1 or as primary reaches the same object. The canopen forms
  // answer 0 or 1 instead of raising an error: the finished object has no secondary and no
  // subobject 99, and /Test is a directory. 4294967297 is 2^32 + 1 and is refused as too large
  // instead of being cut down to 1. A word other than primary or secondary is read as a number,
  // which explains the text for tertiary. ignoreschema answers its argument as written, so 0x0
  // comes back unchanged.
  Lines expected = {
      "0 {}",
      "0 /Test/t",
      "0 /Test/t",
      "0 /Test/t",
      "0 {1 0 0 1 0 0}",
      "0 /Test/t",
      "1 {can't open object (errDbNotFound)|}",
      "1 {can't open object (errDbNotFound)|}",
      "1 {can't open object (errDbNotFound)|}",
      "1 {can't open object (errDbNotFound)|}",
      "0 1",
      "1 {integer value too large to represent}",
      "1 {expected integer but got \"x\"}",
      "1 {expected integer but got \"tertiary\"}",
      "0 {1 0x0}",
      "1 {usage: db <DB> ignoreschema <0 or 1>}",
  };
  EXPECT_EQ(r, expected);
}

TEST_F(DbShell, MisusesAnswerTheirTexts) {
  StartBox();
  // The object at /Test/t is committed first. The misuses then open it afresh, each in its own
  // transaction, so an error aborts that one alone and the next case finds the object as it was.
  Lines r = Db({
      "transaction {set o [db $::db create Test3]; dbobj $o set Path /Test/t; list}",
      "transaction {db $::db}",
      "transaction {db nodb server}",
      "transaction {db $::db frob}",
      "transaction {db $::db create}",
      "transaction {db $::db create Nope}",
      "transaction {db $::db createsub Test2}",
      "transaction {db $::db createsub Test2 dbobj999}",
      "transaction {db $::db open}",
      "transaction {db $::db openid}",
      "transaction {db $::db create Test2}",
      "transaction {dbobj}",
      "transaction {dbobj dbobj999 type}",
      "transaction {dbobj [db $::db open /Test/t]}",
      "transaction {dbobj [db $::db open /Test/t] frob}",
      "transaction {dbobj [db $::db open /Test/t] delete}",
      "transaction {dbobj [db $::db open /Test/t] targetcount}",
      "transaction {dbobj equal x}",
      "transaction {dbobj equal x y}",
      "transaction {dbobj [db $::db open /Test/t] get}",
      "transaction {dbobj [db $::db open /Test/t] get -noerror}",
      "transaction {dbobj [db $::db open /Test/t] get -noerror Nope}",
      "transaction {dbobj [db $::db open /Test/t] get Nope}",
      "transaction {dbobj [db $::db open /Test/t] get -quiet Path}",
      "transaction {dbobj [db $::db open /Test/t] get Path 1}",
      "transaction {dbobj [db $::db open /Test/t] get Path -1}",
      "transaction {dbobj [db $::db open /Test/t] removeat Path 1}",
      "transaction {dbobj [db $::db open /Test/t] removeat Path}",
      "transaction {dbobj [db $::db open /Test/t] gettarget Path}",
      "transaction {dbobj [db $::db open /Test/t] gettarget Test3Object 0}",
      "transaction {dbobj [db $::db open /Test/t] set Path}",
      "transaction {dbobj [db $::db open /Test/t] set Nope 1}",
      "transaction {dbobj [db $::db open /Test/t] set Version x}",
      "transaction {dbobj [db $::db open /Test/t] add Test3Object dbobj999}",
      "transaction {dbobj [db $::db open /Test/t] remove}",
      "transaction {dbobj [db $::db open /Test/t] copyfrom}",
      "transaction {dbobj [db $::db open /Test/t] attrtype}",
      "transaction {dbobj [db $::db open /Test/t] attrtype Nope}",
  });
  // Answers stand in the order of the commands above, so a new case needs a line at the same place
  // in both lists. The texts are compared character by character, brackets included. -noerror
  // turns an unknown attribute into an empty answer but does not excuse a missing name. Path holds
  // one value, so index 1 is as invalid as -1. A Test2 cannot be made by create; the other tests
  // make it with createsub under a parent.
  Lines expected = {
      "0 {}",
      "1 {usage: db <DB> <command> ...}",
      "1 {no such database}",
      "1 {no such db command: frob}",
      "1 {usage: db <DB> create <TYPE>}",
      "1 {invalid object type}",
      "1 {usage: db <DB> createsub <TYPE> <DBOBJ>}",
      "1 {intended parent object not found}",
      "1 {usage: db <DB> open <PATH>}",
      "1 {usage: db <DB> openid <FSID> [<SUBOBJID>]}",
      "1 {can't create object (0x30008)|}",
      "1 {dbobj requires at least the object handle and an operation}",
      "1 {no such object: dbobj999}",
      "1 {dbobj requires at least the object handle and an operation}",
      "1 {invalid object command: frob}",
      "1 {dbobj $dbobj delete (0xffff)|}",
      "1 {dbobj $dbobj targetcount (0xffff)|}",
      "1 {usage: dbobj equal <DBOBJ> <DBOBJ>}",
      "1 {no such object: x}",
      "1 {usage: dbobj <DBOBJ> get [-noerror] <ATTR> [<INDEX>]}",
      "1 {attribute name required}",
      "0 {}",
      "1 {invalid attribute: Nope}",
      "1 {invalid option: -quiet}",
      "1 {invalid index}",
      "1 {invalid index}",
      "1 {invalid index}",
      "1 {usage: dbobj <DBOBJ> removeat <ATTR> <INDEX>]}",
      "1 {attribute does not hold objects}",
      "1 {invalid index}",
      "1 {usage: dbobj <DBOBJ> [set|add] <ATTR> <TCLOBJ>}",
      "1 {invalid attribute: Nope}",
      "1 {expected integer but got \"x\"}",
      "1 {no such object: dbobj999}",
      "1 {usage: dbobj <DBOBJ> remove <ATTR> [<TCLOBJ>]}",
      "1 {usage: dbobj <DBOBJ> copyfrom <DBOBJ>}",
      "1 {usage: dbobj <DBOBJ) attrtype <ATTR>}",
      "1 {invalid attribute: Nope}",
  };
  EXPECT_EQ(r, expected);
}

// Writes the database takes only from its own indexer, a record past its
// 16-bit size and references it cannot store would stop the box: the shell
// refuses them, and the shell and the database go on.
TEST_F(DbShell, WritesTheDatabaseCannotTakeAreRefused) {
  StartBox();
  // The first command commits a complete Test1 with its subobject and a Test3. The refused writes
  // work on these two, or on new objects that vanish when the error aborts their transaction.
  Lines r = Db({
      "transaction {set o [db $::db create Test1]; set s [db $::db createsub Test2 $o]; dbobj $s set I 1; "
      "dbobj $o set IS 1; dbobj $o set SS s; dbobj $o set FS 0; dbobj $o set OSS $s; dbobj $o set OSD $o; "
      "dbobj $o set Path /Test/one; set t [db $::db create Test3]; dbobj $t set Path /Test/t; list}",
      "transaction {dbobj [db $::db open /Test/t] set IndexPath /Test/other}",
      "transaction {dbobj [db $::db open /Test/t] remove IndexPath}",
      "transaction {dbobj [db $::db open /Test/t] removeat IndexPath 0}",
      "transaction {dbobj [db $::db open /Test/t] add Path [string repeat x 70000]}",
      // a Test3 where a Test1 belongs; a subobject where a primary belongs
      "transaction {dbobj [db $::db open /Test/one] set OSD [db $::db open /Test/t]}",
      "transaction {set o [db $::db open /Test/one]; dbobj $o set OSD [lindex [dbobj $o get OSS] 0]}",
      // a subobject of one file named from another file
      "transaction {set o [db $::db open /Test/one]; set p [db $::db create Test1]; "
      "dbobj $p set OSS [lindex [dbobj $o get OSS] 0]}",
      "transaction {set o [db $::db open /Test/one]; set p [db $::db create Test1]; dbobj $p copyfrom $o}",
      "transaction {set o [db $::db open /Test/one]; dbobj $o remove OSS [db $::db open /Test/t]; dbobj $o get IS}",
      "transaction {set t [db $::db open /Test/t]; set o [db $::db open /Test/one]; "
      "dbobj $t remove Test3Object [lindex [dbobj $o get OSS] 0]; dbobj $t get Test3Object}",
      "transaction {set t [db $::db create Test3]; dbobj $t set Path /Test/[string repeat y 100]; "
      "string length [dbobj $t get Path 0]}",
  });
  // set, remove and removeat are each refused for the derived attribute. A text of 70000 bytes
  // exceeds the 65535 that 16 bits can count. The numbers in the OSD texts are the type of the
  // object offered: 85 for the Test3, 2 for the Test2. OSS does take a Test2, but not one from
  // another file, and copyfrom is refused for the same reason. Removing a reference that is not
  // held changes nothing and raises no error. The last path has 6 + 100 = 106 characters and is
  // accepted.
  Lines expected = {
      "0 {}",
      "1 {attribute IndexPath is derived}",
      "1 {attribute IndexPath is derived}",
      "1 {attribute IndexPath is derived}",
      "1 {no room for the value in the object}",
      "1 {attribute OSD can't hold an object of type 85}",
      "1 {attribute OSD can't hold an object of type 2}",
      "1 {attribute OSS can't hold an object of type 2}",
      "1 {can't copy references to subobjects into another file}",
      "0 1",
      "0 {}",
      "0 106",
  };
  EXPECT_EQ(r, expected);
}

TEST_F(DbShell, CopiesMarksAndClearing) {
  StartBox();
  // The id of b is kept because clear takes its Path away, so the fifth command can still open it
  // without its name.
  Lines r = Db({
      "transaction {set a [db $::db create Test3]; dbobj $a add OptionalFile 0; dbobj $a set Path /Test/a; "
      "set b [db $::db create Test3]; dbobj $b set Path /Test/b; set ::bid [dbobj $b fsid]; list}",
      "transaction {set a [db $::db open /Test/a]; set b [db $::db create Test3]; dbobj $b copyfrom $a; "
      "list [dbobj equal $a $b] [dbobj $b get Path]}",
      "transaction {set a [db $::db open /Test/a]; set o [db $::db create Test1]; dbobj $o copyfrom $a}",
      "transaction {set b [db $::db open /Test/b]; dbobj $b clear; dbobj $b attrs}",
      "transaction {set b [db $::db openid $::bid]; dbobj $b touch; dbobj $b reindex; dbobj $b get Version}",
      "transaction {set a [db $::db open /Test/a]; dbobj $a markasrubbish; list}",
      "transaction {db $::db open /Test/a}",
  });
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0], "0 {}");
  // The copy takes the name too, so this transaction cannot commit.
  EXPECT_EQ(r[1], "1 {commit failed (0x30012)|}");
  // The copy goes from a Test3 to a Test1, and differing types are refused.
  EXPECT_EQ(r[2], "1 {can't set up database (0x3001b)|}");
  // Version and the names the indexer made stay until the commit.
  EXPECT_EQ(r[3], "0 {Version IndexPath}");
  // Creating, clearing and now touching the object bring its version to 3, read here before this
  // transaction commits.
  EXPECT_EQ(r[4], "0 3");
  EXPECT_EQ(r[5], "0 {}");
  // Marking a as rubbish took its name away: after the commit the path no longer opens anything.
  EXPECT_EQ(r[6], "1 {can't open object (errDbNotFound)|}");
}

// Slices are written where the host name begins with "s1". One box writes
// an object with its data file into a slice; the volume is formatted
// anew, and the slice loads the object back under its names.
TEST_F(DbShell, ASliceWrittenByOneBoxLoadsIntoAnother) {
  // Passed to the writing shell alone; the loading shell further down is not given this name.
  boxtest::Env s1 = {{"HOSTNAME", "s1-test"}};
  StartBox();
  // The second command writes the slice that the rest of the test uses. The others check where
  // slice, AddObject and dbload may be called and which arguments they take.
  Lines r = Db({
      "transaction {set o [db $::db create Test3]; dbobj $o add OptionalFile [mfs put {slice data}]; "
      "dbobj $o set Path /Test/sliced; list}",
      "slice /tmp/out.slice {made by a test} {transaction {AddObject [db $::db open /Test/sliced]}}",
      "transaction {set o [db $::db open /Test/sliced]; slice /tmp/nested.slice {AddObject $o; slice /tmp/x {}}}",
      "slice /tmp/x",
      "AddObject dbobj999",
      "transaction {AddObject [db $::db open /Test/sliced]}",
      "transaction {slice /tmp/x {AddObject dbobj999}}",
      "transaction {dbload $::db /tmp/out.slice}",
      "dbload nodb /tmp/out.slice",
      "dbload $::db",
      "dbloadmfs $::db",
      "dbloadmfs $::db x",
      "dbload $::db /tmp/none.slice",
  }, s1);
  // An unknown object is reported before the lack of an open slice, so AddObject dbobj999 gets the
  // same text with and without one. Loading runs outside a transaction, unlike AddObject, which is
  // handed an object opened in one. A slice file that does not exist answers a status instead of
  // stopping the shell.
  Lines expected = {
      "0 {}",
      "0 {}",
      "1 {slice already active}",
      "1 {usage: slice [filename] [comment] { list ... }}",
      "1 {no such object: dbobj999}",
      "1 {AddObject needs an open slice}",
      "1 {no such object: dbobj999}",
      "1 {can't load a slice inside a transaction}",
      "1 {no such database}",
      "1 {usage: dbload <DB> <SLICEFILE>}",
      "1 {usage: dbloadmfs <DB> <FSID>}",
      "1 {expected integer but got \"x\"}",
      "1 {dbload (0x3000d)|}",
  };
  EXPECT_EQ(r, expected);
  // The box path /tmp/out.slice lies under the test's root folder. The comment, the file's data
  // and the path can all be searched for as plain text in it.
  std::string slice = kelutest::ReadFile(Root() + "/tmp/out.slice");
  EXPECT_TRUE(Has(slice, "made by a test") && Has(slice, "slice data") && Has(slice, "/Test/sliced")) << slice;

  // The box has to stop before its disks are formatted again. The slice lies outside the volume
  // and survives that.
  ASSERT_EQ(Run({"-k"}, BoxEnv()).status, 0);
  StartBox();
  Lines loaded = Db({
      "transaction {db $::db open /Test/sliced}",
      "dbload $::db /tmp/out.slice",
      "transaction {set o [db $::db open /Test/sliced]; list [dbobj $o type] [mfs get [dbobj $o get OptionalFile]]}",
  });
  ASSERT_EQ(loaded.size(), 3u);
  // The new volume does not know the path, so what is read after dbload can have come from the
  // slice alone.
  EXPECT_EQ(loaded[0], "1 {can't open object (errDbNotFound)|}");
  EXPECT_EQ(loaded[1], "0 {}");
  EXPECT_EQ(loaded[2], "0 {Test3 {slice data}}");
}

// A node table of 1,024 slots filled through the slice loader and through a
// script: each answers a status, the box lives on, and after a stop the
// next start mounts the volume with what was committed.
TEST_F(DbShell, FillingTheNodeTableLeavesABoxThatStartsAgain) {
  // Each round commits one object with a file of its own and the loop breaks at the first failure.
  // As break skips the increment, i then equals the number committed, and m holds the failed
  // transaction's text.
  const char kMake[] =
      "for {set i 0} {$i < %N} {incr i} {"
      " if {[catch {transaction {set o [db $::db create Test3];"
      " dbobj $o add OptionalFile [mfs put [string repeat x 600]]; dbobj $o set Path /Test/f$i}} m]} break};"
      " list $i $m";
  // Fills in the count by replacing the two characters %N; c is a fresh copy, so kMake can be used
  // again.
  auto make = [&](int n) {
    std::string c = kMake;
    return c.replace(c.find("%N"), 2, std::to_string(n));
  };
  // A failed ASSERT inside a lambda returns from the lambda, not from the test. The same holds for
  // the next one.
  auto stop = [&] { ASSERT_EQ(Run({"-k"}, BoxEnv()).status, 0); };
  // Reads a committed object's file back in a new shell and compares its 600 bytes, which shows
  // that both name and data came through.
  auto fine = [&](const std::string& path) {
    Lines r = Db({"transaction {set o [db $::db open " + path + "]; mfs get [dbobj $o get OptionalFile]}"});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], "0 " + std::string(600, 'x')) << path;
  };
  boxtest::Env s1 = {{"HOSTNAME", "s1-test"}};

  // A slice of 700 objects with files, from a box with room for them.
  StartBox();
  // Both commands run in one shell. The slice stays open across 700 separate transactions, one for
  // each object added.
  Lines r = Db({make(700),
                "slice /tmp/big.slice {many} {for {set i 0} {$i < 700} {incr i} "
                "{transaction {AddObject [db $::db open /Test/f$i]}}}"},
               s1);
  ASSERT_EQ(r.size(), 2u);
  // All 700 rounds committed, and the empty m is the answer of the last dbobj set.
  EXPECT_EQ(r[0], "0 {700 {}}");
  EXPECT_EQ(r[1], "0 {}");
  stop();

  // The loader: its run ends with the refused creation's status once the
  // table is full; at red it takes no further object, as on a full disk.
  StartBox({"-n", "1024"});
  r = Db({"dbload $::db /tmp/big.slice", "dbload $::db /tmp/big.slice"});
  // The first load runs until a creation is refused. The second finds the table nearly full from
  // the start, so its status is a different one.
  Lines refused = {"1 {dbload (0x11024)|}", "1 {dbload (0x3001d)|}"};
  EXPECT_EQ(r, refused);
  // Nothing was recorded as a reboot: the box answered the full table instead of going down.
  EXPECT_EQ(kelutest::ReadFile(Root() + "/var/log/reboots"), "");
  stop();
  // Restart mounts the disks as they are, without formatting, so what was loaded before the
  // refusal must still be there.
  Restart();
  fine("/Test/f0");
  stop();

  // A script: the transaction the table cannot hold answers its status.
  StartBox({"-n", "1024"});
  // 2000 objects are far more than the table can take, so the loop has to end by its break.
  r = Db({make(2000)});
  ASSERT_EQ(r.size(), 1u);
  // The answer looks like "0 {480 {...}}". Skipping three characters puts atoi at the count, and
  // it stops at the space.
  int made = atoi(r[0].c_str() + 3);
  // A low count would mean the loop broke for some other reason than a table filled by it.
  EXPECT_GT(made, 100) << r[0];
  EXPECT_TRUE(Has(r[0], "0x11024")) << r[0];
  EXPECT_EQ(kelutest::ReadFile(Root() + "/var/log/reboots"), "");
  stop();
  Restart();
  fine("/Test/f0");
  // Names count from 0, so with 480 commits the last good object is /Test/f479 and f480 is the
  // refused one.
  fine("/Test/f" + std::to_string(made - 1));
  EXPECT_EQ(kelutest::ReadFile(Root() + "/var/log/reboots"), "");
}

// Slice paths are box paths: a relative one is refused, whatever folder
// the script has moved to, and nothing is written or read beside it.
TEST_F(DbShell, RelativeSlicePathsAreRefused) {
  boxtest::Env s1 = {{"HOSTNAME", "s1-test"}};
  StartBox();
  // out.slice is first written by its full path, so the relative loads name a file that does exist
  // in the current folder. Their refusal is then due to the form of the path and not to a missing
  // file. cd and file exists are Tcl's own and take host paths, hence KELU_ROOT in front.
  Lines r = Db({
      "transaction {set o [db $::db create Test3]; dbobj $o set Path /Test/rel; list}",
      "slice /tmp/out.slice {transaction {AddObject [db $::db open /Test/rel]}}",
      "cd $env(KELU_ROOT)/tmp; slice rel.slice {transaction {AddObject [db $::db open /Test/rel]}}",
      "file exists $env(KELU_ROOT)/tmp/rel.slice",
      "cd $env(KELU_ROOT)/tmp; dbload $::db out.slice",
      "cd $env(KELU_ROOT)/tmp; dbload $::db ../tmp/out.slice",
      "dbload $::db {}",
  }, s1);
  // The slice command itself opens without complaint; its refusal comes out when the first object
  // is added. The 0 after it shows that no rel.slice was left in the folder. An empty path is
  // refused by dbload with the same status as a relative one.
  Lines expected = {
      "0 {}",
      "0 {}",
      "1 {error slicing object: 0x50005}",
      "0 0",
      "1 {dbload (0x3000d)|}",
      "1 {dbload (0x3000d)|}",
      "1 {dbload (0x3000d)|}",
  };
  EXPECT_EQ(r, expected);
}

// Elsewhere the writer makes no slice, and the first object says so.
TEST_F(DbShell, SlicesAreNotWrittenOnOtherHosts) {
  StartBox();
  // The path is a full one and the object exists, so the host name is what differs from the slices
  // that succeed.
  Lines r = Db({
      "transaction {set o [db $::db create Test3]; dbobj $o set Path /Test/t; list}",
      "slice /tmp/out.slice {transaction {AddObject [db $::db open /Test/t]}}",
      "file exists $env(KELU_ROOT)/tmp/out.slice",
  }, {{"HOSTNAME", "box"}});
  // The error passes out of the slice body to the script, and the last answer shows that no empty
  // file is left behind.
  Lines expected = {"0 {}", "1 {error slicing object: 0x30026}", "0 0"};
  EXPECT_EQ(r, expected);
}

}  // namespace
