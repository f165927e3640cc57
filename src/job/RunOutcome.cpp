#include "job/RunOutcome.h"

#include <array>
#include <cmath>

namespace {

bool leftSomething(qint64 size)
{
    return size > 0;
}

// The short reason of a failure, which the batch summary quotes too.
QString reasonOfFailure(const RunOutcome::Facts &facts, bool *soundMissing)
{
    *soundMissing = false;
    if (!facts.started && facts.fullDisk)
        return RunOutcome::tr("the job could not start, since the disk holding %1 is full")
            .arg(facts.fullDisk->folder);
    if (!facts.started)
        return RunOutcome::tr("the job could not start");
    if (facts.fullDisk)
        return RunOutcome::tr("the disk holding %1 is full").arg(facts.fullDisk->folder);
    // The steps run in order, each from the one before, so the first that left nothing is the
    // one to look at. A video without sound has no sound steps.
    if (facts.sourceHasSound) {
        if (!leftSomething(facts.wavSize) && !leftSomething(facts.videoSize))
            return RunOutcome::tr("neither sound nor picture could be read from the video");
        if (!leftSomething(facts.wavSize)) {
            *soundMissing = true;
            return RunOutcome::tr("no sound could be taken from the video");
        }
        if (!leftSomething(facts.aacSize))
            return RunOutcome::tr("the sound could not be encoded as AAC");
    }
    if (!leftSomething(facts.videoSize))
        return RunOutcome::tr("the picture could not be encoded as H.264");
    if (facts.outputWrittenThisRun && leftSomething(facts.outputSize))
        return RunOutcome::tr("the final file %1 was left incomplete").arg(facts.outputPath);
    if (facts.outputWrittenThisRun)
        return RunOutcome::tr("the final file %1 is empty").arg(facts.outputPath);
    return RunOutcome::tr("the final file %1 was not written").arg(facts.outputPath);
}

// A damaged or unfinished video decodes only in part, and every step still succeeds.
bool shorterThanTheVideo(const RunOutcome::Facts &facts)
{
    if (!facts.sourceDuration || !facts.outputDuration)
        return false;
    const double missing = *facts.sourceDuration - *facts.outputDuration;
    return missing > 1 && missing > 0.05 * *facts.sourceDuration;
}

QString stopped(const RunOutcome::Facts &facts)
{
    if (facts.outputWrittenThisRun && facts.outputSize >= 0)
        return RunOutcome::tr(
                   "Stopped: the run was stopped while it wrote %1, so that file is incomplete.")
            .arg(facts.outputPath);
    if (facts.outputSize >= 0)
        return RunOutcome::tr("Stopped: the run was stopped before it wrote %1, so the file there "
                              "is the one from before.")
            .arg(facts.outputPath);
    return RunOutcome::tr("Stopped: the run was stopped before it wrote %1; no output file exists.")
        .arg(facts.outputPath);
}

} // namespace

RunOutcome::RunOutcome(const Facts &facts)
{
    // A Stop that came too late to matter leaves a finished file, and that is what counts.
    if (facts.started && facts.exitStatus == 0 && facts.outputWrittenThisRun &&
        leftSomething(facts.outputSize)) {
        m_kind = Kind::Done;
        if (shorterThanTheVideo(facts))
            m_text = tr("Done, but shorter than the video: %1 s of %2 s (the video "
                        "file may be damaged or incomplete); the log shows why.")
                         .arg(QString::number(*facts.outputDuration, 'f', 1),
                              QString::number(*facts.sourceDuration, 'f', 1));
        else if (!facts.sourceHasSound)
            m_text = tr("Done: %1 is ready (no sound in the video).").arg(facts.outputPath);
        else
            m_text = tr("Done: %1 is ready (%2).")
                         .arg(facts.outputPath, formattedSize(facts.outputSize));
    } else if (facts.started && facts.stopPressed) {
        m_kind = Kind::Stopped;
        m_text = stopped(facts);
    } else {
        m_kind = Kind::Failed;
        bool soundMissing = false;
        m_failureReason = reasonOfFailure(facts, &soundMissing);
        // Without sound the final file cannot be made, and that file is what the user waits for.
        m_text = soundMissing
                     ? tr("Failed: %1, so the final file was not written; the log shows why.")
                           .arg(m_failureReason)
                     : tr("Failed: %1; the log shows why.").arg(m_failureReason);
        if (facts.fullDisk)
            m_logNote = tr("The disk holding %1 is full (%2 left).")
                            .arg(facts.fullDisk->folder, formattedSize(facts.fullDisk->bytesLeft));
    }
}

QString RunOutcome::formattedSize(qint64 bytes)
{
    if (bytes == 1)
        return tr("1 byte");
    // The plural text holds %n, so that each language can have its forms of it.
    if (bytes < 1000)
        return tr("%n bytes", nullptr, int(bytes));
    static constexpr std::array units{"kB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1000;
    std::size_t unit = 0;
    // Rounded before comparing, so 999,960 bytes read "1.0 MB" rather than "1000.0 kB".
    while (unit + 1 < units.size() && std::round(value * 10) / 10 >= 1000) {
        value /= 1000;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}
