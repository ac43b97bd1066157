#include "Shared/Audio/support/AudioFixtures.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace ostrel::audiotest {

ScopedTempDir::ScopedTempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("ostrel-audio-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
    if (const char* t = std::getenv("TMPDIR")) { hadTmp_ = true; oldTmp_ = t; }
    if (const char* h = std::getenv("HOME")) { hadHome_ = true; oldHome_ = h; }
    setenv("TMPDIR", path_.c_str(), 1);
    setenv("HOME", path_.c_str(), 1);
}

ScopedTempDir::~ScopedTempDir() {
    if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1); else unsetenv("TMPDIR");
    if (hadHome_) setenv("HOME", oldHome_.c_str(), 1); else unsetenv("HOME");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::filesystem::path> ScopedTempDir::filesStartingWith(const std::string& prefix) const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(path_))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    return out;
}

std::vector<float> sineInterleaved(double rate, int channels, long frames, double hz, float amplitude) {
    std::vector<float> out(static_cast<std::size_t>(frames * channels));
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[static_cast<std::size_t>(i * channels + c)] =
                amplitude * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
    return out;
}

namespace {
void put(std::ofstream& f, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}
}  // namespace

void writeWav(const std::filesystem::path& path, const std::vector<float>& interleaved, int rate, int channels,
              bool float32) {
    std::ofstream f(path, std::ios::binary);
    const int bytesPerSample = float32 ? 4 : 2;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(interleaved.size() * bytesPerSample);
    f.write("RIFF", 4); put(f, 36 + dataBytes, 4); f.write("WAVE", 4);
    f.write("fmt ", 4); put(f, 16, 4); put(f, float32 ? 3 : 1, 2); put(f, static_cast<std::uint32_t>(channels), 2);
    put(f, static_cast<std::uint32_t>(rate), 4); put(f, static_cast<std::uint32_t>(rate * channels * bytesPerSample), 4);
    put(f, static_cast<std::uint32_t>(channels * bytesPerSample), 2); put(f, static_cast<std::uint32_t>(bytesPerSample * 8), 2);
    f.write("data", 4); put(f, dataBytes, 4);
    for (float s : interleaved) {
        if (float32) {
            std::uint32_t bits; std::memcpy(&bits, &s, 4); put(f, bits, 4);
        } else {
            const float c = std::max(-1.0f, std::min(1.0f, s));
            put(f, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c * 32767.0f))), 2);
        }
    }
}

namespace {
void check(int rc, const char* what) {
    if (rc < 0) {
        char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
        av_strerror(rc, buf, sizeof buf);
        throw std::runtime_error(std::string("encodeAudio: ") + what + ": " + buf);
    }
}
}  // namespace

void encodeAudio(const std::filesystem::path& path, const std::string& encoder, const std::vector<float>& interleaved,
                 int rate, int channels) {
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
    if (!codec) throw std::runtime_error("encodeAudio: no encoder " + encoder);
    AVFormatContext* fmt = nullptr;
    check(avformat_alloc_output_context2(&fmt, nullptr, nullptr, path.c_str()), "container");
    AVStream* st = avformat_new_stream(fmt, nullptr);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->sample_rate = rate;
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    ctx->bit_rate = 128000;
    ctx->time_base = AVRational{1, rate};
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(ctx, codec, nullptr), "open encoder");
    check(avcodec_parameters_from_context(st->codecpar, ctx), "parameters");
    st->time_base = ctx->time_base;
    check(avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE), "open file");
    check(avformat_write_header(fmt, nullptr), "header");

    SwrContext* swr = nullptr;
    check(swr_alloc_set_opts2(&swr, &ctx->ch_layout, ctx->sample_fmt, rate, &ctx->ch_layout, AV_SAMPLE_FMT_FLT, rate, 0,
                              nullptr), "swr");
    check(swr_init(swr), "swr init");
    const int frameSize = (ctx->frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) ? ctx->frame_size : 4096;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    auto drain = [&] {
        for (;;) {
            int rc = avcodec_receive_packet(ctx, pkt);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            check(rc, "encode");
            av_packet_rescale_ts(pkt, ctx->time_base, st->time_base);
            pkt->stream_index = st->index;
            check(av_interleaved_write_frame(fmt, pkt), "write");
        }
    };
    const long total = static_cast<long>(interleaved.size()) / channels;
    long pts = 0;
    for (long at = 0; at < total; at += frameSize) {
        const int n = static_cast<int>(std::min<long>(frameSize, total - at));
        frame->nb_samples = n;
        frame->format = ctx->sample_fmt;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        check(av_frame_get_buffer(frame, 0), "frame");
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(interleaved.data() + at * channels)};
        check(swr_convert(swr, frame->data, n, in, n), "convert");
        frame->pts = pts;
        pts += n;
        check(avcodec_send_frame(ctx, frame), "send");
        av_frame_unref(frame);
        drain();
    }
    check(avcodec_send_frame(ctx, nullptr), "flush");
    drain();
    check(av_write_trailer(fmt), "trailer");
    av_frame_free(&frame);
    av_packet_free(&pkt);
    swr_free(&swr);
    avcodec_free_context(&ctx);
    avio_closep(&fmt->pb);
    avformat_free_context(fmt);
}

}  // namespace ostrel::audiotest
