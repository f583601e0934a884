/*
 * Draws a frame's detections onto a copy of its RGB image for publishing. detectionImage outlines
 * each box and writes a "class_percent" label from detectionLabel at labelOrigin. It paints a mask
 * of the correct size in a class colour onto a second copy, which is then blended over the first.
 * publishDetectionImage publishes only once a matched RGB message exists.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "cv_bridge/cv_bridge.h"
#include "quorvane_object_detect/depth_camera.hpp"
#include "quorvane_object_detect/detection_image.hpp"
#include "quorvane_object_detect/semantic_type.hpp"

namespace
{

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kFontScale = 0.8;
constexpr int kTextThickness = 2;

}  // namespace

std::string detectionLabel(const BboxInfo & box)
{
  const std::string name = semantic::SemanticTypeName(box.class_id) + "_";
  // NaN scores pass the confidence filter, and a model may give any value:
  // an int cannot hold every percentage.
  const float percent = box.score * 100.0F;
  if (std::isnan(percent)) {
    return name + "nan";
  }
  // The clamp keeps the cast to int in range, and the cast truncates toward zero: a score of 0.876
  // gives 87.6 and the label "87", while infinity becomes the int maximum.
  const double whole =
    std::clamp<double>(percent, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  return name + std::to_string(static_cast<int>(whole));
}

cv::Point labelOrigin(const BboxInfo & box, const cv::Size & text_size, int rows)
{
  // x is the box midpoint; y is the text baseline one text height below the box top, clamped to
  // the image: a y1 of 10 with a text height of 20 gives 30.
  return {(box.x1 + box.x2) / 2, std::clamp(box.y1 + text_size.height, 0, rows)};
}

cv::Mat detectionImage(const cv::Mat & rgb, const std::vector<BboxInfo> & boxes)
{
  // Both copies leave the input image untouched.
  cv::Mat drawn = rgb.clone();
  cv::Mat masks = rgb.clone();
  for (const BboxInfo & box : boxes) {
    cv::rectangle(
      drawn, cv::Point(box.x1, box.y1), cv::Point(box.x2, box.y2), cv::Scalar(0, 0, 255), 4,
      cv::LINE_8);
    const std::string label = detectionLabel(box);
    int baseline = 0;
    const cv::Size text = cv::getTextSize(label, kFont, kFontScale, kTextThickness, &baseline);
    cv::putText(
      drawn, label, labelOrigin(box, text, drawn.rows), kFont, kFontScale, cv::Scalar(255, 0, 0),
      kTextThickness, cv::LINE_8, false);
    // A missing mask would paint the whole image, one of another size cannot stencil it.
    if (box.mask.size() != masks.size()) {
      continue;
    }
    // class_id mod 20, kept an index for a negative id too.
    const std::vector<int> & colour =
      kColorPalette20[static_cast<std::size_t>(box.class_id % 20 + 20) % 20];
    masks.setTo(cv::Scalar(colour[0], colour[1], colour[2]), box.mask);
  }
  // Blending weighs the outlined image by 0.5 and the mask copy by 0.8, plus 1, with saturation,
  // so unmasked pixels brighten too: a value of 100 becomes 50 + 80 + 1 = 131.
  cv::addWeighted(drawn, 0.5, masks, 0.8, 1.0, drawn);
  return drawn;
}

void DepthCamera::publishDetectionImage(const FrameContext & frame)
{
  if (!matched_rgb_msg_) {
    return;
  }
  // The image carries an empty header, with no stamp or frame id.
  detect_bbox_image_pub_->publish(
    *cv_bridge::CvImage(
       std_msgs::msg::Header(), "rgb8", detectionImage(frame.rgb, frame.detection.bboxs_info))
       .toImageMsg());
}
