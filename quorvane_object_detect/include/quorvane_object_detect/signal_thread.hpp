#pragma once

#include <thread>

// Humble's rclcpp logs from inside its SIGINT handler, which deadlocks when
// the signal lands on a thread that holds the malloc, stdio or middleware
// lock the log line needs (a Ctrl-C while the node is being built).  Made
// first in main, before any other thread starts: SIGINT and SIGTERM are
// blocked in this thread and every thread started after it, and one idle
// thread of its own, holding no lock, takes them instead.
class SignalThread
{
public:
  SignalThread();
  // Ends the idle thread; the signals stay blocked.
  ~SignalThread();

  SignalThread(const SignalThread &) = delete;
  SignalThread & operator=(const SignalThread &) = delete;

private:
  int wake_[2] = {-1, -1};
  std::thread thread_;
};
