// The subcommands of the bandjet command; each returns the process exit status.
#pragma once

namespace bandjet::cli {

int RunInspect(int argc, char** argv);
int RunPrint(int argc, char** argv);
int RunModes(int argc, char** argv);

}  // namespace bandjet::cli
