// Human-readable dumps of the frame tree, for logs and debugging tools.
#include <algorithm>
#include <sstream>

#include "frame_history.h"
#include "tf2/buffer_core.h"

namespace tf2
{

// Takes frame_mutex_ and delegates to the NoLock variant, which callers already holding the lock
// must use instead, because std::mutex is not recursive and locking it again would deadlock.
std::string BufferCore::allFramesAsString() const
{
  std::unique_lock<std::mutex> lock(frame_mutex_);
  return allFramesAsStringNoLock();
}

std::string BufferCore::allFramesAsStringNoLock() const
{
  std::ostringstream out;
  // Slot 0 never holds a real frame (lookupFrameNumber gives 0 for unknown names), so the walk
  // starts at 1; null slots are frames with no history.
  for (CompactFrameID id = 1; id < frames_.size(); ++id) {
    if (!frames_[id]) {
      continue;
    }
    // latestParent's result is not checked here, so a frame with no stored samples keeps parent 0
    // and prints frame_names_[0] as its parent.
    detail::FrameId parent = 0;
    frames_[id]->latestParent(parent);
    out << "Frame " << frame_names_[id] << " exists with parent " << frame_names_[parent] << ".\n";
  }
  return out.str();
}

std::string BufferCore::allFramesAsYAML(TimePoint current_time) const
{
  std::unique_lock<std::mutex> lock(frame_mutex_);
  std::ostringstream out;
  out.precision(3);
  out << std::fixed;
  for (CompactFrameID id = 1; id < frames_.size(); ++id) {
    const detail::FrameHistory * history = frames_[id].get();
    detail::FrameId parent = 0;
    // Unlike the plain dump, a frame without samples is left out entirely.
    if (history == nullptr || !history->latestParent(parent)) {
      continue;
    }
    const double span = durationToSec(history->latestStamp() - history->oldestStamp());
    // The floor keeps a zero span from dividing by zero: a static frame has span 0 (both stamps
    // are zero), so one sample reports rate 10000.000; 11 samples spread over 2 s report 5.500.
    const double rate = static_cast<double>(history->size()) / std::max(span, 0.0001);
    const auto authority = frame_authority_.find(id);
    out << frame_names_[id] << ": \n";
    out << "  parent: '" << frame_names_[parent] << "'\n";
    out << "  broadcaster: '"
        << (authority == frame_authority_.end() ? std::string("no recorded authority")
                                                : authority->second)
        << "'\n";
    out << "  rate: " << rate << "\n";
    out << "  most_recent_transform: " << displayTimePoint(history->latestStamp()) << "\n";
    out << "  oldest_transform: " << displayTimePoint(history->oldestStamp()) << "\n";
    // A zero current_time, which the no-argument overload passes, omits the delay line.
    if (current_time != TimePointZero) {
      out << "  transform_delay: " << durationToSec(current_time - history->latestStamp()) << "\n";
    }
    out << "  buffer_length: " << span << "\n";
  }
  return out.str();
}

std::string BufferCore::allFramesAsYAML() const
{
  return allFramesAsYAML(TimePointZero);
}

}  // namespace tf2
