#include "app/Store/AacWriter.hpp"

#include "app/Store/RecordingStore.hpp"
#include "app/Support/Log.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace wendlow {

namespace {

[[noreturn]] void fail(const std::string& what) { throw AudioFileError("The recording could not be written: " + what); }

// FFmpeg's own messages go to the application's audio log, never straight to standard error.
// Its errors stay errors; its warnings ("extension is not .m4a" for the partial file) and
// notes ("Qavg: ...") are details of a write this code checks step by step, so they are
// debug lines. Its own debug chatter is dropped.
platform::SystemLog::Level levelOfFFmpeg(int level) {
    return level <= AV_LOG_ERROR ? platform::SystemLog::Level::error : platform::SystemLog::Level::debug;
}

void ffmpegToLog(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_VERBOSE) return;
    char line[1024];
    int prefix = 1;
    va_list copy;
    va_copy(copy, args);
    av_log_format_line2(context, level, format, copy, line, sizeof line, &prefix);
    va_end(copy);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) return;
    Log::audio.log(levelOfFFmpeg(level), "ffmpeg: %s", text.c_str());
}

void routeFFmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(ffmpegToLog); });
}

struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool opened = false;
    ~Output() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            if (opened) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

void drain(Output& out, AVStream* stream) {
    for (;;) {
        const int rc = avcodec_receive_packet(out.codec, out.packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) fail("encoding failed");
        av_packet_rescale_ts(out.packet, out.codec->time_base, stream->time_base);
        out.packet->stream_index = stream->index;
        if (av_interleaved_write_frame(out.format, out.packet) < 0) fail("write failed");
    }
}

}  // namespace

void writeAac(const std::filesystem::path& file, const std::vector<float>& samples, int sampleRate, int bitRate) {
    routeFFmpegLog();
    Output out;
    if (avformat_alloc_output_context2(&out.format, nullptr, "ipod", file.c_str()) < 0 || !out.format)
        fail("no MPEG-4 audio muxer");
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) fail("no AAC encoder");
    AVStream* stream = avformat_new_stream(out.format, nullptr);
    out.codec = avcodec_alloc_context3(codec);
    if (!stream || !out.codec) fail("out of memory");
    out.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    out.codec->sample_rate = sampleRate;
    out.codec->bit_rate = bitRate;
    av_channel_layout_default(&out.codec->ch_layout, 1);
    out.codec->time_base = AVRational{1, sampleRate};
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER) out.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(out.codec, codec, nullptr) < 0) fail("cannot open the AAC encoder");
    if (avcodec_parameters_from_context(stream->codecpar, out.codec) < 0) fail("bad encoder parameters");
    stream->time_base = out.codec->time_base;
    if (avio_open(&out.format->pb, file.c_str(), AVIO_FLAG_WRITE) < 0) fail("cannot create the file");
    out.opened = true;
    if (avformat_write_header(out.format, nullptr) < 0) fail("cannot write the header");

    out.frame = av_frame_alloc();
    out.packet = av_packet_alloc();
    if (!out.frame || !out.packet) fail("out of memory");
    const int frameSize = out.codec->frame_size > 0 ? out.codec->frame_size : 1024;
    std::int64_t pts = 0;
    for (std::size_t pos = 0; pos < samples.size(); pos += static_cast<std::size_t>(frameSize)) {
        const int n = static_cast<int>(std::min<std::size_t>(frameSize, samples.size() - pos));
        av_frame_unref(out.frame);
        out.frame->format = AV_SAMPLE_FMT_FLTP;
        out.frame->sample_rate = sampleRate;
        out.frame->nb_samples = n;
        av_channel_layout_default(&out.frame->ch_layout, 1);
        if (av_frame_get_buffer(out.frame, 0) < 0) fail("out of memory");
        std::copy_n(samples.data() + pos, n, reinterpret_cast<float*>(out.frame->data[0]));
        out.frame->pts = pts;
        pts += n;
        if (avcodec_send_frame(out.codec, out.frame) < 0) fail("encoding failed");
        drain(out, stream);
    }
    avcodec_send_frame(out.codec, nullptr);
    drain(out, stream);
    if (av_write_trailer(out.format) < 0) fail("cannot finish the file");
}

}  // namespace wendlow
