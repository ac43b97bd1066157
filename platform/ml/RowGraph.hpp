#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::ml {

// The operator domain of the row kernels (see RowKernels.hpp).
inline constexpr const char* rowKernelDomain = "platform.ml.rows";

// A model whose matrix products with constant weights and whose forward LSTM layers run on the
// row kernels: a MatMul by a constant matrix, a Gemm by one (alpha 1, A not transposed, a bias
// of one value per column or none) and a forward LSTM layer with the standard activations, no
// clip, no peepholes and no sequence lengths become "RowProducts" and "LstmLayer" nodes of
// `rowKernelDomain`, with the same inputs and outputs; every other node stays as it is. The
// weights of a MatMul and of a Gemm that is not transposed are stored transposed, one row per
// output column. Returns the serialized model, or nothing when the model holds no such node,
// keeps its weights in a separate file, or cannot be read.
std::optional<std::string> rowKernelModel(const std::filesystem::path& onnxFile);

}  // namespace platform::ml
