// The master control process: runs the McpServer in its secondary thread
// while the main thread waits for the life of the process.
#include <cstdio>

#include "events/evtconnection.h"
#include "events/mcpserver.h"
#include "runtime/defaultkeys.h"
#include "runtime/zelinit.h"
#include "runtime/zelthread.h"

int mcp_main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  KeluSetDefaultKey("mcp");
  // Registered here, so other personalities of the program never carry it.
  static ZelInitInfo* const needs[] = {&evtMasterPipeInfoG};
  static ZelInitInfo mcpInfo("mcp_main", 1, needs);
  InitializeProgramOrDie(&argc, argv, 0x80000, &mcpInfo);

  ref<EvtPipeControl> control = EvtGetPipeGraph();
  ref<McpServer> server = new (ZelThread::CurrentPool()) McpServer(control);
  server->Logger()->LogAtDefault("MCP startup complete");
  printf("MCP startup complete\n");

  server->MainWait()->Down();
  server = nullptr;
  control = nullptr;
  CommonShutdown();
  return 0;
}
