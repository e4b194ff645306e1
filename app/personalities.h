#pragma once
// The entry of every personality of keluapp: (argc, argv) untouched, the
// result is the process's exit status.

int VismoraMain(int argc, char** argv);
int VrphonehomeMain(int argc, char** argv);
int switcherstart_main(int argc, char** argv);
int mcp_main(int argc, char** argv);
// The Expect interpreter over Tcl.
int expect_main(int argc, char** argv);
int mfsadd_main(int argc, char** argv);
int fsfix_main(int argc, char** argv);
int mfscheck_main(int argc, char** argv);
int ConvertDbMain(int argc, char** argv);
int DbGcMcpMain(int argc, char** argv);
int ApgManager_main(int argc, char** argv);
int kelush_main(int argc, char** argv);
int fsassert_main(int argc, char** argv);
int mfsd_main(int argc, char** argv);
