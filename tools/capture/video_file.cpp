// The capture's encoders and muxer over FFmpeg's libraries, writing into a
// stdio file of the caller's through a custom I/O context.
#include "tools/capture/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Fixed, so that a capture does not change with the number of cores: x264's
// output depends on its thread count, and on nothing else of the machine's load.
constexpr int VIDEO_THREADS = 4;
// One thread for either sound encoder, flac or aac, fixed for the same reason as the picture's
// count.
constexpr int SOUND_THREADS = 1;
constexpr int64_t SHARE_SOUND_BIT_RATE = 192000;
// 1 << 18 is 262144 bytes, the size of the buffer the muxer fills before WritePacket is called.
constexpr int IO_BUFFER_BYTES = 1 << 18;
constexpr int32_t VARIABLE_FRAME_SAMPLES = 4096;  // for an encoder that takes any frame size

// Both overloads always return false, so a caller can set the error text and leave in one
// statement: return Failed(...). This one adds FFmpeg's own wording for a negative result code.
bool Failed(std::string& error, const std::string& what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(code, text, sizeof text);
    error = what + ": " + text;
    return false;
}

bool Failed(std::string& error, const std::string& what)
{
    error = what;
    return false;
}

// Every write goes to the system at once: the MP4 muxer reads the file back
// under its name to move the index to the front.
int WritePacket(void* opaque, uint8_t* bytes, int count)
{
    auto* file = static_cast<std::FILE*>(opaque);
    // Cleared first so that an older errno is not reported as this failure; a short write that
    // sets none is reported as EIO.
    errno = 0;
    if (std::fwrite(bytes, 1, static_cast<size_t>(count), file) != static_cast<size_t>(count) ||
        std::fflush(file) != 0) {
        return AVERROR(errno != 0 ? errno : EIO);
    }
    return count;
}

// The muxer's seek callback, which returns the new position, or a negative AVERROR. With
// AVSEEK_SIZE it must return the file's size and leave the position alone; fstat sees the full
// size because WritePacket flushes after each write.
int64_t SeekFile(void* opaque, int64_t offset, int whence)
{
    auto* file = static_cast<std::FILE*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat info {};
        return fstat(fileno(file), &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is an FFmpeg flag that may be mixed into whence; fseeko knows only the plain
    // SEEK_ values, so it is masked out.
    if (fseeko(file, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE) != 0) {
        return AVERROR(errno);
    }
    return static_cast<int64_t>(ftello(file));
}

// Sends what the encoder has ready to the muxer.
bool Drain(VideoFile& video, EncodedStream& encoded, std::string& error)
{
    // One frame in may give no packet, or several, so this reads until the encoder has none.
    // EAGAIN means it wants more input and AVERROR_EOF that it is fully flushed; both are a normal
    // end here.
    for (;;) {
        int result = avcodec_receive_packet(encoded.codec, video.packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return true;
        }
        if (result < 0) {
            return Failed(error, "cannot encode", result);
        }
        if (&encoded == &video.video) {
            // Each picture lasts one frame; without it the MP4's last one would have no length.
            video.packet->duration = 1;
        }
        // The encoder counts in its own time base, but writing the header may have given the
        // stream another. With a stream base of 1/1000, picture 3 at 60 frames per second becomes
        // 50.
        av_packet_rescale_ts(video.packet, encoded.codec->time_base, encoded.stream->time_base);
        video.packet->stream_index = encoded.stream->index;
        // Queues packets so that sound and pictures reach the file in time order. It takes over
        // the packet's data and leaves the packet blank, so the one packet can serve both encoders
        // and each turn of the loop.
        result = av_interleaved_write_frame(video.format, video.packet);
        if (result < 0) {
            return Failed(error, "cannot write", result);
        }
    }
}

// Sends one frame and drains at once, so output never piles up until the encoder refuses input. A
// null frame starts the final flush, after which that encoder takes no more frames.
bool Encode(VideoFile& video, EncodedStream& encoded, AVFrame* frame, std::string& error)
{
    const int result = avcodec_send_frame(encoded.codec, frame);
    return result < 0 ? Failed(error, "cannot encode", result) : Drain(video, encoded, error);
}

// The shared second half of opening an encoder. The caller must have set the codec context's
// fields already, since they are fixed once it is open; the stream's parameters can only be copied
// afterwards, when the encoder has filled in its headers.
bool OpenEncoder(VideoFile& video, EncodedStream& encoded, const char* name, AVDictionary** options,
                 std::string& error)
{
    const int result = avcodec_open2(encoded.codec, encoded.codec->codec, options);
    // avcodec_open2 leaves the entries it did not use in the dictionary. Freeing it before the
    // result is checked covers success and failure alike.
    av_dict_free(options);
    if (result < 0) {
        return Failed(error, std::string("cannot open the encoder ") + name, result);
    }
    encoded.stream = avformat_new_stream(video.format, nullptr);
    encoded.frame = av_frame_alloc();
    if (encoded.stream == nullptr || encoded.frame == nullptr) {
        return Failed(error, "out of memory");
    }
    encoded.stream->time_base = encoded.codec->time_base;
    if (avcodec_parameters_from_context(encoded.stream->codecpar, encoded.codec) < 0) {
        return Failed(error, "out of memory");
    }
    return true;
}

AVCodecContext* NewEncoder(const VideoFile& video, const char* name, int threads)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (context != nullptr) {
        context->thread_count = threads;
        context->flags |= AV_CODEC_FLAG_BITEXACT;
        // Such containers keep the codec's headers once, in the file's header, instead of in the
        // packets. The encoder has to know this before it is opened.
        if ((video.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
    }
    return context;
}

bool OpenPictureEncoder(VideoFile& video, std::string& error)
{
    const VideoSettings& s = video.settings;
    const char* name = s.lossless ? "libx264rgb" : "libx264";
    AVCodecContext* c = video.video.codec = NewEncoder(video, name, VIDEO_THREADS);
    if (c == nullptr) {
        return Failed(error, std::string("this FFmpeg has no encoder ") + name);
    }
    c->width = s.width;
    c->height = s.height;
    // One tick is one frame, so a picture's timestamp is simply its number: 90 at 60 frames per
    // second is 1.5 s.
    c->time_base = AVRational{1, s.framesPerSecond};
    c->framerate = AVRational{s.framesPerSecond, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->color_primaries = AVCOL_PRI_BT709;
    AVDictionary* options = nullptr;
    if (s.lossless) {
        // The intro's own pixels, blue in the lowest byte, in exact RGB.
        c->pix_fmt = AV_PIX_FMT_BGR0;
        c->colorspace = AVCOL_SPC_RGB;
        c->color_range = AVCOL_RANGE_JPEG;
        c->color_trc = AVCOL_TRC_IEC61966_2_1;
        // With qp 0 the encoding is lossless at any preset, so the fast one costs file size and
        // not quality.
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "qp", "0", 0);
    } else {
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
        c->color_trc = AVCOL_TRC_BT709;
        av_dict_set(&options, "crf", "18", 0);
    }
    if (!OpenEncoder(video, video.video, name, &options, error)) {
        return false;
    }
    video.video.stream->avg_frame_rate = c->framerate;
    video.video.stream->r_frame_rate = c->framerate;
    AVFrame* frame = video.video.frame;
    frame->format = c->pix_fmt;
    frame->width = s.width;
    frame->height = s.height;
    // Format and size must be set before this call. The rows it allocates may be padded beyond the
    // picture's width, so WriteVideoFrame goes by linesize.
    if (av_frame_get_buffer(frame, 0) < 0) {
        return Failed(error, "out of memory");
    }
    if (!s.lossless) {
        // Made only for the shared file; WriteVideoFrame takes a null toYuv to mean that the
        // pixels are copied unchanged.
        video.toYuv =
            sws_getContext(s.width, s.height, AV_PIX_FMT_BGR0, s.width, s.height, AV_PIX_FMT_YUV420P,
                           SWS_BICUBIC | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
        if (video.toYuv == nullptr) {
            return Failed(error, "cannot convert the pictures to 4:2:0");
        }
        // Full-range RGB to limited-range BT.709, as the stream is tagged.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // The 1 marks the source as full range and the 0 the result as limited, so black goes from
        // 0 to 16 and white from 255 to 235. Brightness is left at 0; contrast and saturation are
        // 16.16 fixed point, where 1 << 16 is 1.0.
        sws_setColorspaceDetails(video.toYuv, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return true;
}

bool OpenSoundEncoder(VideoFile& video, std::string& error)
{
    const VideoSettings& s = video.settings;
    const char* name = s.lossless ? "flac" : "aac";
    AVCodecContext* c = video.sound.codec = NewEncoder(video, name, SOUND_THREADS);
    if (c == nullptr) {
        return Failed(error, std::string("this FFmpeg has no encoder ") + name);
    }
    c->sample_fmt = s.lossless ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;  // what each one takes
    c->sample_rate = s.sampleRate;
    c->time_base = AVRational{1, s.sampleRate};
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&c->ch_layout, &stereo);
    if (!s.lossless) {
        c->bit_rate = SHARE_SOUND_BIT_RATE;
    }
    AVDictionary* options = nullptr;
    if (!OpenEncoder(video, video.sound, name, &options, error)) {
        return false;
    }
    // frame_size is set by the encoder when it opens, so it can be read only from here on.
    const bool anySize =
        (c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || c->frame_size == 0;
    AVFrame* frame = video.sound.frame;
    frame->format = c->sample_fmt;
    frame->sample_rate = c->sample_rate;
    // This count is also the capacity of pendingSamples, and WriteSound reads it back as the room
    // there.
    frame->nb_samples = anySize ? VARIABLE_FRAME_SAMPLES : c->frame_size;
    av_channel_layout_copy(&frame->ch_layout, &stereo);
    if (av_frame_get_buffer(frame, 0) < 0) {
        return Failed(error, "out of memory");
    }
    video.pendingSamples =
        static_cast<int16_t*>(av_malloc(sizeof(int16_t) * 2 * static_cast<size_t>(frame->nb_samples)));
    return video.pendingSamples != nullptr || Failed(error, "out of memory");
}

// The pending samples as one frame of the encoder's.
bool EncodePendingSound(VideoFile& video, std::string& error)
{
    // The encoder may still hold a reference to the last frame's buffer; this gives the frame a
    // fresh one in that case, so that sound already sent is not overwritten.
    AVFrame* frame = video.sound.frame;
    if (av_frame_make_writable(frame) < 0) {
        return Failed(error, "out of memory");
    }
    const int32_t n = video.pendingFrames;
    const int16_t* in = video.pendingSamples;
    if (frame->format == AV_SAMPLE_FMT_S16) {
        std::memcpy(frame->data[0], in, sizeof(int16_t) * 2 * static_cast<size_t>(n));
    } else {
        // Planar float: each channel has its own plane, so the interleaved pairs are split.
        // Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5.
        auto* left = reinterpret_cast<float*>(frame->data[0]);
        auto* right = reinterpret_cast<float*>(frame->data[1]);
        for (int32_t i = 0; i < n; ++i) {
            left[i] = static_cast<float>(in[2 * i]) / 32768.0f;
            right[i] = static_cast<float>(in[2 * i + 1]) / 32768.0f;
        }
    }
    // Less than a full frame only when called from FinishVideoFile. That shrinks the room
    // WriteSound goes by, so no sound may be written after finishing.
    frame->nb_samples = n;
    frame->pts = video.sound.nextPts;
    video.sound.nextPts += n;
    video.pendingFrames = 0;
    return Encode(video, video.sound, frame, error);
}

}  // namespace

// Must succeed before anything is written. On failure it leaves what it has allocated in video,
// and the caller still has to call CloseVideoFile. The stdio file stays the caller's throughout.
bool OpenVideoFile(VideoFile& video, const VideoSettings& settings, std::FILE* file, const std::string& name,
                   std::string& error)
{
    video.settings = settings;
    video.packet = av_packet_alloc();
    const char* muxer = settings.lossless ? "matroska" : "mp4";
    if (video.packet == nullptr ||
        avformat_alloc_output_context2(&video.format, nullptr, muxer, name.c_str()) < 0) {
        return Failed(error, "out of memory");
    }
    // No versions or random identifiers in the file.
    video.format->flags |= AVFMT_FLAG_BITEXACT;
    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER_BYTES));
    // The 1 opens the context for writing, and no read callback is given. Once this succeeds the
    // buffer belongs to pb, which may replace it, so CloseVideoFile frees pb's pointer and not
    // this one.
    video.format->pb = buffer != nullptr ? avio_alloc_context(buffer, IO_BUFFER_BYTES, 1, file, nullptr,
                                                              WritePacket, SeekFile)
                                         : nullptr;
    if (video.format->pb == nullptr) {
        av_free(buffer);
        return Failed(error, "out of memory");
    }
    video.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A seek by 0 moves nothing but fails on a pipe, which makes it a test for a regular file.
    const bool seekable = fseeko(file, 0, SEEK_CUR) == 0;
    video.format->pb->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    if (!seekable && !settings.lossless) {
        return Failed(error,
                      "an MP4 file is written out of order and needs a regular file (a pipe takes .mkv)");
    }
    // Both streams must exist with their parameters before the header is written. The pictures
    // become stream 0 and the sound stream 1.
    if (!OpenPictureEncoder(video, error) || !OpenSoundEncoder(video, error)) {
        return false;
    }
    AVDictionary* options = nullptr;
    if (!settings.lossless) {
        av_dict_set(&options, "movflags", "+faststart", 0);  // a player can start before it has it all
    }
    const int result = avformat_write_header(video.format, &options);
    av_dict_free(&options);
    if (result < 0) {
        return Failed(error, "cannot write", result);
    }
    return true;
}

bool WriteVideoFrame(VideoFile& video, const uint32_t* pixels, std::string& error)
{
    AVFrame* frame = video.video.frame;
    if (av_frame_make_writable(frame) < 0) {
        return Failed(error, "out of memory");
    }
    const VideoSettings& s = video.settings;
    const size_t rowBytes = sizeof(uint32_t) * static_cast<size_t>(s.width);
    if (video.toYuv == nullptr) {
        for (int32_t y = 0; y < s.height; ++y) {
            // Row by row, because the frame's rows can be longer than the source's, which are
            // packed at 4 bytes a pixel.
            std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                        pixels + static_cast<size_t>(y) * static_cast<size_t>(s.width), rowBytes);
        }
    } else {
        const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(pixels)};
        const int strides[1] = {static_cast<int>(rowBytes)};
        sws_scale(video.toYuv, planes, strides, 0, s.height, frame->data, frame->linesize);
    }
    frame->pts = video.video.nextPts++;
    return Encode(video, video.video, frame, error);
}

// Gathers interleaved stereo into frames of the size the encoder wants. With 735 samples per
// picture and room for 1024, the first call leaves 735 pending; the second adds 289, encodes a
// full frame and keeps 446.
bool WriteSound(VideoFile& video, const int16_t* samples, int32_t frames, std::string& error)
{
    const int32_t room = video.sound.frame->nb_samples;
    while (frames > 0) {
        const int32_t n = std::min(frames, room - video.pendingFrames);
        std::memcpy(video.pendingSamples + 2 * video.pendingFrames, samples,
                    sizeof(int16_t) * 2 * static_cast<size_t>(n));
        video.pendingFrames += n;
        samples += 2 * n;
        frames -= n;
        if (video.pendingFrames == room && !EncodePendingSound(video, error)) {
            return false;
        }
    }
    return true;
}

bool FinishVideoFile(VideoFile& video, std::string& error)
{
    // Both encoders take a short last frame.
    if (video.pendingFrames > 0 && !EncodePendingSound(video, error)) {
        return false;
    }
    // Null frames make both encoders hand over what they still hold. This has to come before the
    // trailer, which closes the file to further packets.
    if (!Encode(video, video.sound, nullptr, error) || !Encode(video, video.video, nullptr, error)) {
        return false;
    }
    int result = av_write_trailer(video.format);
    if (result < 0) {
        return Failed(error, "cannot write", result);
    }
    // The last buffered bytes may fail to reach the file only now. pb keeps an error from the
    // write callback, so checking it here stops a file cut short from counting as finished.
    avio_flush(video.format->pb);
    result = video.format->pb->error;
    return result >= 0 || Failed(error, "cannot write", result);
}

// Works on a half-opened video as well: the FFmpeg free calls accept null and the pointers are
// cleared, so a second call does nothing. It does not complete the file; FinishVideoFile has to
// run first for that.
void CloseVideoFile(VideoFile& video)
{
    avcodec_free_context(&video.video.codec);
    avcodec_free_context(&video.sound.codec);
    av_frame_free(&video.video.frame);
    av_frame_free(&video.sound.frame);
    av_packet_free(&video.packet);
    sws_freeContext(video.toYuv);
    video.toYuv = nullptr;
    av_freep(&video.pendingSamples);
    if (video.format != nullptr) {
        if (video.format->pb != nullptr) {
            // avio_context_free leaves the buffer alone, so it is freed first, while pb still
            // points to it.
            av_freep(&video.format->pb->buffer);
            avio_context_free(&video.format->pb);
        }
        // Frees the streams too, which is why EncodedStream's stream pointers are not freed
        // separately.
        avformat_free_context(video.format);
        video.format = nullptr;
    }
}
