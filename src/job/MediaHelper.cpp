#include "job/MediaHelper.h"

#include <initializer_list>

namespace {

QString fill(QString line, std::initializer_list<QString> values)
{
    static const QString placeholder = QStringLiteral("%@");
    qsizetype from = 0;
    for (const QString &value : values) {
        const qsizetype at = line.indexOf(placeholder, from);
        const QString content = MediaHelper::quotedWordContent(value);
        line.replace(at, placeholder.size(), content);
        from = at + content.size();
    }
    return line;
}

} // namespace

QString MediaHelper::quotedWordContent(const QString &value)
{
    QString word;
    word.reserve(value.size() + 2);
    // A relative value reaches the programs as a path they must read as a file: without the
    // "./", a leading dash reads as an option and a colon ("pipe:", "concat:") as a protocol.
    if (!value.isEmpty() && !value.startsWith(QLatin1Char('/')))
        word.append(QStringLiteral("./"));
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('$') ||
            c == QLatin1Char('`'))
            word.append(QLatin1Char('\\'));
        word.append(c);
    }
    return word;
}

QString MediaHelper::all2wav(const QString &toolPath, const QString &inputPath,
                             const QString &outputPath)
{
    // A WAV keeps no timestamps, so its samples must carry the timing: the resampler pads a sound
    // that starts after the file, fills dropouts with silence and drops what overlaps, once the
    // difference reaches 20 ms (at a join of two recordings the parts' sounds overlap by a few
    // milliseconds each time). The second output copies to nowhere only so that ffmpeg reads the
    // picture too: for MPEG-TS and -PS it counts the file's start, and moves each joined part,
    // from the streams it reads.
    return fill(QStringLiteral("\"%@\" -i \"%@\" -vn "
                               "-af aresample=async=1:min_hard_comp=0.02:first_pts=0 "
                               "-c:a pcm_s16le -f wav -y \"%@\" -c copy -f null -"),
                {toolPath, inputPath, outputPath});
}

QString MediaHelper::wav2aac(const QString &toolPath, const QString &inputPath,
                             const QString &outputPath)
{
    return fill(QStringLiteral("\"%@\" -v -d aac -b 128000 -f m4af -s 2 \"%@\" \"%@\""),
                {toolPath, inputPath, outputPath});
}

QString MediaHelper::all2H264(const QString &toolPath, const QString &inputPath,
                              const QString &outputPath)
{
    // x264 takes "-o" and its output ahead of the input file.
    return fill(QStringLiteral("\"%@\" --crf 24 --demuxer auto --preset 8 -r 6 -b 6 -I infinite "
                               "-i 1 --scenecut 60 -f 1:1 --qcomp 0.5 --psy-rd 0.3:0 --aq-mode 3 "
                               "--aq-strength 0.8 -o  \"%@\" \"%@\""),
                {toolPath, outputPath, inputPath});
}

QString MediaHelper::muxVideo(const QString &toolPath, const QString &input1Path,
                              const QString &input2Path, const QString &outputPath)
{
    return fill(QStringLiteral("\"%@\" -i \"%@\" -i \"%@\"  -c copy -y \"%@\""),
                {toolPath, input1Path, input2Path, outputPath});
}

QString MediaHelper::all2null(const QString &toolPath, const QString &inputPath)
{
    // Reads the video through, so its streams and any damage show in the log as they would.
    return fill(QStringLiteral("\"%@\" -i \"%@\" -c copy -f null -"), {toolPath, inputPath});
}

QString MediaHelper::noSoundNotice()
{
    return QStringLiteral("echo \"The video has no sound: the final file gets the picture "
                          "alone.\"");
}

QString MediaHelper::muxPicture(const QString &toolPath, const QString &inputPath,
                                const QString &outputPath)
{
    return fill(QStringLiteral("\"%@\" -i \"%@\"  -c copy -y \"%@\""),
                {toolPath, inputPath, outputPath});
}
