#include "ASR/Parakeet/support/RandomParakeet.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ml/testing/OnnxLayers.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Audio/AudioMelSpectrogram.hpp"

namespace ostrel::testing {

using platform::ml::testing::Attribute;
using platform::ml::testing::LayerWriter;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t window = 240000, hop = 160, fftSize = 512, windowLength = 400;
constexpr std::int64_t melFrames = randomParakeetMelFrames;
constexpr std::int64_t predictionWidth = 640;
constexpr std::int64_t castFloat = 1, castInt32 = 6, castInt64 = 7;

std::vector<std::int64_t> ints(std::initializer_list<std::int64_t> v) { return v; }

// Frames after one stride-2, kernel-3, padding-1 convolution.
std::int64_t halved(std::int64_t n) { return (n - 1) / 2 + 1; }

// Frames after one subsampling stage, as a length tensor.
std::string halvedLength(LayerWriter& w, const std::string& n) {
    return w.add(w.op("Div", {w.op("Sub", {n, w.ints({1})}), w.ints({2})}), w.ints({1}));
}

// The size of one axis of x: a 1-D int64 tensor of one element.
std::string axisSize(LayerWriter& w, const std::string& x, std::int64_t axis) {
    return w.slice(w.op("Shape", {x}), 0, axis, axis + 1);
}

std::string scalarInt(LayerWriter& w, std::int64_t value) {
    const std::string name = w.fresh("k");
    w.builder().constantInt64(name, {}, {value});
    return name;
}

// A [n] float tensor over axis `axis` of x: 1 at the first `length` (int64 [1]) positions, 0
// after them. Models use it to keep what lies past a take's frames out of every valid frame, so
// a take gives the same frames alone as inside a zero-filled window.
std::string validMask(LayerWriter& w, const std::string& x, std::int64_t axis, const std::string& length) {
    const std::string n = w.op("Squeeze", {axisSize(w, x, axis)});
    const std::string index = w.op("Range", {scalarInt(w, 0), n, scalarInt(w, 1)});
    return w.op("Cast", {w.op("Less", {index, length})}, {{"to", castFloat}});
}

std::string concatenated(LayerWriter& w, const std::vector<std::string>& parts) {
    return w.op("Concat", parts, {{"axis", std::int64_t{0}}});
}

void writePreprocessor(const fs::path& folder, const RandomParakeetShapes& s) {
    OnnxModelBuilder b;
    LayerWriter w(b, s.seed * 31 + 1);
    b.input("audio_signal", TensorType::float32, {1, s.fixedWindow ? window : -1})
        .input("audio_length", TensorType::int32, {1});
    const std::string x = w.op("Unsqueeze", {"audio_signal", w.ints({1})});  // [1, 1, N]
    const std::string length = w.op("Cast", {"audio_length"}, {{"to", castInt64}});
    // Pre-emphasis, zero past the take: the first sample after it would otherwise carry the last.
    const std::string emphasised =
        w.mul(w.op("Conv", {x, w.floats({1, 1, 2}, {-0.97f, 1.0f})}, {{"pads", ints({1, 0})}, {"kernel_shape", ints({2})}}),
              w.reshape(validMask(w, x, 2, length), {1, 1, -1}));
    // One convolution computes the windowed DFT: cosine rows, then sine rows.
    const std::int64_t bins = fftSize / 2 + 1;
    const auto hann = AudioMelSpectrogram::hannWindow(static_cast<int>(windowLength), false);
    std::vector<float> basis(static_cast<std::size_t>(2 * bins * fftSize), 0.0f);
    const std::int64_t offset = (fftSize - windowLength) / 2;
    for (std::int64_t k = 0; k < bins; ++k)
        for (std::int64_t n = 0; n < windowLength; ++n) {
            const double angle = 2.0 * M_PI * static_cast<double>(k * (n + offset)) / static_cast<double>(fftSize);
            const float h = hann[static_cast<std::size_t>(n)];
            basis[static_cast<std::size_t>(k * fftSize + n + offset)] = static_cast<float>(h * std::cos(angle));
            basis[static_cast<std::size_t>((bins + k) * fftSize + n + offset)] = static_cast<float>(-h * std::sin(angle));
        }
    const std::string spectrum =
        w.op("Conv", {emphasised, w.floats({2 * bins, 1, fftSize}, basis)},
             {{"strides", ints({hop})}, {"pads", ints({fftSize / 2, fftSize / 2})}, {"kernel_shape", ints({fftSize})}});
    const std::string re = w.slice(spectrum, 1, 0, bins), im = w.slice(spectrum, 1, bins, 2 * bins);
    const std::string power = w.add(w.mul(re, re), w.mul(im, im));  // [1, bins, frames]
    const auto bank = AudioMelSpectrogram::melFilterbank(static_cast<int>(fftSize), s.melBins, 16000, 0.0f, 8000.0f);
    std::vector<float> flat;
    for (const auto& row : bank) flat.insert(flat.end(), row.begin(), row.end());
    const std::string mel = w.op("MatMul", {w.floats({s.melBins, bins}, flat), power});
    const std::string logMel = w.op("Log", {w.add(mel, w.scalar(5.9604645e-8f))});
    const std::string frames = w.add(w.op("Div", {length, w.ints({hop})}), w.ints({1}));
    // Per-bin normalisation over the take's frames; the frames after them are zeros.
    const std::string valid = w.reshape(validMask(w, logMel, 2, frames), {1, 1, -1});
    const std::string count = w.op("Cast", {frames}, {{"to", castFloat}});
    auto meanOverFrames = [&](const std::string& x) {
        return w.op("Div", {w.op("ReduceSum", {w.mul(x, valid), w.ints({2})}, {{"keepdims", std::int64_t{1}}}), count});
    };
    const std::string centred = w.mul(w.op("Sub", {logMel, meanOverFrames(logMel)}), valid);
    const std::string deviation = w.add(w.op("Sqrt", {meanOverFrames(w.mul(centred, centred))}), w.scalar(1e-5f));
    b.node("Div", {centred, deviation}, {"mel"});
    b.node("Cast", {frames}, {"mel_length"}, {{"to", castInt32}});
    b.output("mel", TensorType::float32, {1, s.melBins, s.fixedWindow ? melFrames : -1})
        .output("mel_length", TensorType::int32, {1});
    b.saveLargeModelFolder(folder);
}

// Sinusoidal embeddings of the relative positions T-1 ... -(T-1): [1, 2T-1, width].
std::vector<float> relativePositions(std::int64_t frames, std::int64_t width) {
    std::vector<float> pe(static_cast<std::size_t>((2 * frames - 1) * width));
    for (std::int64_t p = 0; p < 2 * frames - 1; ++p) {
        const double position = static_cast<double>(frames - 1 - p);
        for (std::int64_t i = 0; i < width; i += 2) {
            const double rate = std::exp(-std::log(10000.0) * static_cast<double>(i) / static_cast<double>(width));
            pe[static_cast<std::size_t>(p * width + i)] = static_cast<float>(std::sin(position * rate));
            if (i + 1 < width) pe[static_cast<std::size_t>(p * width + i + 1)] = static_cast<float>(std::cos(position * rate));
        }
    }
    return pe;
}

std::string feedForward(LayerWriter& w, const std::string& x, const RandomParakeetShapes& s) {
    const std::string h = w.swish(w.linear(w.layerNorm(x, s.modelWidth), s.modelWidth, s.feedForward));
    return w.add(x, w.mul(w.linear(h, s.feedForward, s.modelWidth), w.scalar(0.5f)));
}

// The frames of one layer: their count T and 2T - 1 (int64 [1]), the relative positions
// T-1 ... -(T-1) [1, 2T-1, width], the bias that keeps attention off the frames past the take
// [1, 1, 1, T] and the mask of the take's frames [1, T, 1].
struct FrameContext {
    std::string count, positionCount, positions, attentionBias, valid;
};

std::string selfAttention(LayerWriter& w, const std::string& x, const FrameContext& f, const RandomParakeetShapes& s) {
    const std::int64_t H = s.heads, D = s.modelWidth, dk = D / H;
    const std::string n = w.layerNorm(x, D);
    auto heads = [&](const std::string& v) { return w.reshape(v, {1, -1, H, dk}); };
    const std::string q = heads(w.linear(n, D, D));
    const std::string k = w.transpose(heads(w.linear(n, D, D)), {0, 2, 3, 1});  // [1, H, dk, T]
    const std::string v = w.transpose(heads(w.linear(n, D, D)), {0, 2, 1, 3});  // [1, H, T, dk]
    const std::string p =
        w.transpose(w.reshape(w.linear(f.positions, D, D, false), {1, -1, H, dk}), {0, 2, 3, 1});  // [1, H, dk, P]
    const std::string qu = w.transpose(w.add(q, w.randomFloats({H, dk}, 0.02f)), {0, 2, 1, 3});
    const std::string qv = w.transpose(w.add(q, w.randomFloats({H, dk}, 0.02f)), {0, 2, 1, 3});
    const std::string ac = w.op("MatMul", {qu, k});  // [1, H, T, T]
    std::string bd = w.op("MatMul", {qv, p});        // [1, H, T, P]
    // Relative shift: pad one column on the left, fold, drop the first row, unfold, keep T columns.
    const std::string leading = w.ints({1, H});
    bd = w.op("Pad", {bd, w.ints({0, 0, 0, 1, 0, 0, 0, 0})});
    bd = w.op("Reshape", {bd, concatenated(w, {leading, w.add(f.positionCount, w.ints({1})), f.count})});
    bd = w.slice(bd, 2, 1, std::numeric_limits<std::int64_t>::max());
    bd = w.op("Reshape", {bd, concatenated(w, {leading, f.count, f.positionCount})});
    bd = w.op("Slice", {bd, w.ints({0}), f.count, w.ints({3})});
    const std::string scores = w.add(w.mul(w.add(ac, bd), w.scalar(1.0f / std::sqrt(static_cast<float>(dk)))),
                                     f.attentionBias);
    const std::string attention = w.op("Softmax", {scores}, {{"axis", std::int64_t{-1}}});
    const std::string context = w.reshape(w.transpose(w.op("MatMul", {attention, v}), {0, 2, 1, 3}), {1, -1, D});
    return w.add(x, w.linear(context, D, D));
}

std::string convolutionModule(LayerWriter& w, const std::string& x, const FrameContext& f, const RandomParakeetShapes& s) {
    const std::int64_t D = s.modelWidth, K = s.convKernel;
    const std::string wide = w.linear(w.layerNorm(x, D), D, 2 * D);
    // The frames past the take enter the depthwise convolution as zeros.
    const std::string glu =
        w.mul(w.mul(w.slice(wide, 2, 0, D), w.op("Sigmoid", {w.slice(wide, 2, D, 2 * D)})), f.valid);
    const std::string channels = w.transpose(glu, {0, 2, 1});  // [1, D, T]
    const std::string depthwise =
        w.op("Conv", {channels, w.randomFloats({D, 1, K}, 1.0f / std::sqrt(static_cast<float>(K))), w.randomFloats({D}, 0.02f)},
             {{"group", D}, {"kernel_shape", ints({K})}, {"pads", ints({(K - 1) / 2, (K - 1) / 2})}});
    const std::vector<float> ones(static_cast<std::size_t>(D), 1.0f), zeros(static_cast<std::size_t>(D), 0.0f);
    const std::string normalised = w.op(
        "BatchNormalization", {depthwise, w.floats({D}, ones), w.floats({D}, zeros), w.floats({D}, zeros), w.floats({D}, ones)},
        {{"epsilon", 1e-5f}});
    const std::string back = w.transpose(w.swish(normalised), {0, 2, 1});  // [1, T, D]
    return w.add(x, w.linear(back, D, D));
}

OnnxModelBuilder encoderModel(const RandomParakeetShapes& s, bool quantised) {
    OnnxModelBuilder b;
    LayerWriter w(b, s.seed * 31 + 2, quantised);
    const std::int64_t D = s.modelWidth, C = s.subsamplingChannels;
    b.input("mel", TensorType::float32, {1, s.melBins, s.fixedWindow ? melFrames : -1})
        .input("mel_length", TensorType::int32, {1});
    // Subsampling: [1, 1, frames, bins] through three stride-2 stages.
    std::string x = w.op("Unsqueeze", {w.transpose("mel", {0, 2, 1}), w.ints({1})});
    auto conv = [&](const std::string& in, std::int64_t inChannels, std::int64_t outChannels, std::int64_t kernel,
                    std::int64_t stride, std::int64_t groups) {
        const std::int64_t fanIn = inChannels / groups * kernel * kernel;
        const std::vector<Attribute> attributes{{"kernel_shape", ints({kernel, kernel})},
                                                {"strides", ints({stride, stride})},
                                                {"pads", kernel == 3 ? ints({1, 1, 1, 1}) : ints({0, 0, 0, 0})},
                                                {"group", groups}};
        return w.op("Conv",
                    {in, w.randomFloats({outChannels, inChannels / groups, kernel, kernel}, 1.0f / std::sqrt(static_cast<float>(fanIn))),
                     w.randomFloats({outChannels}, 0.02f)},
                    attributes);
    };
    // Every stage's frames past the take are zeroed, so the next stage reads zeros there, as it
    // reads its padding after the last frame of a take alone.
    std::string length = w.op("Cast", {"mel_length"}, {{"to", castInt64}});
    auto stage = [&](const std::string& out) {
        length = halvedLength(w, length);
        return w.mul(out, w.reshape(validMask(w, out, 2, length), {1, 1, -1, 1}));
    };
    x = stage(w.relu(conv(x, 1, C, 3, 2, 1)));
    std::int64_t T = halved(melFrames), F = halved(s.melBins);
    for (int k = 0; k < 2; ++k) {
        x = stage(w.relu(conv(conv(x, C, C, 3, 2, C), C, C, 1, 1, 1)));
        T = halved(T);
        F = halved(F);
    }
    x = w.reshape(w.transpose(x, {0, 2, 1, 3}), {1, -1, C * F});
    x = w.linear(x, C * F, D);
    FrameContext f;
    f.count = axisSize(w, x, 1);
    f.positionCount = w.op("Sub", {w.mul(f.count, w.ints({2})), w.ints({1})});
    // The table covers windows up to twice the model's; a layer takes its middle 2T - 1 rows.
    const std::int64_t longest = 2 * T;
    const std::string table = w.floats({1, 2 * longest - 1, D}, relativePositions(longest, D));
    const std::string first = w.op("Sub", {w.ints({longest}), f.count});
    f.positions = w.op("Slice", {table, first, w.add(first, f.positionCount), w.ints({1})});
    const std::string valid = validMask(w, x, 1, length);
    f.valid = w.reshape(valid, {1, -1, 1});
    f.attentionBias = w.reshape(w.mul(w.op("Sub", {valid, w.scalar(1.0f)}), w.scalar(1e9f)), {1, 1, 1, -1});
    for (int layer = 0; layer < s.layers; ++layer) {
        x = feedForward(w, x, s);
        x = selfAttention(w, x, f, s);
        x = convolutionModule(w, x, f, s);
        x = feedForward(w, x, s);
        x = w.layerNorm(x, D);
    }
    b.node("Transpose", {x}, {"encoder"}, {{"perm", ints({0, 2, 1})}});
    b.node("Cast", {length}, {"encoder_length"}, {{"to", castInt32}});
    b.output("encoder", TensorType::float32, {1, D, s.fixedWindow ? T : -1}).output("encoder_length", TensorType::int32, {1});
    if (T != randomParakeetEncoderFrames) throw std::logic_error("unexpected encoder frame count");
    return b;
}

void writeDecoder(const fs::path& folder, const RandomParakeetShapes& s) {
    OnnxModelBuilder b;
    LayerWriter w(b, s.seed * 31 + 3);
    const std::int64_t layers = asrModelVersion::decoderLayers(s.version);
    const std::int64_t pieces = asrModelVersion::blankId(s.version) + 1;
    const std::int64_t W = predictionWidth;
    b.input("targets", TensorType::int32, {1, 1})
        .input("target_length", TensorType::int32, {1})
        .input("h_in", TensorType::float32, {layers, 1, W})
        .input("c_in", TensorType::float32, {layers, 1, W});
    std::string x = w.op("Gather", {w.randomFloats({pieces, W}, 1.0f), "targets"});  // [1, 1, W]
    std::vector<std::string> hs, cs;
    const float deviation = 1.0f / std::sqrt(static_cast<float>(W));
    for (std::int64_t l = 0; l < layers; ++l) {
        const std::string h0 = w.slice("h_in", 0, l, l + 1), c0 = w.slice("c_in", 0, l, l + 1);
        const std::string y = w.fresh("y"), yh = w.fresh("yh"), yc = w.fresh("yc");
        b.node("LSTM",
               {x, w.randomFloats({1, 4 * W, W}, deviation), w.randomFloats({1, 4 * W, W}, deviation),
                w.randomFloats({1, 8 * W}, 0.02f), "", h0, c0},
               {y, yh, yc}, {{"hidden_size", W}});
        x = w.reshape(y, {1, 1, W});
        hs.push_back(yh);
        cs.push_back(yc);
    }
    b.node("Reshape", {x, w.ints({1, W, 1})}, {"decoder"});
    b.node("Concat", hs, {"h_out"}, {{"axis", std::int64_t{0}}});
    b.node("Concat", cs, {"c_out"}, {{"axis", std::int64_t{0}}});
    b.output("decoder", TensorType::float32, {1, W, 1})
        .output("h_out", TensorType::float32, {layers, 1, W})
        .output("c_out", TensorType::float32, {layers, 1, W});
    b.saveLargeModelFolder(folder);
}

// A number in [0, 1) that changes from frame to frame like a random draw: the fractional part
// of the frame's projection on a fixed direction. The projection spreads over tens of units
// from frame to frame, while the rounding of another kernel or another frame count moves it by
// millionths, so the decisions stay those of the frame.
std::string frameDraw(LayerWriter& w, const std::string& frame, std::int64_t width) {
    const std::string projection = w.op("MatMul", {frame, w.randomFloats({width, 1}, 1.0f)});
    return w.op("Sub", {projection, w.op("Floor", {projection})});  // [1, 1]
}

void writeJoint(const fs::path& folder, const RandomParakeetShapes& s) {
    OnnxModelBuilder b;
    LayerWriter w(b, s.seed * 31 + 4);
    const std::int64_t H = asrModelVersion::encoderHiddenSize(s.version), J = s.jointWidth;
    const std::int64_t pieces = asrModelVersion::blankId(s.version) + 1, durations = s.durations;
    b.input("encoder_step", TensorType::float32, {1, H, 1}).input("decoder_step", TensorType::float32, {1, predictionWidth, 1});
    const std::string frame = w.reshape("encoder_step", {1, H});
    const std::string e = w.linear(frame, H, J);
    const std::string d = w.linear(w.reshape("decoder_step", {1, predictionWidth}), predictionWidth, J);
    const std::string logits = w.linear(w.relu(w.add(e, d)), J, pieces + durations);
    // The blank wins in `blankShare` of the frames: its logit is lifted far above the others
    // when the frame's draw falls below the share, and pushed far below otherwise.
    std::vector<float> blankOnly(static_cast<std::size_t>(pieces), 0.0f);
    blankOnly.back() = 1000.0f;
    const std::string lift = w.op("Sub", {w.scalar(s.blankShare), frameDraw(w, frame, H)});
    const std::string tokens = w.add(w.slice(logits, 1, 0, pieces), w.mul(lift, w.floats({pieces}, blankOnly)));
    const std::string probabilities = w.op("Softmax", {tokens}, {{"axis", std::int64_t{-1}}});
    const std::vector<Attribute> keep{{"axis", std::int64_t{-1}}, {"keepdims", std::int64_t{1}}};
    const std::string shape111 = w.ints({1, 1, 1});
    b.node("Reshape", {w.op("Cast", {w.op("ArgMax", {tokens}, keep)}, {{"to", castInt32}}), shape111}, {"token_id"});
    b.node("Reshape",
           {w.op("ReduceMax", {probabilities}, {{"axes", ints({-1})}, {"keepdims", std::int64_t{1}}}), shape111},
           {"token_prob"});
    // The duration bin from a second draw against cumulative shares: bins of 1 to 4 frames
    // nearly always, 0 (another piece at the same frame) rarely, as in ordinary speech. The
    // duration logits still take their part of the output layer.
    const std::vector<float> shares{0.05f, 0.25f, 0.3f, 0.2f, 0.2f};
    std::vector<float> cumulative;
    float sum = 0;
    for (std::int64_t i = 0; i + 1 < durations; ++i) cumulative.push_back(sum += shares[static_cast<std::size_t>(std::min<std::int64_t>(i, 4))]);
    const std::string draw = frameDraw(w, w.op("Sin", {frame}), H);
    const std::string above = w.op("Cast", {w.op("GreaterOrEqual", {draw, w.floats({durations - 1}, cumulative)})}, {{"to", castFloat}});
    const std::string durationLogits = w.slice(logits, 1, pieces, pieces + durations);
    const std::string unused = w.mul(w.op("ReduceSum", {durationLogits, w.ints({1})}), w.scalar(0.0f));
    const std::string bin = w.add(w.op("ReduceSum", {above, w.ints({1})}), unused);
    b.node("Reshape", {w.op("Cast", {bin}, {{"to", castInt32}}), shape111}, {"duration"});
    b.output("token_id", TensorType::int32, {1, 1, 1})
        .output("token_prob", TensorType::float32, {1, 1, 1})
        .output("duration", TensorType::int32, {1, 1, 1});
    b.saveLargeModelFolder(folder);
}

// Pieces that look like a subword vocabulary: word starts, continuations and, at the ids the
// recogniser treats as punctuation, punctuation.
void writeVocabulary(const fs::path& file, AsrModelVersion version) {
    const int count = asrModelVersion::blankId(version);
    static const char* const letters = "etaoinshrdlucmfwypvbgkjqxz";
    nlohmann::json pieces = nlohmann::json::array();
    for (int id = 0; id < count; ++id) {
        std::string piece = id % 3 == 0 ? "\u2581" : "";
        int v = id + 7;
        for (int k = 0; k < 2 + id % 4; ++k, v /= 26) piece += letters[v % 26];
        pieces.push_back(piece);
    }
    if (count > 7952) {
        pieces[7883] = ".";
        pieces[7952] = ",";
        pieces[7948] = "?";
    }
    std::ofstream(file) << pieces.dump();
}

}  // namespace

std::vector<float> speechLikeAudio(std::size_t samples) {
    std::vector<float> audio(samples);
    std::uint64_t noise = 12345;
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        noise = noise * 6364136223846793005ull + 1442695040888963407ull;
        const double white = static_cast<double>(noise >> 40) / 16777216.0 - 0.5;
        const double envelope = std::fmod(t, 3.7) > 3.2 ? 0.0 : std::pow(std::sin(M_PI * std::fmod(t * 4.1, 1.0)), 2);
        const double pitch = 120.0 + 30.0 * std::sin(2 * M_PI * 0.3 * t);
        double voiced = 0;
        for (int h = 1; h <= 6; ++h) voiced += std::sin(2 * M_PI * pitch * h * t) / h;
        audio[i] = static_cast<float>(0.1 * envelope * voiced + 0.002 * white);
    }
    return audio;
}

void writeRandomParakeetEncoder(const fs::path& modelFolder, const RandomParakeetShapes& shapes, bool quantised) {
    encoderModel(shapes, quantised).saveLargeModelFolder(modelFolder);
}

void writeRandomParakeetSet(const fs::path& folder, const RandomParakeetShapes& shapes) {
    if (asrModelVersion::hasFusedEncoder(shapes.version))
        throw std::invalid_argument("random Parakeet sets have a separate encoder");
    fs::create_directories(folder);
    const AsrModelVersion v = shapes.version;
    writePreprocessor(folder / asrModelVersion::preprocessorFile(v), shapes);
    writeRandomParakeetEncoder(folder / *asrModelVersion::encoderFile(v, ParakeetEncoderPrecision::int8), shapes, false);
    writeDecoder(folder / asrModelVersion::decoderFile(v), shapes);
    writeJoint(folder / asrModelVersion::jointFile(v), shapes);
    writeVocabulary(folder / asrModelVersion::vocabularyFile(v), v);
}

}  // namespace ostrel::testing
