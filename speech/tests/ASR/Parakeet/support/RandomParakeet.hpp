#pragma once

// Parakeet TDT model sets with random weights at any size, for benchmarks at the real model's
// shapes and for tests of the recogniser over real layer types. The set has the generation's
// file names and the features the recogniser exchanges:
// - preprocessor: "audio_signal" [1, N], "audio_length" -> "mel" [1, melBins, N / 160 + 1],
//   "mel_length" (pre-emphasis, 512-point power spectrum with a 400-sample Hann window every
//   160 samples, mel filterbank, log, per-bin normalisation over the take's frames); one
//   window (N = 240,000) gives 1501 mel frames;
// - encoder: "mel", "mel_length" -> "encoder" [1, width, T] (188 for one window), "encoder_length":
//   a FastConformer
//   (three stride-2 convolution stages for 8x subsampling, then conformer layers of half-step
//   feed-forward, relative-position self-attention, convolution module with GLU and depthwise
//   convolution, half-step feed-forward and a closing layer norm; the frames past "mel_length"
//   are masked out of the attention and zeroed before every convolution);
// - prediction network: embedding of every piece and the blank, LSTM layers 640 wide;
// - joint: encoder and prediction projections, ReLU, one output layer over the pieces, the
//   blank and the durations, decided inside the model (greedy).
// Random weights alone would make the joint decide the same at every frame, so its decisions
// follow a fixed profile of ordinary speech instead: the blank at 38% of the steps, the
// duration bins 0 to 4 at 5, 25, 30, 20 and 20%, drawn per frame from the frame itself (about
// 50 pieces per 15 s window). The pieces themselves come from the random output layer.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"

namespace ostrel::testing {

struct RandomParakeetShapes {
    // The generation gives the file names, the blank id (vocabulary = the blank id's number of
    // pieces plus the blank) and the prediction network's layer count.
    AsrModelVersion version = AsrModelVersion::v3;
    int melBins = 128;
    int layers = 24;
    int modelWidth = 1024;  // the recogniser reads frames of encoderHiddenSize (1024)
    int feedForward = 4096;
    int heads = 8;
    int convKernel = 9;
    int subsamplingChannels = 256;
    int jointWidth = 640;
    int durations = 5;
    // Share of the joint's decisions that are the blank.
    float blankShare = 0.38f;
    std::uint64_t seed = 1;
    // The preprocessor and encoder take audio of any length (a free time axis, as exported
    // models with dynamic axes do) unless `fixedWindow`, which declares them at one window.
    // Both compute the same: what lies past the take's frames reaches no frame of the take.
    bool fixedWindow = false;
};

// Writes the generation's four model folders and its vocabulary file into `folder`. Models
// larger than protobuf's limit are written in external-data form.
void writeRandomParakeetSet(const std::filesystem::path& folder, const RandomParakeetShapes& shapes);

// The encoder alone into `modelFolder` (for example ".../Encoder.mlmodelc"); with `quantised`
// every linear layer holds int8 weights and runs through 8-bit dynamic quantisation.
void writeRandomParakeetEncoder(const std::filesystem::path& modelFolder, const RandomParakeetShapes& shapes,
                                bool quantised);

// 16 kHz audio with the rhythm of speech: voiced syllables at about 4 per second over a low
// noise floor, and a half-second pause every 3.7 s.
std::vector<float> speechLikeAudio(std::size_t samples);

// Frames of one 240,000-sample window: mel frames and encoder frames.
constexpr int randomParakeetMelFrames = 240000 / 160 + 1;  // 1501
constexpr int randomParakeetEncoderFrames = 188;

}  // namespace ostrel::testing
