#include "quorvane_object_detect/depth_camera.hpp"

// Body of the AI thread: infers each posted colour image (state 1) and hands
// the result back (state 2).  A failing inference hands back no boxes; the
// thread lives on.
void DepthCamera::aiInferenceCallback(AiThreadInputPara * input)
{
  serveUntilStop(
    aiHandOff(), [&] { aiInference(input->rgb, input->result); },
    [&](const char * what) {
      input->result.bboxs_info.clear();
      if (what) {
        QLOG_AS(
          "aiInferenceCallback", spdlog::level::err, "cam_{0:d} ai thread inference failed: {1:s}",
          camera_id_, what);
      } else {
        QLOG_AS(
          "aiInferenceCallback", spdlog::level::err, "cam_{0:d} ai thread inference failed",
          camera_id_);
      }
    });
}
