#include "quorvane_object_detect/signal_thread.hpp"

#include <errno.h>
#include <fcntl.h>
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
    // Handlers run here, between reads; the read ends when the pipe closes.
    char byte = 0;
    while (read(wake_[0], &byte, 1) < 0 && errno == EINTR) {
    }
  });
}

SignalThread::~SignalThread()
{
  close(wake_[1]);
  thread_.join();
  close(wake_[0]);
}
