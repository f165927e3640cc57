// Stands in for ffmpeg and x264 (chosen by the name it is run under) and writes exactly
// $REELPRESS_FLOOD_BYTES bytes of output shaped like theirs, as fast as it can. Under any other
// name it writes nothing and fails, as a missing program would.
// With $REELPRESS_PACED_LINES set, x264 instead writes that many progress lines, one every
// $REELPRESS_PACED_MS milliseconds (default 250, as x264 itself does), each rewriting the last.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

// Adds whole lines until the block holds at least size bytes, so it can run over by part of a
// line. Counting starts at 1, which gives "[0.0%] 1/100000 frames, 40.01 fps, 800.01 kb/s, eta
// 0:06:39".
std::string x264Block(std::size_t size)
{
    std::string block;
    char line[256];
    const int frames = 100000;
    for (int i = 1; block.size() < size; ++i) {
        const int frame = i % frames;
        if (i % 64 == 0)
            std::snprintf(line, sizeof line,
                          "x264 [info]: frame P:%-5d Avg QP:%5.2f  size: %6d  PSNR Mean Y:%5.2f\n",
                          frame, 20 + (i % 700) / 100.0, 1000 + i % 9000, 38 + (i % 500) / 100.0);
        else
            std::snprintf(line, sizeof line,
                          "[%.1f%%] %d/%d frames, %.2f fps, %.2f kb/s, eta 0:%02d:%02d  \r",
                          frame * 100.0 / frames, frame, frames, 40 + (i % 1000) / 100.0,
                          800 + (i % 10000) / 100.0, (frames - frame) / 1500 % 60,
                          (frames - frame) / 25 % 60);
        block += line;
    }
    return block;
}

// Cycles through four kinds of line, all ending in a newline, until at least size bytes are held.
// The remainders keep the time fields in range: i = 703 is a progress line with time 00:00:07.03.
std::string ffmpegBlock(std::size_t size)
{
    std::string block;
    char line[256];
    for (int i = 0; block.size() < size; ++i) {
        switch (i % 4) {
        case 0:
            std::snprintf(line, sizeof line,
                          "  Stream #0:%d(und): Video: mpeg4 (Simple Profile) (mp4v / 0x7634706D), "
                          "yuv420p, 320x240 [SAR 1:1 DAR 4:3], %d kb/s, 25 fps (default)\n",
                          i % 3, 500 + i % 400);
            break;
        case 1:
            std::snprintf(line, sizeof line,
                          "  Stream #0:1(und): Audio: pcm_s16le (sowt / 0x74776F73), 44100 Hz, "
                          "mono, s16, %d kb/s (default)\n",
                          705 + i % 3);
            break;
        case 2:
            std::snprintf(line, sizeof line,
                          "[wav @ 0x55d5c8a3%04x] Using AVStream.codecpar to pass codec "
                          "parameters to muxers is deprecated.\n",
                          i % 0x10000);
            break;
        default:
            std::snprintf(line, sizeof line,
                          "size=%8dkB time=00:%02d:%02d.%02d bitrate=%6.1fkbits/s speed=%5.1fx\n",
                          i % 100000, i / 6000 % 60, i / 100 % 60, i % 100, 705.6 + i % 10,
                          900 + (i % 1000) / 10.0);
        }
        block += line;
    }
    return block;
}

// write may take just part of the data, so the rest is sent from where it stopped. An interrupted
// call is repeated; another error, or nothing written, ends it with false.
bool writeAll(const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t wrote = write(STDERR_FILENO, data, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        size -= std::size_t(wrote);
    }
    return true;
}

// x264's own progress lines at its own pace, as --progress writes them while it encodes.
int pacedProgress(long lines, long milliseconds)
{
    const int frames = 250;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long i = 1; i <= lines; ++i) {
        // Deadlines are absolute and advance by a fixed step, so time spent writing doesn't
        // stretch the pace. The carry keeps tv_nsec below a second, as clock_nanosleep demands:
        // 900 ms plus 250 ms becomes one more second and 150 ms.
        next.tv_nsec += milliseconds * 1'000'000;
        next.tv_sec += next.tv_nsec / 1'000'000'000;
        next.tv_nsec %= 1'000'000'000;
        // After a signal the same deadline is waited for again, so the line doesn't come early.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        // Scales to the 250 frames: of 80 lines the first shows frame 3 and the last 250. The eta
        // below counts four lines a second, so with 79 left it reads 0:00:19.
        const int frame = int(i * frames / lines);
        char line[256];
        const int size = std::snprintf(
            line, sizeof line, "[%.1f%%] %d/%d frames, %.2f fps, %.2f kb/s, eta 0:%02ld:%02ld  \r",
            frame * 100.0 / frames, frame, frames, 12 + (i % 300) / 100.0,
            2400 + (i % 10000) / 100.0, (lines - i) / 240 % 60, (lines - i) / 4 % 60);
        if (!writeAll(line, std::size_t(size)))
            return 1;
    }
    // Ends the line that the carriage returns kept rewriting; with zero lines this newline is the
    // sole output.
    return writeAll("\n", 1) ? 0 : 1;
}

} // namespace

int main(int, char **argv)
{
    const std::string path = argv[0];
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare name is kept whole.
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name != "ffmpeg" && name != "x264")
        return 1;
    // Paced mode wins over the byte count, and ffmpeg then succeeds without output.
    if (const char *paced = std::getenv("REELPRESS_PACED_LINES")) {
        const char *pace = std::getenv("REELPRESS_PACED_MS");
        return name == "x264" ? pacedProgress(std::atol(paced), pace ? std::atol(pace) : 250) : 0;
    }
    const char *bytes = std::getenv("REELPRESS_FLOOD_BYTES");
    long long left = bytes ? std::atoll(bytes) : 0;

    const std::string block = name == "x264" ? x264Block(64 * 1024) : ffmpegBlock(64 * 1024);
    while (left > 0) {
        // The last piece is cut to what is left, mid-line if need be, so the total is exact. After
        // a partial write the block starts over from its beginning, since the count decides and
        // not the text.
        const ssize_t wrote = write(STDERR_FILENO, block.data(),
                                    std::size_t(std::min<long long>(left, block.size())));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return 1;
        left -= wrote;
    }
    return 0;
}
