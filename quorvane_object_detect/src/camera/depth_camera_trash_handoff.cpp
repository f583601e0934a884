#include "quorvane_object_detect/trash_detection.hpp"

#define TRASH_LOG(level, ...) QLOG_AS("trashDetectionCallback", level, __VA_ARGS__)

bool offerTrashFrame(
  const TrashHandOff & hand_off, const sensor_msgs::msg::Image::ConstSharedPtr & depth,
  const AiDetectResult & detection)
{
  // A busy thread keeps the mutex for a whole frame (up to 100 ms for
  // "cmd_vel" and the transform timeouts): the depth frame must not wait.
  return !detection.bboxs_info.empty() && tryHandOver(hand_off, [&] {
    DepthCamera::TrashThreadInputPara & record = hand_off.record;
    record.depth = depth;
    record.rgb = detection.image;
    record.bboxs_info = detection.bboxs_info;
    record.stamp = detection.stamp;
  });
}

void runTrashThread(
  const TrashHandOff & hand_off,
  const std::function<void(DepthCamera::TrashThreadInputPara &)> & frame, int camera_id)
{
  // A frame that fails must not end the thread: trash detection would stop for good.
  serveUntilStop(
    hand_off, [&] { frame(hand_off.record); },
    [camera_id](const char * what) {
      TRASH_LOG(
        spdlog::level::err, "cam_{0:d} trash frame dropped: {1:s}", camera_id,
        what ? what : "unknown error");
    },
    &hand_off.frames_done);
}
