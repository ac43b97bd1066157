#include "platform/ml/RowGraph.hpp"

#include <onnx/onnx_pb.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <vector>

namespace platform::ml {

namespace {

using Tensor = onnx::TensorProto;

// The float values of a constant held in the model file itself.
std::optional<std::vector<float>> floatsOf(const Tensor& t) {
    if (t.data_type() != Tensor::FLOAT || t.data_location() == Tensor::EXTERNAL) return std::nullopt;
    std::size_t count = 1;
    for (const auto d : t.dims()) count *= static_cast<std::size_t>(d);
    std::vector<float> v(count);
    if (t.has_raw_data()) {
        if (t.raw_data().size() != count * sizeof(float)) return std::nullopt;
        std::memcpy(v.data(), t.raw_data().data(), t.raw_data().size());
    } else {
        if (static_cast<std::size_t>(t.float_data_size()) != count) return std::nullopt;
        std::copy(t.float_data().begin(), t.float_data().end(), v.begin());
    }
    return v;
}

const onnx::AttributeProto* attribute(const onnx::NodeProto& node, const std::string& name) {
    for (const auto& a : node.attribute())
        if (a.name() == name) return &a;
    return nullptr;
}

std::int64_t intAttribute(const onnx::NodeProto& node, const std::string& name, std::int64_t fallback) {
    const auto* a = attribute(node, name);
    return a ? a->i() : fallback;
}

float floatAttribute(const onnx::NodeProto& node, const std::string& name, float fallback) {
    const auto* a = attribute(node, name);
    return a ? a->f() : fallback;
}

std::string inputName(const onnx::NodeProto& node, int i) { return i < node.input_size() ? node.input(i) : std::string(); }

class Rewrite {
public:
    explicit Rewrite(onnx::ModelProto& model) : model_(model), graph_(*model.mutable_graph()) {
        std::set<std::string> inputs;
        for (const auto& i : graph_.input()) inputs.insert(i.name());
        // A constant that is also a graph input may be replaced by the caller: not constant.
        for (auto& t : *graph_.mutable_initializer())
            if (!inputs.count(t.name())) constants_[t.name()] = &t;
    }

    bool holdsExternalData() const {
        for (const auto& [name, t] : constants_)
            if (t->data_location() == Tensor::EXTERNAL) return true;
        return false;
    }

    bool run() {
        bool changed = false;
        for (auto& node : *graph_.mutable_node()) {
            if (!node.domain().empty() && node.domain() != "ai.onnx") continue;
            if (node.op_type() == "MatMul") changed |= matMul(node);
            else if (node.op_type() == "Gemm") changed |= gemm(node);
            else if (node.op_type() == "LSTM") changed |= lstm(node);
        }
        if (!changed) return false;
        for (auto& t : added_) *graph_.add_initializer() = std::move(t);
        dropUnused();
        auto* opset = model_.add_opset_import();
        opset->set_domain(rowKernelDomain);
        opset->set_version(1);
        return true;
    }

private:
    const Tensor* constant(const std::string& name) const {
        const auto it = constants_.find(name);
        return it == constants_.end() ? nullptr : it->second;
    }

    // The constant [K, N] as [N, K], under a new name.
    std::optional<std::string> transposed(const Tensor& t) {
        if (t.dims_size() != 2) return std::nullopt;
        const auto values = floatsOf(t);
        if (!values) return std::nullopt;
        const auto k = static_cast<std::size_t>(t.dims(0)), n = static_cast<std::size_t>(t.dims(1));
        std::vector<float> rows(values->size());
        for (std::size_t i = 0; i < k; ++i)
            for (std::size_t j = 0; j < n; ++j) rows.at(j * k + i) = values->at(i * n + j);
        Tensor out;
        out.set_name(t.name() + "__rows" + std::to_string(added_.size()));
        out.set_data_type(Tensor::FLOAT);
        out.add_dims(t.dims(1));
        out.add_dims(t.dims(0));
        out.set_raw_data(std::string(reinterpret_cast<const char*>(rows.data()), rows.size() * sizeof(float)));
        added_.push_back(std::move(out));
        return added_.back().name();
    }

    static void becomeRowKernel(onnx::NodeProto& node, const std::string& op, const std::vector<std::string>& inputs) {
        node.set_op_type(op);
        node.set_domain(rowKernelDomain);
        node.clear_attribute();
        node.clear_input();
        for (const auto& i : inputs) node.add_input(i);
    }

    bool matMul(onnx::NodeProto& node) {
        const Tensor* w = constant(inputName(node, 1));
        if (!w || w->dims_size() != 2 || w->data_type() != Tensor::FLOAT) return false;
        const auto rows = transposed(*w);
        if (!rows) return false;
        becomeRowKernel(node, "RowProducts", {inputName(node, 0), *rows});
        return true;
    }

    bool gemm(onnx::NodeProto& node) {
        if (floatAttribute(node, "alpha", 1.0f) != 1.0f || intAttribute(node, "transA", 0) != 0) return false;
        const Tensor* w = constant(inputName(node, 1));
        if (!w || w->dims_size() != 2 || w->data_type() != Tensor::FLOAT || !floatsOf(*w)) return false;
        const bool byRows = intAttribute(node, "transB", 0) != 0;
        const std::int64_t columns = byRows ? w->dims(0) : w->dims(1);
        std::string bias = inputName(node, 2);
        if (!bias.empty()) {
            const Tensor* c = constant(bias);
            if (!c || floatAttribute(node, "beta", 1.0f) != 1.0f || c->data_type() != Tensor::FLOAT) return false;
            std::int64_t count = 1;
            for (const auto d : c->dims()) count *= d;
            // One value per column, as [N] or [1, N]; anything else broadcasts otherwise.
            if (count != columns || c->dims_size() == 0 || c->dims(c->dims_size() - 1) != columns) return false;
        }
        std::string rows = w->name();
        if (!byRows) {
            const auto t = transposed(*w);
            if (!t) return false;
            rows = *t;
        }
        std::vector<std::string> inputs{inputName(node, 0), rows};
        if (!bias.empty()) inputs.push_back(bias);
        becomeRowKernel(node, "RowProducts", inputs);
        return true;
    }

    bool lstm(onnx::NodeProto& node) {
        for (const auto& a : node.attribute()) {
            const std::string& n = a.name();
            if (n == "hidden_size") continue;
            if (n == "direction" && a.s() == "forward") continue;
            if (n == "input_forget" && a.i() == 0) continue;
            if (n == "layout" && a.i() == 0) continue;
            if (n == "activations" && a.strings_size() == 3 && a.strings(0) == "Sigmoid" && a.strings(1) == "Tanh" &&
                a.strings(2) == "Tanh")
                continue;
            return false;  // clip, other activations or directions, batch-first layout
        }
        if (!inputName(node, 4).empty() || !inputName(node, 7).empty()) return false;  // sequence lengths, peepholes
        for (int i : {1, 2}) {
            const Tensor* t = constant(inputName(node, i));
            if (!t || t->dims_size() != 3 || t->dims(0) != 1 || !floatsOf(*t)) return false;
        }
        if (!inputName(node, 3).empty()) {
            const Tensor* b = constant(inputName(node, 3));
            if (!b || b->dims_size() != 2 || b->dims(0) != 1 || !floatsOf(*b)) return false;
        }
        std::vector<std::string> inputs;
        for (int i : {0, 1, 2, 3, 5, 6}) inputs.push_back(inputName(node, i));
        while (!inputs.empty() && inputs.back().empty()) inputs.pop_back();
        becomeRowKernel(node, "LstmLayer", inputs);
        return true;
    }

    void dropUnused() {
        std::set<std::string> used;
        for (const auto& n : graph_.node())
            for (const auto& i : n.input()) used.insert(i);
        for (const auto& o : graph_.output()) used.insert(o.name());
        auto* list = graph_.mutable_initializer();
        for (int i = list->size() - 1; i >= 0; --i)
            if (!used.count(list->Get(i).name())) list->DeleteSubrange(i, 1);
    }

    onnx::ModelProto& model_;
    onnx::GraphProto& graph_;
    std::map<std::string, Tensor*> constants_;
    std::vector<Tensor> added_;
};

}  // namespace

std::optional<std::string> rowKernelModel(const std::filesystem::path& onnxFile) {
    std::ifstream in(onnxFile, std::ios::binary);
    onnx::ModelProto model;
    if (!in || !model.ParseFromIstream(&in)) return std::nullopt;
    Rewrite rewrite(model);
    if (rewrite.holdsExternalData() || !rewrite.run()) return std::nullopt;
    std::string bytes;
    if (!model.SerializeToString(&bytes)) return std::nullopt;
    return bytes;
}

}  // namespace platform::ml
