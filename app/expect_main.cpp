// The expect personality: the Expect library's interpreter over Tcl, with
// Expect's own command line (-c, -f, -i, a script file and its arguments).
#include <tcl.h>
#include <expect_tcl.h>

#include <cstdio>
#include <cstdlib>

#include "app/personalities.h"

int expect_main(int argc, char** argv) {
  Tcl_FindExecutable(argv[0]);
  Tcl_Interp* interp = Tcl_CreateInterp();
  if (Tcl_Init(interp) == TCL_ERROR) {
    fprintf(stderr, "Tcl_Init failed: %s\n", Tcl_GetStringResult(interp));
    return 1;
  }
  if (Expect_Init(interp) == TCL_ERROR) {
    fprintf(stderr, "Expect_Init failed: %s\n", Tcl_GetStringResult(interp));
    return 1;
  }
  // Runs the -c commands; "exit" in them ends the process from here.
  exp_parse_argv(interp, argc, argv);

  int rc = 0;
  if (exp_interactive)
    exp_interpreter(interp, nullptr);
  else if (exp_cmdfile)
    rc = exp_interpret_cmdfile(interp, exp_cmdfile);
  else if (exp_cmdfilename)
    rc = exp_interpret_cmdfilename(interp, exp_cmdfilename);

  // Expect's exit closes spawned processes and runs its exit handlers.
  char command[32];
  snprintf(command, sizeof command, "exit %d", rc);
  Tcl_Eval(interp, command);
  return rc;
}
