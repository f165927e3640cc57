#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <optional>

// What a media file states about itself.
struct MediaFacts
{
    // False when ffprobe could not read the file as media.
    bool readable = false;
    // A video stream that is not an attached picture.
    bool hasPicture = false;
    bool hasSound = false;
    // How long it plays, in seconds; nothing when the file states none. Parts joined end to end
    // play for the sum of their lengths, however their clocks restart or leap.
    std::optional<double> duration;

    // A video without sound, whose final file gets the picture alone.
    bool isPictureAlone() const { return readable && hasPicture && !hasSound; }
};

// Asks ffprobe about a file. It keeps no state between calls, so any thread may use it.
class MediaProbe
{
public:
    // ffprobe is the one beside the ffmpeg that the given path leads to. Once cancelled is set,
    // an ffprobe that is running is killed and the answer is that of an unreadable file.
    explicit MediaProbe(const QString &ffmpegPath,
                        std::shared_ptr<const std::atomic_bool> cancelled = {});

    MediaFacts factsOf(const QString &path) const;
    // The duration a file states, read from an FLV's header without starting ffprobe (the
    // job's usual output, read as the run ends); other files are asked of ffprobe.
    std::optional<double> durationOf(const QString &path) const;

private:
    QString m_ffprobePath;
    std::shared_ptr<const std::atomic_bool> m_cancelled;
};
