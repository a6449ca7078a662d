#pragma once
// A video file written through FFmpeg's libraries: the lossless master
// (Matroska: H.264 in RGB at qp 0, libx264rgb, and FLAC) or the file to share
// (MP4: H.264 in 4:2:0 at crf 18, and AAC). The encoders' thread counts are
// fixed and every bit-exact flag is set, so the same frames and samples give
// the same bytes on one machine.
#include <cstdint>
#include <cstdio>
#include <string>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct SwsContext;

struct VideoSettings {
    bool lossless;
    int32_t framesPerSecond;
    int32_t width;  // of the picture encoded
    int32_t height;
    int32_t sampleRate;  // 16-bit stereo
};

struct EncodedStream {
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    int64_t nextPts = 0;  // in the codec's time base: frames, or sample frames
};

struct VideoFile {
    VideoSettings settings{};
    AVFormatContext* format = nullptr;
    EncodedStream video;
    EncodedStream sound;
    AVPacket* packet = nullptr;
    SwsContext* toYuv = nullptr;        // the file to share only
    int16_t* pendingSamples = nullptr;  // up to one encoder frame of them, interleaved
    int32_t pendingFrames = 0;
};

// Opens the encoders and writes the file's header into file (a seekable one
// for MP4; name is for the muxer's messages). False with error set.
bool OpenVideoFile(VideoFile& video, const VideoSettings& settings, std::FILE* file, const std::string& name,
                   std::string& error);
// One picture of width x height pixels 0x00RRGGBB.
bool WriteVideoFrame(VideoFile& video, const uint32_t* pixels, std::string& error);
// frames stereo sample frames, left first.
bool WriteSound(VideoFile& video, const int16_t* samples, int32_t frames, std::string& error);
// Drains both encoders and writes the trailer; the file is complete once it
// has been closed.
bool FinishVideoFile(VideoFile& video, std::string& error);
// Frees everything; the FILE stays open.
void CloseVideoFile(VideoFile& video);
