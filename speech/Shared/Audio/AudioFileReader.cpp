#include "speech/Shared/Audio/AudioFileReader.hpp"

#include "speech/Shared/Audio/AudioFileLimits.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

namespace ostrel {
namespace {

std::string avErrorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// Converts `count` samples of channel `ch` of a decoded frame to float.
void appendChannel(const AVFrame* frame, int ch, int channels, std::vector<float>& out) {
    const int n = frame->nb_samples;
    const auto fmt = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const int step = planar ? 1 : channels;
    const int first = planar ? 0 : ch;
    const uint8_t* data = frame->extended_data[planar ? ch : 0];
    out.reserve(out.size() + n);
    for (int i = 0; i < n; ++i) {
        const int idx = first + i * step;
        float v = 0;
        switch (av_get_packed_sample_fmt(fmt)) {
            case AV_SAMPLE_FMT_U8: v = (static_cast<int>(data[idx]) - 128) / 128.0f; break;
            case AV_SAMPLE_FMT_S16: { int16_t s; std::memcpy(&s, data + idx * 2, 2); v = s / 32768.0f; break; }
            case AV_SAMPLE_FMT_S32: { int32_t s; std::memcpy(&s, data + idx * 4, 4); v = static_cast<float>(s / 2147483648.0); break; }
            case AV_SAMPLE_FMT_S64: { int64_t s; std::memcpy(&s, data + idx * 8, 8); v = static_cast<float>(s / 9223372036854775808.0); break; }
            case AV_SAMPLE_FMT_FLT: std::memcpy(&v, data + idx * 4, 4); break;
            case AV_SAMPLE_FMT_DBL: { double d; std::memcpy(&d, data + idx * 8, 8); v = static_cast<float>(d); break; }
            default: break;
        }
        // A NaN or infinite sample (damaged or hostile float data) is silence, never noise the recogniser reads.
        out.push_back(std::isfinite(v) ? v : 0.0f);
    }
}

class FFmpegAudioFile final : public AudioFileReading {
public:
    explicit FFmpegAudioFile(const std::filesystem::path& path) : path_(path.string()) {
        int rc = avformat_open_input(&format_, path_.c_str(), nullptr, nullptr);
        if (rc < 0) fail("cannot be opened", rc);
        rc = avformat_find_stream_info(format_, nullptr);
        if (rc < 0) fail("has no readable stream information", rc);
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream_ < 0 || !codec) fail("contains no decodable audio stream", stream_ < 0 ? stream_ : AVERROR_DECODER_NOT_FOUND);
        codec_ = avcodec_alloc_context3(codec);
        if (!codec_) fail("cannot be decoded", AVERROR(ENOMEM));
        AVStream* st = format_->streams[stream_];
        rc = avcodec_parameters_to_context(codec_, st->codecpar);
        if (rc >= 0) rc = avcodec_open2(codec_, codec, nullptr);
        if (rc < 0) fail("cannot be decoded", rc);
        const int channels = codec_->ch_layout.nb_channels;
        const int rate = codec_->sample_rate;
        if (channels <= 0 || rate <= 0) fail("has no valid audio format", AVERROR_INVALIDDATA);
        checked([&] { AudioFileLimits::checkSampleRate(path_, rate); });
        format = platform::AudioFormat{static_cast<double>(rate), static_cast<uint32_t>(channels),
                                       platform::SampleFormat::float32, false};
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
            length_ = av_rescale_q(st->duration, st->time_base, AVRational{1, rate});
        } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
            length_ = av_rescale(format_->duration, rate, AV_TIME_BASE);
        }
        checked([&] { AudioFileLimits::checkLength(path_, length_, rate); });
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!packet_ || !frame_) fail("cannot be decoded", AVERROR(ENOMEM));
        pending_.resize(channels);
    }

    ~FFmpegAudioFile() override { release(); }

    const platform::AudioFormat& processingFormat() const override { return format; }
    std::int64_t length() const override { return std::max<std::int64_t>(length_, position_); }
    std::int64_t framePosition() const override { return position_; }
    std::filesystem::path path() const override { return path_; }

    std::uint32_t read(platform::AudioPCMBuffer& buffer, std::uint32_t frames) override {
        frames = std::min(frames, buffer.frameCapacity());
        while (pendingFrames() < frames && !finished_) decodeMore();
        // A container that understated its length is stopped where the limit is passed.
        AudioFileLimits::checkLength(path_, position_ + static_cast<std::int64_t>(pendingFrames()), format.sampleRate);
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(frames, pendingFrames()));
        const auto channels = format.channelCount;
        for (std::uint32_t c = 0; c < channels && c < buffer.format().channelCount; ++c) {
            float* dst = buffer.floatChannelData(c);
            if (!dst) break;
            const std::size_t stride = buffer.floatStride();
            for (std::uint32_t i = 0; i < n; ++i) dst[i * stride] = pending_[c][pendingOffset_ + i];
        }
        pendingOffset_ += n;
        if (pendingOffset_ > 65536 || pendingOffset_ == pending_[0].size()) compact();
        buffer.setFrameLength(n);
        position_ += n;
        return n;
    }

private:
    // Runs a check that may throw; the decoder is released first.
    template <class F>
    void checked(F check) {
        try {
            check();
        } catch (...) {
            release();
            throw;
        }
    }

    [[noreturn]] void fail(const char* what, int code) {
        release();
        throw AudioFileError("The audio file \"" + path_ + "\" " + what + " (" + avErrorText(code) + ")");
    }

    void release() {
        if (frame_) av_frame_free(&frame_);
        if (packet_) av_packet_free(&packet_);
        if (codec_) avcodec_free_context(&codec_);
        if (format_) avformat_close_input(&format_);
    }

    std::size_t pendingFrames() const { return pending_[0].size() - pendingOffset_; }

    void compact() {
        for (auto& ch : pending_) ch.erase(ch.begin(), ch.begin() + static_cast<std::ptrdiff_t>(pendingOffset_));
        pendingOffset_ = 0;
    }

    // Receives every frame the decoder has ready; false when it wants more input.
    bool drainDecoder() {
        bool got = false;
        for (;;) {
            int rc = avcodec_receive_frame(codec_, frame_);
            if (rc == AVERROR(EAGAIN)) return got;
            if (rc == AVERROR_EOF) { finished_ = true; return got; }
            if (rc < 0) throw AudioFileError("The audio file \"" + path_ + "\" could not be decoded (" + avErrorText(rc) + ")");
            const int channels = static_cast<int>(format.channelCount);
            if (frame_->ch_layout.nb_channels == channels) {
                for (int c = 0; c < channels; ++c) appendChannel(frame_, c, channels, pending_[c]);
                got = true;
            }
            av_frame_unref(frame_);
        }
    }

    void decodeMore() {
        if (draining_) { drainDecoder(); finished_ = true; return; }
        for (;;) {
            int rc = av_read_frame(format_, packet_);
            if (rc == AVERROR_EOF) {
                draining_ = true;
                avcodec_send_packet(codec_, nullptr);
                drainDecoder();
                finished_ = true;
                return;
            }
            if (rc < 0) throw AudioFileError("The audio file \"" + path_ + "\" could not be read (" + avErrorText(rc) + ")");
            if (packet_->stream_index != stream_) { av_packet_unref(packet_); continue; }
            rc = avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
            // A damaged packet is skipped, as players do; anything else is an error.
            if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA)
                throw AudioFileError("The audio file \"" + path_ + "\" could not be decoded (" + avErrorText(rc) + ")");
            if (drainDecoder()) return;
            if (finished_) return;
        }
    }

    std::string path_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    platform::AudioFormat format;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;
    bool draining_ = false;
    bool finished_ = false;
    std::vector<std::vector<float>> pending_;
    std::size_t pendingOffset_ = 0;
};

}  // namespace

std::unique_ptr<AudioFileReading> openAudioFile(const std::filesystem::path& path) {
    av_log_set_level(AV_LOG_QUIET);
    return std::make_unique<FFmpegAudioFile>(path);
}

}  // namespace ostrel
