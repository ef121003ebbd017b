#pragma once

// The program: the application object, the delegate, the main interface, the launch and the event
// loop. Answers the exit status.
int runQuillery(int argc, char** argv);

// Milliseconds since this process started, from the system's record of its start.
double millisecondsSinceProcessStart();
