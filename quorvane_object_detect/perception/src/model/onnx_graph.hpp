#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelorin::model {

// What start-up checks of an ONNX file before OpenCV reads it; OpenCV's
// importer does not tell the operators.
struct OnnxGraphSummary {
  std::vector<std::string> op_types;  // of the graph's nodes, each once, in graph order
};

// Reads the protobuf wire format of `file`; nullopt when the file cannot be
// read or is not an ONNX model.
std::optional<OnnxGraphSummary> summariseOnnxGraph(const std::string& file);

}  // namespace pelorin::model
