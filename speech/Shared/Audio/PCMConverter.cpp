#include "speech/Shared/Audio/PCMConverter.hpp"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace ostrel {
namespace {

AVSampleFormat avFormat(const platform::AudioFormat& f) {
    const bool planar = !f.interleaved || f.channelCount == 1;
    switch (f.commonFormat) {
        case platform::SampleFormat::float32: return planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
        case platform::SampleFormat::float64: return planar ? AV_SAMPLE_FMT_DBLP : AV_SAMPLE_FMT_DBL;
        case platform::SampleFormat::int16: return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
        case platform::SampleFormat::int32: return planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
    }
    return AV_SAMPLE_FMT_NONE;
}

bool integralRate(double r) { return r >= 1 && r <= std::numeric_limits<int>::max() && r == static_cast<int>(r); }

}  // namespace

std::unique_ptr<PCMConverter> PCMConverter::make(const platform::AudioFormat& from, const platform::AudioFormat& to,
                                                 Quality quality) {
    if (!from.isValid() || !to.isValid() || from.channelCount > 64 || to.channelCount > 64) return nullptr;
    // The resampler works on whole rates only.
    if (!integralRate(from.sampleRate) || !integralRate(to.sampleRate)) return nullptr;
    std::unique_ptr<PCMConverter> c(new PCMConverter());
    c->from_ = from;
    c->to_ = to;
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, static_cast<int>(from.channelCount));
    av_channel_layout_default(&outLayout, static_cast<int>(to.channelCount));
    SwrContext* swr = nullptr;
    int rc = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLTP, static_cast<int>(to.sampleRate), &inLayout,
                                 avFormat(from), static_cast<int>(from.sampleRate), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || !swr) return nullptr;
    c->swr_ = swr;
    if (quality == Quality::mastering) {
        av_opt_set_int(swr, "filter_size", 64, 0);
        av_opt_set_int(swr, "phase_shift", 12, 0);
        av_opt_set_double(swr, "cutoff", 0.97, 0);
    }
    if (from.channelCount == 2 && to.channelCount == 1) {
        const double matrix[2] = {0.5, 0.5};
        if (swr_set_matrix(swr, matrix, 2) < 0) return nullptr;
    }
    if (swr_init(swr) < 0) return nullptr;
    c->scratch_.resize(to.channelCount);
    return c;
}

PCMConverter::~PCMConverter() {
    if (swr_) swr_free(&swr_);
}

std::int64_t PCMConverter::maxOutputFrames(std::int64_t inputFrames) const {
    const int n = swr_get_out_samples(swr_, static_cast<int>(std::min<std::int64_t>(inputFrames, std::numeric_limits<int>::max() / 4)));
    return std::max(n, 0) + 16;
}

bool PCMConverter::run(const std::uint8_t* const* in, int inFrames, std::vector<float>& out) {
    const int capacity = static_cast<int>(maxOutputFrames(inFrames));
    std::vector<std::uint8_t*> outPtrs(to_.channelCount);
    for (std::size_t c = 0; c < scratch_.size(); ++c) {
        scratch_[c].resize(static_cast<std::size_t>(capacity));
        outPtrs[c] = reinterpret_cast<std::uint8_t*>(scratch_[c].data());
    }
    const int got = swr_convert(swr_, outPtrs.data(), capacity, const_cast<const std::uint8_t**>(in), inFrames);
    if (got < 0) return false;
    out.insert(out.end(), scratch_[0].begin(), scratch_[0].begin() + got);
    return true;
}

bool PCMConverter::convert(const platform::AudioPCMBuffer& input, std::uint32_t frames, std::vector<float>& out) {
    frames = std::min(frames, input.frameLength());
    if (frames == 0) return true;
    std::vector<const std::uint8_t*> in(input.bufferCount());
    for (std::size_t b = 0; b < in.size(); ++b) in[b] = reinterpret_cast<const std::uint8_t*>(input.bufferData(b));
    return run(in.data(), static_cast<int>(frames), out);
}

bool PCMConverter::flush(std::vector<float>& out) {
    for (;;) {
        const std::size_t before = out.size();
        if (!run(nullptr, 0, out)) return false;
        if (out.size() == before) return true;
    }
}

}  // namespace ostrel
