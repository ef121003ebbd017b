#pragma once

// What ProcessShutdown::run() asks of the queues; not for use elsewhere.
namespace platform::shutdownhooks {

// Every live dispatch queue stops taking work, runs what it holds and joins its threads.
void closeAllDispatchQueues();
// Every live operation queue drops the operations that did not start and waits for its threads.
void closeAllOperationQueues();
// The thread that hands delayed blocks to their queues ends; later delayed blocks are dropped.
void stopDelayScheduler();
// True from the start of ProcessShutdown::run(): no main loop will run again.
bool shuttingDown();

} // namespace platform::shutdownhooks
