#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>

// How the depth callback and a worker thread pass a record: `state` says
// whose turn it is, and the worker holds `mutex` while it works on one.
template<typename State>
struct HandOff
{
  std::mutex & mutex;
  std::condition_variable & cv;
  State & state;
  const std::atomic<bool> & stop;  // teardown: the worker returns
};

// Trash and escalator-region workers: `state` is the idle flag; true, the
// worker waits for a frame.
using WorkerHandOff = HandOff<std::atomic<bool>>;

inline bool posted(const WorkerHandOff & hand_off)
{
  return !hand_off.state.load();
}
inline void markFinished(const WorkerHandOff & hand_off)
{
  hand_off.state.exchange(true);
}

// The AI worker: 0 nothing posted, 1 an image posted, 2 its result ready.
// The depth callback posts every image and waits for its result (no
// tryHandOver), so finishing wakes it.
using AiHandOff = HandOff<std::atomic<int>>;

inline bool posted(const AiHandOff & hand_off)
{
  return hand_off.state.load() == 1;
}
inline void markFinished(const AiHandOff & hand_off)
{
  hand_off.state.exchange(2);
  hand_off.cv.notify_all();
}

// Runs `fill` and wakes the worker only when the worker is idle and the lock
// is free at this instant: the depth callback never waits for the worker.
// False: the frame is not handed over.
template<typename Fill>
bool tryHandOver(const WorkerHandOff & hand_off, Fill && fill)
{
  std::unique_lock<std::mutex> lock(hand_off.mutex, std::try_to_lock);
  if (!lock.owns_lock() || !hand_off.state.load()) {
    return false;
  }
  fill();
  hand_off.state.exchange(false);
  hand_off.cv.notify_all();
  return true;
}

// The worker's loop: `work` on every posted record, with the mutex held,
// until `stop`.  A record that throws must not end the worker: `dropped`
// writes its one error line, given the exception's text or nullptr.
// `frames_done` counts each record let go of.  The worker takes the mutex
// again before it waits, and try_lock may fail spuriously: an offer made on
// seeing the count may still be refused, and must be made again.
template<typename State, typename Work, typename Dropped>
void serveUntilStop(
  const HandOff<State> & hand_off, Work && work, Dropped && dropped,
  std::atomic<std::size_t> * frames_done = nullptr)
{
  while (true) {
    {
      std::unique_lock<std::mutex> lock(hand_off.mutex);
      hand_off.cv.wait(lock, [&hand_off] { return posted(hand_off) || hand_off.stop.load(); });
      if (hand_off.stop.load()) {
        return;
      }
      try {
        work();
      } catch (const std::exception & error) {
        dropped(error.what());
      } catch (...) {
        dropped(nullptr);
      }
      markFinished(hand_off);
    }
    if (frames_done) {
      ++*frames_done;
    }
  }
}

// Taking the mutex after `stop` is raised means the worker either sees the
// flag before it waits or is already waiting and gets the wake-up.
template<typename State>
void wakeToStop(const HandOff<State> & hand_off)
{
  {
    std::lock_guard<std::mutex> lock(hand_off.mutex);
  }
  hand_off.cv.notify_all();
}
