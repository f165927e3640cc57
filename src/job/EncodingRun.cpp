#include "job/EncodingRun.h"

#include "job/DiskSpace.h"
#include "job/WorkFiles.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/Pipe.h"
#include "platform/Task.h"
#include "platform/Thread.h"
#include "platform/Utf8Decoder.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <type_traits>

QString EncodingRun::busyText()
{
    return tr("Another Reelpress window is converting. Its work files are in use; start again "
              "when it has finished.");
}

EncodingRun::EncodingRun(const JobLocations &locations, const QString &videoPath,
                         const QString &outputPath, const std::optional<MediaFacts> &knownFacts)
    : m_locations(locations), m_videoPath(videoPath), m_outputPath(outputPath),
      m_knownFacts(knownFacts)
{
    m_drainGrace.setSingleShot(true);
    m_drainGrace.setInterval(drainGraceMilliseconds);
    connect(&m_drainGrace, &QTimer::timeout, this, [this] { received(Awaited::OutputEnd); });
}

EncodingRun::~EncodingRun()
{
    NotificationCenter::defaultCenter().removeObserver(m_bashObserver);
    NotificationCenter::defaultCenter().removeObserver(m_groupObserver);
    // A reader still blocked on a program that left the group must never reach this object.
    m_mainThread.close();
    *m_cancelled = true;
    joinWorker();
}

void EncodingRun::joinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

template <typename Work, typename Then> void EncodingRun::besideTheEventLoop(Work work, Then then)
{
    // The one before has handed over by now, so this join does not wait for its work.
    joinWorker();
    m_worker = std::thread([gate = m_mainThread, run = this, work = std::move(work), then] {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            gate.perform([run, then] { (run->*then)(); }, MainThread::Wait::No);
        } else {
            auto result = std::make_shared<decltype(work())>(work());
            gate.perform([run, result, then] { (run->*then)(std::move(*result)); },
                         MainThread::Wait::No);
        }
    });
}

EncodingRun::Preparation
EncodingRun::prepare(const JobLocations &locations, const QString &videoPath,
                     const QString &outputPath, const std::optional<MediaFacts> &knownFacts,
                     const std::shared_ptr<const std::atomic_bool> &cancelled)
{
    Preparation done;
    const QString givenUp = tr("The program is quitting.");
    if (*cancelled) {
        done.failure = givenUp;
        return done;
    }
    const WorkFiles workFiles(locations);
    done.lock = workFiles.lock(&done.lockStatus, &done.lockError);
    if (done.lockStatus == FileLock::Status::HeldElsewhere)
        return done;
    if (*cancelled) {
        done.failure = givenUp;
        return done;
    }
    // A step that fails must not leave an earlier job's audio or video to be muxed instead.
    done.madeWorkFiles = true;
    done.failure = workFiles.prepare().join(u'\n');
    if (!done.failure.isEmpty())
        return done;
    // Whether the video has sound decides the script's lines.
    done.videoFacts =
        knownFacts ? *knownFacts : MediaProbe(locations.ffmpegPath, cancelled).factsOf(videoPath);
    if (*cancelled) {
        done.failure = givenUp;
        return done;
    }
    const QString scriptPath = locations.scriptPath();
    const QString script =
        jobScript(locations, videoPath, outputPath,
                  done.videoFacts.isPictureAlone() ? JobSound::None : JobSound::FromTheVideo);
    const QString before = workFiles.setAsideBeforeReplacing(scriptPath);
    // A link there must not turn a file of the user's into the script.
    const Files::Result written = Files::writeTextAtomically(
        scriptPath, script, Files::Link::Replace, Files::Durability::Cached);
    if (!written.ok)
        WorkFiles::putBack(before, scriptPath);
    if (!written.ok)
        done.failure = tr("Could not write the job script %1: %2").arg(scriptPath, written.error);
    return done;
}

void EncodingRun::start()
{
    if (m_phase != Phase::Created)
        return;
    m_phase = Phase::Preparing;
    m_outputBefore = FileStatus::of(m_outputPath);
    // The lock, the work files, the probe of the video and the script each wait for the disk or
    // for ffprobe, which a busy machine is slow to give: they are done beside the event loop,
    // and bash is launched from it once they are. The result waits in a slot of the run's own,
    // so that quit can take it over from the worker.
    m_preparation = std::make_shared<std::optional<Preparation>>();
    besideTheEventLoop(
        [slot = m_preparation, locations = m_locations, video = m_videoPath, output = m_outputPath,
         known = m_knownFacts, cancelled = m_cancelled] {
            slot->emplace(prepare(locations, video, output, known, cancelled));
        },
        &EncodingRun::prepared);
}

void EncodingRun::prepared()
{
    if (m_phase != Phase::Preparing || !m_preparation || !m_preparation->has_value())
        return;
    Preparation done = std::move(**m_preparation);
    m_preparation.reset();
    keepWhatWasMade(done);
    if (done.lockStatus == FileLock::Status::HeldElsewhere) {
        m_refusedAsBusy = true;
        failToStart(busyText());
        return;
    }
    if (done.lockStatus == FileLock::Status::Unavailable)
        emit chunkRead(tr("Could not lock the work files (%1: %2), so another "
                          "Reelpress window could use them at the same time.\n")
                           .arg(WorkFiles(m_locations).lockPath(), done.lockError));
    if (!done.failure.isEmpty()) {
        failToStart(done.failure);
        return;
    }
    launch(done.videoFacts);
}

void EncodingRun::keepWhatWasMade(Preparation &done)
{
    m_workLock = std::move(done.lock);
    m_madeWorkFiles = done.madeWorkFiles;
}

void EncodingRun::abandonPreparation()
{
    if (m_phase != Phase::Preparing)
        return;
    *m_cancelled = true;
    joinWorker();
    if (m_preparation && m_preparation->has_value())
        keepWhatWasMade(**m_preparation);
    m_preparation.reset();
    m_phase = Phase::Abandoned;
}

void EncodingRun::launch(const MediaFacts &videoFacts)
{
    m_videoFacts = videoFacts;
    if (m_stopPressed) {
        // Stopped before bash ran: nothing to end.
        endWithoutBash();
        return;
    }
    const QString scriptPath = m_locations.scriptPath();
    m_task = std::make_shared<Task>();
    m_task->setLaunchPath(m_locations.bashPath);
    m_task->setArguments({scriptPath});
    // Every program of the job holds the lock with us, so it outlives a window that dies.
    m_task->setInheritedDescriptor(m_workLock ? m_workLock->descriptor() : -1);
    // Only this run's own task: another run's end is none of its business.
    const auto onMainThread = [gate = m_mainThread](void (EncodingRun::*handler)(),
                                                    EncodingRun *run) {
        return [gate, handler, run](const Notification &) {
            gate.perform([handler, run] { (run->*handler)(); }, MainThread::Wait::No);
        };
    };
    m_bashObserver = NotificationCenter::defaultCenter().addObserver(
        TaskDidTerminateNotification, m_task.get(), onMainThread(&EncodingRun::onBashEnded, this));
    m_groupObserver = NotificationCenter::defaultCenter().addObserver(
        TaskGroupDidExitNotification, m_task.get(),
        onMainThread(&EncodingRun::onGroupExited, this));

    Pipe pipe;
    m_task->setStandardOutputAndError(&pipe);
    auto readHandle = std::make_shared<FileHandle>(std::move(pipe.fileHandleForReading()));
    if (!m_task->launch()) {
        const QString error = m_task->launchError();
        NotificationCenter::defaultCenter().removeObserver(m_bashObserver);
        NotificationCenter::defaultCenter().removeObserver(m_groupObserver);
        m_task.reset();
        failToStart(tr("Could not start %1: %2").arg(m_locations.bashPath, error));
        return;
    }
    m_phase = Phase::Running;
    m_awaited = {Awaited::Facts, Awaited::GroupExit, Awaited::OutputEnd};
    detachNewThread([this, readHandle, mainThread = m_mainThread] {
        copyData(std::move(*readHandle), mainThread);
    });
    // The last run's work files, set aside by the preparation, go while this one's job runs.
    besideTheEventLoop([locations = m_locations] { WorkFiles(locations).removeSetAside(); },
                       &EncodingRun::setAsideRemoved);
    emit launched();
}

void EncodingRun::setAsideRemoved() {}

void EncodingRun::failToStart(const QString &reason)
{
    emit chunkRead(reason + u'\n');
    m_mainThread.perform([this] { endWithoutBash(); }, MainThread::Wait::No);
}

void EncodingRun::endWithoutBash()
{
    if (m_phase == Phase::Abandoned)
        return;
    // Nothing ran, so the group is as good as gone and the output is complete.
    m_awaited = Awaited::Facts;
    emit outputEnded();
    onBashEnded();
}

void EncodingRun::copyData(FileHandle readHandle, MainThread mainThread)
{
    // Keeps its state between reads, so a character split across two reads arrives whole.
    Utf8Decoder decoder;
    const auto deliver = [&](const QString &chunk) {
        return chunk.isEmpty() || mainThread.perform([this, &chunk] { emit chunkRead(chunk); },
                                                     MainThread::Wait::UntilDone);
    };
    // The programs write a line at a time, dozens within a few milliseconds as they start and
    // end: what arrives within a frame of the last hand-over goes over with the next one, so
    // the window takes in, lays out and paints it once. The first bytes after a pause go at once.
    QElapsedTimer sinceHandOver;
    bool ended = false;
    while (!ended) {
        QByteArray bytes = readHandle.availableData();
        if (bytes.isEmpty())
            break;
        while (sinceHandOver.isValid() && bytes.size() < handOverBytes) {
            const qint64 left = handOverMilliseconds - sinceHandOver.elapsed();
            if (left <= 0 || !readHandle.waitForData(int(left)))
                break;
            const QByteArray more = readHandle.availableData();
            if (more.isEmpty()) {
                ended = true;
                break;
            }
            bytes.append(more);
        }
        if (!deliver(decoder.decode(bytes)))
            return;
        sinceHandOver.start();
    }
    if (deliver(decoder.finish()))
        mainThread.perform([this] { onOutputEnded(); }, MainThread::Wait::No);
}

void EncodingRun::stop()
{
    switch (m_phase) {
    case Phase::Created:
    case Phase::Preparing:
        // bash will not run.
        m_stopPressed = true;
        break;
    case Phase::Running:
        if (isBashRunning()) {
            m_stopPressed = true;
            m_task->terminate();
        }
        break;
    case Phase::Ending:
    case Phase::NotingWorkFiles:
    case Phase::Over:
    case Phase::Abandoned:
        break;
    }
}

void EncodingRun::terminate()
{
    if (m_task)
        m_task->terminate();
}

void EncodingRun::kill()
{
    if (m_task)
        m_task->kill();
}

bool EncodingRun::waitUntilGroupExit(int milliseconds) const
{
    return !m_task || m_task->waitUntilGroupExit(milliseconds);
}

void EncodingRun::releaseWorkLock()
{
    m_workLock.reset();
}

bool EncodingRun::isBashRunning() const
{
    return m_task && m_task->isRunning();
}

bool EncodingRun::hasBashEnded() const
{
    return (m_phase == Phase::Ending && !(m_awaited & Awaited::Facts)) ||
           m_phase == Phase::NotingWorkFiles || m_phase == Phase::Over;
}

void EncodingRun::onBashEnded()
{
    if (m_phase != Phase::Running && m_phase != Phase::Preparing)
        return;
    m_phase = Phase::Ending;
    FactsAsked asked;
    asked.launched = m_task != nullptr;
    asked.stopPressed = m_stopPressed;
    if (m_task)
        asked.exitStatus = m_task->exitStatus();
    asked.outputPath = m_outputPath;
    asked.outputBefore = m_outputBefore;
    asked.locations = m_locations;
    asked.videoFacts = m_videoFacts;
    // The output's length comes from ffprobe, which a busy machine is slow to start, and the
    // rest from the disk: the window goes on meanwhile.
    besideTheEventLoop([asked, cancelled = m_cancelled] { return gatherFacts(asked, cancelled); },
                       &EncodingRun::factsGathered);
}

void EncodingRun::factsGathered(RunOutcome::Facts facts)
{
    m_facts = std::move(facts);
    if (!m_task) {
        // Nothing ran, so nothing is left to wait for: over follows at once.
        m_awaited &= ~AwaitedSet(Awaited::Facts);
        emit bashEnded();
        received(Awaited::Facts);
        return;
    }
    // The work files are noted beside the event loop while bashEnded's receivers show the end;
    // over comes after them all the same, on a later turn of the event loop.
    received(Awaited::Facts);
    emit bashEnded();
}

void EncodingRun::onGroupExited()
{
    if (m_awaited & Awaited::OutputEnd)
        m_drainGrace.start();
    received(Awaited::GroupExit);
}

void EncodingRun::onOutputEnded()
{
    m_drainGrace.stop();
    emit outputEnded();
    received(Awaited::OutputEnd);
}

void EncodingRun::received(Awaited what)
{
    m_awaited &= ~AwaitedSet(what);
    if (m_phase != Phase::Ending || m_awaited)
        return;
    if (!m_task) {
        becomeOver();
        return;
    }
    // The x264 stand-in may have put a new file in place: the work files are noted again
    // before the lock goes, beside the event loop, since the record is written to the disk.
    m_phase = Phase::NotingWorkFiles;
    besideTheEventLoop([locations = m_locations] { WorkFiles(locations).noteOwn(); },
                       &EncodingRun::becomeOver);
}

void EncodingRun::becomeOver()
{
    m_phase = Phase::Over;
    m_workLock.reset();
    emit over();
}

namespace {

// An output that this run created and could not finish is of no use, and an empty one looks
// like a result; a file that was there before the run is never removed.
void removeUnfinishedOutput(RunOutcome::Facts &facts, const FileStatus &before)
{
    if (before.exists || !facts.outputWrittenThisRun ||
        RunOutcome(facts).kind() != RunOutcome::Kind::Failed)
        return;
    if (Files::removeFile(facts.outputPath).ok) {
        facts.outputSize = -1;
        facts.outputWrittenThisRun = false;
    }
}

} // namespace

RunOutcome::Facts EncodingRun::gatherFacts(const FactsAsked &asked,
                                           const std::shared_ptr<const std::atomic_bool> &cancelled)
{
    RunOutcome::Facts facts;
    // A run stopped before bash started did start, as far as the user can tell.
    facts.started = asked.launched || asked.stopPressed;
    facts.stopPressed = asked.stopPressed;
    facts.exitStatus = asked.exitStatus;
    // A relative name is the working folder's file, and the alert names it whole.
    facts.outputPath = QFileInfo(asked.outputPath).absoluteFilePath();
    const FileStatus output = FileStatus::of(asked.outputPath);
    facts.outputSize = output.size;
    facts.outputWrittenThisRun = output.exists && output != asked.outputBefore;
    facts.wavSize = FileStatus::of(asked.locations.tempWavPath).size;
    facts.aacSize = FileStatus::of(asked.locations.tempAacPath).size;
    facts.videoSize = FileStatus::of(asked.locations.tempVideoPath).size;
    facts.sourceHasSound = !asked.videoFacts.isPictureAlone();
    facts.sourceDuration = asked.videoFacts.duration;
    if (facts.outputWrittenThisRun)
        facts.outputDuration =
            MediaProbe(asked.locations.ffmpegPath, cancelled).durationOf(asked.outputPath);
    // A job that never ran wrote nothing into the output's folder: only the home folder's disk
    // can be why.
    facts.fullDisk =
        asked.launched
            ? fullDiskAmong({asked.locations.homePath, QFileInfo(asked.outputPath).absolutePath()})
            : fullDiskAmong({asked.locations.homePath});
    removeUnfinishedOutput(facts, asked.outputBefore);
    return facts;
}
