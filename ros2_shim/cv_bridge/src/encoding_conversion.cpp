/*
 * Converts a matrix from one image encoding to another. convertEncoding first makes sure both
 * names are known. It then asks conversionSteps for a short plan: a cv::cvtColor code,
 * kSameFormat, or a colour code followed by kSameFormat. conversionSteps builds this plan from
 * layoutOf and the colourCodes table. Each step's output feeds the next. A kSameFormat step
 * changes only the depth and rescales between 8 and 16 bits.
 */
#include "encoding_conversion.hpp"

#include <map>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "cv_bridge/cv_bridge.h"

namespace cv_bridge
{
namespace detail
{
namespace
{

namespace enc = sensor_msgs::image_encodings;

// Colour layouts; encodings of one layout differ only in bit depth.
enum class Layout
{
  kNone,
  kGray,
  kRgb,
  kBgr,
  kRgba,
  kBgra,
  kYuv422,
  kBayerRggb,
  kBayerBggr,
  kBayerGbrg,
  kBayerGrbg
};

// A conversion step that keeps the channels and changes only the depth.
constexpr int kSameFormat = -1;

// Generic names such as "32FC1" and any name not listed map to kNone, meaning the encoding carries
// no colour meaning.
Layout layoutOf(const std::string & encoding)
{
  static const std::map<std::string, Layout> kLayouts = {
    {enc::MONO8, Layout::kGray},
    {enc::MONO16, Layout::kGray},
    {enc::RGB8, Layout::kRgb},
    {enc::RGB16, Layout::kRgb},
    {enc::BGR8, Layout::kBgr},
    {enc::BGR16, Layout::kBgr},
    {enc::RGBA8, Layout::kRgba},
    {enc::RGBA16, Layout::kRgba},
    {enc::BGRA8, Layout::kBgra},
    {enc::BGRA16, Layout::kBgra},
    {enc::YUV422, Layout::kYuv422},
    {enc::BAYER_RGGB8, Layout::kBayerRggb},
    {enc::BAYER_RGGB16, Layout::kBayerRggb},
    {enc::BAYER_BGGR8, Layout::kBayerBggr},
    {enc::BAYER_BGGR16, Layout::kBayerBggr},
    {enc::BAYER_GBRG8, Layout::kBayerGbrg},
    {enc::BAYER_GBRG16, Layout::kBayerGbrg},
    {enc::BAYER_GRBG8, Layout::kBayerGrbg},
    {enc::BAYER_GRBG16, Layout::kBayerGrbg},
  };
  const auto found = kLayouts.find(encoding);
  return found == kLayouts.end() ? Layout::kNone : found->second;
}

// Keys are (source, destination) layouts. Bayer and YUV layouts appear only as sources, and Bayer
// has no RGBA or BGRA targets, so those pairs are absent and conversionSteps throws for them.
const std::map<std::pair<Layout, Layout>, int> & colourCodes()
{
  using L = Layout;
  // OpenCV names Bayer patterns by the second row's first two pixels, hence
  // RGGB -> BayerBG and so on.
  static const std::map<std::pair<L, L>, int> kCodes = {
    {{L::kGray, L::kGray}, kSameFormat},
    {{L::kGray, L::kRgb}, cv::COLOR_GRAY2RGB},
    {{L::kGray, L::kBgr}, cv::COLOR_GRAY2BGR},
    {{L::kGray, L::kRgba}, cv::COLOR_GRAY2RGBA},
    {{L::kGray, L::kBgra}, cv::COLOR_GRAY2BGRA},
    {{L::kRgb, L::kGray}, cv::COLOR_RGB2GRAY},
    {{L::kRgb, L::kRgb}, kSameFormat},
    {{L::kRgb, L::kBgr}, cv::COLOR_RGB2BGR},
    {{L::kRgb, L::kRgba}, cv::COLOR_RGB2RGBA},
    {{L::kRgb, L::kBgra}, cv::COLOR_RGB2BGRA},
    {{L::kBgr, L::kGray}, cv::COLOR_BGR2GRAY},
    {{L::kBgr, L::kRgb}, cv::COLOR_BGR2RGB},
    {{L::kBgr, L::kBgr}, kSameFormat},
    {{L::kBgr, L::kRgba}, cv::COLOR_BGR2RGBA},
    {{L::kBgr, L::kBgra}, cv::COLOR_BGR2BGRA},
    {{L::kRgba, L::kGray}, cv::COLOR_RGBA2GRAY},
    {{L::kRgba, L::kRgb}, cv::COLOR_RGBA2RGB},
    {{L::kRgba, L::kBgr}, cv::COLOR_RGBA2BGR},
    {{L::kRgba, L::kRgba}, kSameFormat},
    {{L::kRgba, L::kBgra}, cv::COLOR_RGBA2BGRA},
    {{L::kBgra, L::kGray}, cv::COLOR_BGRA2GRAY},
    {{L::kBgra, L::kRgb}, cv::COLOR_BGRA2RGB},
    {{L::kBgra, L::kBgr}, cv::COLOR_BGRA2BGR},
    {{L::kBgra, L::kRgba}, cv::COLOR_BGRA2RGBA},
    {{L::kBgra, L::kBgra}, kSameFormat},
    {{L::kYuv422, L::kGray}, cv::COLOR_YUV2GRAY_UYVY},
    {{L::kYuv422, L::kRgb}, cv::COLOR_YUV2RGB_UYVY},
    {{L::kYuv422, L::kBgr}, cv::COLOR_YUV2BGR_UYVY},
    {{L::kYuv422, L::kRgba}, cv::COLOR_YUV2RGBA_UYVY},
    {{L::kYuv422, L::kBgra}, cv::COLOR_YUV2BGRA_UYVY},
    {{L::kBayerRggb, L::kGray}, cv::COLOR_BayerBG2GRAY},
    {{L::kBayerRggb, L::kRgb}, cv::COLOR_BayerBG2RGB},
    {{L::kBayerRggb, L::kBgr}, cv::COLOR_BayerBG2BGR},
    {{L::kBayerBggr, L::kGray}, cv::COLOR_BayerRG2GRAY},
    {{L::kBayerBggr, L::kRgb}, cv::COLOR_BayerRG2RGB},
    {{L::kBayerBggr, L::kBgr}, cv::COLOR_BayerRG2BGR},
    {{L::kBayerGbrg, L::kGray}, cv::COLOR_BayerGR2GRAY},
    {{L::kBayerGbrg, L::kRgb}, cv::COLOR_BayerGR2RGB},
    {{L::kBayerGbrg, L::kBgr}, cv::COLOR_BayerGR2BGR},
    {{L::kBayerGrbg, L::kGray}, cv::COLOR_BayerGB2GRAY},
    {{L::kBayerGrbg, L::kRgb}, cv::COLOR_BayerGB2RGB},
    {{L::kBayerGrbg, L::kBgr}, cv::COLOR_BayerGB2BGR},
  };
  return kCodes;
}

// Example: bgr8 to rgb16 finds COLOR_BGR2RGB, and because 8 differs from 16 the plan becomes
// {COLOR_BGR2RGB, kSameFormat}. mono16 to mono8 gives just {kSameFormat}, since that one step
// already changes the depth. Every return path yields at least one step.
std::vector<int> conversionSteps(const std::string & src, const std::string & dst)
{
  const Layout src_layout = layoutOf(src);
  const Layout dst_layout = layoutOf(dst);
  // numChannels throws std::runtime_error for unknown names; convertEncoding rules those out
  // before it gets here.
  const bool same_channels = enc::numChannels(src) == enc::numChannels(dst);

  // Without colour meaning on one side only the depth can change, and only
  // while the channel count stays.
  if (src_layout == Layout::kNone) {
    // A generic source never becomes a colour destination, even with matching channels, so "8UC3"
    // to bgr8 is refused.
    if (dst_layout != Layout::kNone) {
      throw Exception(
        "[" + src + "] is not a color format. but [" + dst +
        "] is. The conversion does not make sense");
    }
    if (!same_channels) {
      throw Exception("[" + src + "] and [" + dst + "] do not have the same number of channel");
    }
    return {kSameFormat};
  }
  // A colour source may go to a generic destination with the same channel count. For example, bgr8
  // to 32FC3 is one depth step.
  if (dst_layout == Layout::kNone) {
    if (!same_channels) {
      throw Exception(
        "[" + src + "] is a color format but [" + dst +
        "] is not so they must have the same OpenCV type, CV_8UC3, CV16UC1 ....");
    }
    return {kSameFormat};
  }

  const auto found = colourCodes().find({src_layout, dst_layout});
  if (found == colourCodes().end()) {
    throw Exception("Unsupported conversion from [" + src + "] to [" + dst + "]");
  }
  std::vector<int> steps{found->second};
  // cvtColor keeps the input depth, so a separate depth step is added only after a real colour
  // code. A kSameFormat step already lands on the destination depth.
  if (found->second != kSameFormat && enc::bitDepth(src) != enc::bitDepth(dst)) {
    steps.push_back(kSameFormat);
  }
  return steps;
}

}  // namespace

cv::Mat convertEncoding(
  const cv::Mat & source, const std::string & src_encoding, const std::string & dst_encoding)
{
  // Both names must be known before their channel counts are compared.
  const int dst_type = getCvType(dst_encoding);
  // The result is discarded; the call is there only so an unknown source name throws
  // cv_bridge::Exception.
  getCvType(src_encoding);

  const int src_bits = enc::bitDepth(src_encoding);
  const int dst_bits = enc::bitDepth(dst_encoding);
  // current starts as a header over the caller's pixels. Each step writes into a separate matrix,
  // so the source is never modified.
  cv::Mat current = source;
  cv::Mat next;
  for (const int step : conversionSteps(src_encoding, dst_encoding)) {
    if (step == kSameFormat) {
      // The depth comes from the destination and the channel count from current. After a colour
      // step the channels already match, so bgr8 to rgb16 turns CV_8UC3 into CV_16UC3.
      const int type = CV_MAKETYPE(CV_MAT_DEPTH(dst_type), current.channels());
      double scale = 1.0;
      // 65535/255 is 257, so 255 maps to 65535 and 1 to 257. Any other depth pair, such as 8 to
      // 32, keeps scale 1.0 and the values keep their numeric range.
      if (src_bits == 8 && dst_bits == 16) {
        scale = 65535.0 / 255.0;
      } else if (src_bits == 16 && dst_bits == 8) {
        scale = 255.0 / 65535.0;
      }
      current.convertTo(next, type, scale);
    } else {
      cv::cvtColor(current, next, step);
    }
    current = next;
    // Dropping next keeps the following step from writing into the buffer that current now shares
    // with it.
    next = cv::Mat();
  }
  return current;
}

}  // namespace detail
}  // namespace cv_bridge
