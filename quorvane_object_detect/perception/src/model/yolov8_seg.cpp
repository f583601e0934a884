#include "pelorin/model/yolov8_seg.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

#include <opencv2/core/utils/logger.hpp>

#include "onnx_graph.hpp"
#include "pelorin/model/yolov8_seg_decode.hpp"

namespace pelorin::model
{

namespace
{

// Operators of dynamically quantised int8 exports, for which OpenCV has no
// layer; tools/prepare_model.py turns them back into float ones.
const char * const kInt8Operators[] = {"DynamicQuantizeLinear", "ConvInteger", "MatMulInteger"};

// OpenCV logs what it is about to throw, over several console lines; the load
// reports the exception instead, on one line. The level is process-wide, so
// loads take turns.
class QuietOpenCv
{
public:
  QuietOpenCv()
  : lock_(mutex()), level_(cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_FATAL))
  {
  }
  ~QuietOpenCv() { cv::utils::logging::setLogLevel(level_); }
  QuietOpenCv(const QuietOpenCv &) = delete;
  QuietOpenCv & operator=(const QuietOpenCv &) = delete;

private:
  static std::mutex & mutex()
  {
    static std::mutex loads;
    return loads;
  }
  std::lock_guard<std::mutex> lock_;
  cv::utils::logging::LogLevel level_;
};

// OpenCV's messages give each nested error a line of its own after "> ".
std::string oneLine(const std::string & text)
{
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      line += text[i];
      continue;
    }
    while (i + 1 < text.size() && (text[i + 1] == '>' || text[i + 1] == ' ')) {
      ++i;
    }
    line += ' ';
  }
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::string sizeText(const cv::Size & size)
{
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// What OpenCV would fail on with errors that do not say what to do: an export
// as it comes (its parse error), an input size other than the one the file
// fixes (an assertion deep in some layer).
void checkGraph(const YOLOv8SegOptions & options)
{
  const std::string & file = options.model_file;
  const auto graph = summariseOnnxGraph(file);
  if (!graph) {
    return;  // OpenCV's reader tells what is wrong
  }
  std::string int8;
  for (const std::string & op : graph->op_types) {
    if (
      std::find(std::begin(kInt8Operators), std::end(kInt8Operators), op) !=
      std::end(kInt8Operators)) {
      int8 += (int8.empty() ? "" : ", ") + op;
    }
  }
  if (!int8.empty()) {
    throw std::runtime_error(
      "YOLOv8Seg: model file \"" + file + "\" is an int8 export as it comes (" + int8 +
      "), which OpenCV cannot run: prepare it with tools/prepare_model.py");
  }
  if (!graph->input_size.empty() && graph->input_size != options.input_size) {
    throw std::runtime_error(
      "YOLOv8Seg: model file \"" + file + "\" takes " + sizeText(graph->input_size) +
      " images, but the meta keys input_width x input_height say " + sizeText(options.input_size));
  }
}

cv::dnn::Net loadNetwork(const YOLOv8SegOptions & options)
{
  const std::string & file = options.model_file;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    throw std::runtime_error("YOLOv8Seg: model file \"" + file + "\" does not exist");
  }
  checkGraph(options);
  cv::dnn::Net net;
  try {
    const QuietOpenCv quiet;
    net = cv::dnn::readNetFromONNX(file);
  } catch (const cv::Exception & e) {
    throw std::runtime_error(
      "YOLOv8Seg: OpenCV cannot read model file \"" + file +
      "\" (an export must first be prepared with " +
      "tools/prepare_model.py): " + oneLine(e.what()));
  }
  if (net.empty()) {
    throw std::runtime_error("YOLOv8Seg: model file \"" + file + "\" holds no network");
  }
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return net;
}

}  // namespace

YOLOv8Seg::YOLOv8Seg(const YAML::Node & meta)
: options_(YOLOv8SegOptions::fromMeta(meta)), net_(loadNetwork(options_))
{
  if (options_.num_threads > 0) {
    cv::setNumThreads(options_.num_threads);  // process-wide, see YOLOv8SegOptions
  }
  output_names_ = net_.getUnconnectedOutLayersNames();

  // One run on a blank input checks the outputs now instead of on the first frame.
  const cv::Size input = options_.input_size;
  const cv::Mat blank(input, CV_8UC3, cv::Scalar::all(0));
  try {
    const QuietOpenCv quiet;
    const PreparedInput prepared = preprocess(blank);
    postprocess(forward(prepared.blob), prepared.geometry);
  } catch (const std::exception & e) {
    throw std::runtime_error(
      "YOLOv8Seg: model file \"" + options_.model_file + "\" with input " + sizeText(input) + ": " +
      oneLine(e.what()));
  }
}

YOLOv8Seg::~YOLOv8Seg() = default;

void YOLOv8Seg::Inference(const cv::Mat & rgb, std::vector<ModelBoxInfo> & out)
{
  if (rgb.empty() || rgb.type() != CV_8UC3) {
    return;
  }
  const PreparedInput prepared = preprocess(rgb);
  std::vector<ModelBoxInfo> detections = postprocess(forward(prepared.blob), prepared.geometry);
  out.insert(
    out.end(), std::make_move_iterator(detections.begin()),
    std::make_move_iterator(detections.end()));
}

YOLOv8Seg::PreparedInput YOLOv8Seg::preprocess(const cv::Mat & rgb) const
{
  PreparedInput prepared;
  prepared.geometry = makeLetterboxGeometry(rgb.size(), options_.input_size);
  cv::Mat canvas;
  letterboxImage(rgb, prepared.geometry, canvas);
  // Planar float blob written in place, plane by plane: several times faster
  // than blobFromImage. The image is RGB already, as the network was trained.
  const cv::Size input = options_.input_size;
  const int sizes[] = {1, 3, input.height, input.width};
  prepared.blob.create(4, sizes, CV_32F);
  std::vector<cv::Mat> channels;
  cv::split(canvas, channels);
  for (int c = 0; c < 3; ++c) {
    cv::Mat plane(input, CV_32F, prepared.blob.ptr<float>(0, c));
    channels[c].convertTo(plane, CV_32F, 1.0 / 255.0);
  }
  return prepared;
}

YOLOv8Seg::NetworkOutputs YOLOv8Seg::forward(const cv::Mat & blob)
{
  std::vector<cv::Mat> raw;
  {
    std::lock_guard<std::mutex> lock(net_mutex_);
    net_.setInput(blob);
    net_.forward(raw, output_names_);
  }

  // Told apart by rank, not by name: exporters name the outputs differently.
  std::vector<const cv::Mat *> heads;
  std::vector<const cv::Mat *> prototypes;
  std::string shapes;
  for (const cv::Mat & m : raw) {
    shapes += (shapes.empty() ? "" : ", ") + shapeText(m);
    (m.dims == 4 ? prototypes : heads).push_back(&m);
  }
  if (heads.size() != 1 || prototypes.size() != 1) {
    throw std::runtime_error(
      "expected two outputs, detection head (3-D) and mask prototypes (4-D), got " +
      std::to_string(raw.size()) + ": " + shapes);
  }
  // Copies: OpenCV releases differ in whether these share the network's
  // buffers, which the next forward may overwrite once the lock is released.
  NetworkOutputs outputs;
  outputs.head = heads.front()->clone();
  outputs.prototypes = prototypes.front()->clone();
  return outputs;
}

std::vector<ModelBoxInfo> YOLOv8Seg::postprocess(
  const NetworkOutputs & outputs, const LetterboxGeometry & geometry) const
{
  return decodeYolov8Seg(outputs.head, outputs.prototypes, geometry, options_.decode);
}

}  // namespace pelorin::model
