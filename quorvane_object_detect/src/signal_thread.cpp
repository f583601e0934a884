#include "quorvane_object_detect/signal_thread.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace
{

sigset_t stopSignals()
{
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

SignalThread::SignalThread()
{
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("signal thread: pipe failed: ") + std::strerror(errno));
  }
  const sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  thread_ = std::thread([this, signals] {
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    // Handlers run here; the wait ends when the pipe closes.  A poll, not a
    // read: the kernel restarts a read after a handler, and ThreadSanitizer
    // runs a handler only once the thread leaves the call, or inside a call
    // it knows to block, as poll.
    pollfd closed{wake_[0], POLLIN, 0};
    while (poll(&closed, 1, -1) < 0 && errno == EINTR) {
    }
  });
}

SignalThread::~SignalThread()
{
  close(wake_[1]);
  thread_.join();
  close(wake_[0]);
}
