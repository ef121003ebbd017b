#pragma once

#include <QByteArray>

#include <mutex>

namespace platform {

// The process's environment is one table for every thread: setting a variable may move the table
// while another thread reads it (a library starting up on a thread of its own reads it throughout,
// and the C library's messages read it too), and that reader then reads freed memory. Changes made
// while other threads may run go through setEnvironmentVariable(); a thread that starts such a
// library holds environmentLock() meanwhile, so that the two never meet.
std::mutex& environmentLock();
void setEnvironmentVariable(const char* name, const QByteArray& value);

} // namespace platform
