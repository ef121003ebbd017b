#pragma once

// The program: the application object, the delegate, the main interface, the launch and the event
// loop. Answers the exit status.
int runQuillery(int argc, char** argv);

// Milliseconds since this process started, from the system's record of its start.
double millisecondsSinceProcessStart();

// The web engine refuses to start as root with its sandbox on, and the first web view would then
// end the process (containers and CI run as root). As root, unless the variable is already set,
// turns the sandbox off through the engine's own variable; answers whether it did. Call before
// the first web view exists.
bool disableWebEngineSandboxForRoot(unsigned effectiveUserId);
