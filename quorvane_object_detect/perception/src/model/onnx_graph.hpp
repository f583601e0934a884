#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace pelorin::model
{

// What start-up checks of an ONNX file before OpenCV reads it; OpenCV's
// importer tells neither the operators nor the input shape.
struct OnnxGraphSummary
{
  std::vector<std::string> op_types;  // of the graph's nodes, each once, in graph order
  cv::Size input_size;                // of the image input [N, C, H, W]; empty unless fixed
};

// Reads the protobuf wire format of `file`; nullopt when the file cannot be
// read or is not an ONNX model.
std::optional<OnnxGraphSummary> summariseOnnxGraph(const std::string & file);

}  // namespace pelorin::model
