#pragma once

// The row kernels as operators of the engine: "RowProducts" and "LstmLayer" of
// `rowKernelDomain` (RowGraph.hpp), computed on a team of threads of their own.

#include <onnxruntime_cxx_api.h>

#include <memory>

#include "platform/ml/ComputeTeam.hpp"

namespace platform::ml {

// "RowProducts": A [..., K] and the constant rows W [N, K], with an optional bias of N values,
// give A W^T (+ bias) of shape [..., N].
struct RowProductsKernel {
    ComputeTeam* team;
    OrtStatusPtr ComputeV2(OrtKernelContext* context) const;
};

struct RowProductsOperator : Ort::CustomOpBase<RowProductsOperator, RowProductsKernel, true> {
    ComputeTeam* team = nullptr;
    OrtStatusPtr CreateKernelV2(const OrtApi&, const OrtKernelInfo*, void** kernel) const;
    const char* GetName() const { return "RowProducts"; }
    std::size_t GetInputTypeCount() const { return 3; }
    ONNXTensorElementDataType GetInputType(std::size_t) const { return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT; }
    OrtCustomOpInputOutputCharacteristic GetInputCharacteristic(std::size_t index) const;
    std::size_t GetOutputTypeCount() const { return 1; }
    ONNXTensorElementDataType GetOutputType(std::size_t) const { return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT; }
};

// "LstmLayer": one forward LSTM layer as the standard operator computes it with its default
// activations (gates in the order input, output, forget, cell). Inputs X [S, B, I], W [1, 4H, I],
// R [1, 4H, H], and optionally the biases [1, 8H], the first hidden state [1, B, H] and the
// first cell state [1, B, H]; outputs, each optional, Y [S, 1, B, H], the last hidden state
// [1, B, H] and the last cell state [1, B, H].
struct LstmLayerKernel {
    ComputeTeam* team;
    OrtStatusPtr ComputeV2(OrtKernelContext* context) const;
};

struct LstmLayerOperator : Ort::CustomOpBase<LstmLayerOperator, LstmLayerKernel, true> {
    ComputeTeam* team = nullptr;
    OrtStatusPtr CreateKernelV2(const OrtApi&, const OrtKernelInfo*, void** kernel) const;
    const char* GetName() const { return "LstmLayer"; }
    std::size_t GetInputTypeCount() const { return 6; }
    ONNXTensorElementDataType GetInputType(std::size_t) const { return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT; }
    OrtCustomOpInputOutputCharacteristic GetInputCharacteristic(std::size_t index) const;
    std::size_t GetOutputTypeCount() const { return 3; }
    ONNXTensorElementDataType GetOutputType(std::size_t) const { return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT; }
    OrtCustomOpInputOutputCharacteristic GetOutputCharacteristic(std::size_t) const;
};

// The operators of one model and the team they compute on. Must outlive every session whose
// options it was added to.
class RowKernels {
public:
    explicit RowKernels(std::shared_ptr<ComputeTeam> team);
    RowKernels(const RowKernels&) = delete;
    RowKernels& operator=(const RowKernels&) = delete;

    void addTo(Ort::SessionOptions& options) { options.Add(domain_); }
    int threads() const { return team_->threads(); }

private:
    std::shared_ptr<ComputeTeam> team_;
    RowProductsOperator rows_;
    LstmLayerOperator lstm_;
    Ort::CustomOpDomain domain_;
};

}  // namespace platform::ml
