#pragma once

#include "platform/foundation/OperationQueue.h"

#include <functional>

// Runs the block as one operation on the queue and returns once it has run, after the operations
// added before it when the queue runs one at a time. An exception the block throws reaches the
// caller. Called from an operation of the same queue, the block runs at once instead: waiting
// there would wait on itself whenever the queue is serial.
void addOperationWithBlockAndWait(platform::OperationQueue& queue, std::function<void()> block);
