#include "batch/BatchScheduler.h"

#include "batch/VideoQueue.h"
#include "job/EncodingRun.h"
#include "job/StartCheck.h"
#include "job/WorkFiles.h"
#include "platform/Task.h"

#include <QElapsedTimer>

BatchScheduler::BatchScheduler(QObject *parent) : QObject(parent) {}

BatchScheduler::~BatchScheduler() = default;

void BatchScheduler::setQueue(VideoQueue *queue)
{
    m_queue = queue;
    // Probed ahead in the list's order, a few at a time; a row that goes is not probed.
    connect(m_queue, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) {
                for (int row = first; row <= last; ++row)
                    m_videoFacts.prefetch(m_queue->videoPath(row));
                startNextIfIdle();
            });
    connect(m_queue, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                for (int row = first; row <= last; ++row)
                    m_videoFacts.forget(m_queue->videoPath(row));
            });
    connect(m_queue, &QAbstractItemModel::rowsRemoved, this, [this] {
        // A paused batch whose rows are all gone is over.
        if (m_state == State::Paused && m_queue->rowCount() == 0) {
            m_queue->endBatch();
            setState(State::Idle);
        }
    });
}

void BatchScheduler::setLocations(const JobLocations &locations)
{
    m_locations = locations;
    m_videoFacts.setFfmpegPath(locations.ffmpegPath);
}

bool BatchScheduler::isConverting() const
{
    switch (m_state) {
    case State::Preparing:
    case State::Running:
    case State::Between:
        return true;
    case State::Ending:
        return m_row >= 0 || (m_run && !m_run->hasBashEnded());
    case State::Stopping:
        return m_run && !m_run->hasBashEnded();
    case State::Idle:
    case State::Paused:
        return false;
    }
    return false;
}

std::optional<double> BatchScheduler::knownDuration(const QString &videoPath) const
{
    const std::optional<MediaFacts> facts = m_videoFacts.known(videoPath);
    return facts ? facts->duration : std::nullopt;
}

void BatchScheduler::prefetch(const QString &videoPath)
{
    m_videoFacts.prefetch(videoPath, true);
}

void BatchScheduler::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (state == State::Idle || state == State::Paused)
        setStopAfterCurrent(false);
    emit stateChanged(state);
}

void BatchScheduler::setStopAfterCurrent(bool requested)
{
    if (requested == m_stopAfterCurrent)
        return;
    m_stopAfterCurrent = requested;
    emit stopAfterCurrentChanged(requested);
}

void BatchScheduler::startSingle(const QString &videoPath, const QString &outputPath)
{
    if (m_state != State::Idle)
        return;
    m_row = -1;
    emit runStarting(m_row);
    startRun(videoPath, outputPath);
}

void BatchScheduler::startBatch()
{
    if (!m_queue || (m_state != State::Idle && m_state != State::Paused))
        return;
    if (m_state == State::Idle)
        m_queue->beginBatch();
    setState(State::Between);
    startNextIfIdle();
}

void BatchScheduler::startNextIfIdle()
{
    if (m_state != State::Between || m_run)
        return;
    for (;;) {
        m_queue->renameTakenOutputs();
        const int row = m_queue->nextWaitingRow();
        if (row < 0) {
            // Told before the state changes, so that whoever shows it never shows Idle first.
            emit batchEnded(m_queue->batchSummary());
            m_queue->endBatch();
            m_row = -1;
            setState(State::Idle);
            return;
        }
        const QString video = m_queue->videoPath(row);
        const QString output = m_queue->outputPath(row);
        m_queue->markConverting(row);
        emit note(QStringLiteral("=== %1 \u2192 %2\n").arg(video, output));
        // The file may have gone, or become something else, since it joined the list.
        QString refusal = m_queue->refusalAtTurn(row);
        if (refusal.isEmpty())
            refusal = startRefusal(m_locations, video, output);
        if (!refusal.isEmpty()) {
            emit note(refusal + u'\n');
            m_queue->markFailed(refusal);
            continue;
        }
        m_row = row;
        emit runStarting(row);
        startRun(video, output);
        return;
    }
}

void BatchScheduler::startRun(const QString &videoPath, const QString &outputPath)
{
    m_startedJob = true;
    m_run = std::make_unique<EncodingRun>(m_locations, videoPath, outputPath,
                                          m_videoFacts.known(videoPath));
    EncodingRun *run = m_run.get();
    connect(run, &EncodingRun::chunkRead, this, &BatchScheduler::chunkRead);
    connect(run, &EncodingRun::outputEnded, this, &BatchScheduler::outputEnded);
    connect(run, &EncodingRun::launched, this, [this] {
        if (m_state == State::Preparing)
            setState(State::Running);
        emit launched();
    });
    connect(run, &EncodingRun::bashEnded, this, &BatchScheduler::onBashEnded);
    connect(run, &EncodingRun::over, this, &BatchScheduler::onRunOver);
    setState(State::Preparing);
    run->start();
}

void BatchScheduler::onBashEnded()
{
    m_madeWorkFiles = m_madeWorkFiles || m_run->madeWorkFiles();
    if (m_run->wasRefusedAsBusy()) {
        // It never ran: the row waits for the next Start, as the batch does.
        if (m_row >= 0)
            m_queue->markWaitingAgain();
        setState(State::Stopping);
        emit refused(EncodingRun::busyText());
        return;
    }
    const RunOutcome::Facts facts = m_run->facts();
    if (m_row >= 0)
        m_queue->markFinished(facts);
    const bool stopped = m_state == State::Stopping;
    if (!stopped)
        setState(State::Ending);
    emit runEnded(facts, m_row);
    if (stopped && m_row >= 0)
        emit batchPaused(m_queue->batchSummary());
}

void BatchScheduler::onRunOver()
{
    // Nothing of it is left to report: its programs are gone and its output read.
    m_run.release()->deleteLater();
    if (m_queue)
        m_queue->markRunOver();
    const int row = m_row;
    m_row = -1;
    if (m_state == State::Stopping) {
        settleAfterStop();
    } else if (row >= 0 && m_stopAfterCurrent && m_queue->nextWaitingRow() >= 0) {
        // Told before the state changes, as a Stop's pause is.
        emit batchPaused(m_queue->batchSummary());
        setState(State::Paused);
    } else if (row >= 0) {
        setState(State::Between);
    } else {
        setState(State::Idle);
    }
    emit runOver();
    startNextIfIdle();
}

void BatchScheduler::settleAfterStop()
{
    if (m_queue && m_queue->batchIsRunning() && m_queue->nextWaitingRow() >= 0) {
        setState(State::Paused);
        return;
    }
    if (m_queue)
        m_queue->endBatch();
    setState(State::Idle);
}

void BatchScheduler::stop()
{
    switch (m_state) {
    case State::Preparing:
    case State::Running:
        m_run->stop();
        setState(State::Stopping);
        break;
    case State::Ending:
        // Between two videos: this one is marked, and the next does not start.
        setState(State::Stopping);
        if (m_row >= 0)
            emit batchPaused(m_queue->batchSummary());
        break;
    case State::Between:
        emit batchPaused(m_queue->batchSummary());
        settleAfterStop();
        break;
    case State::Idle:
    case State::Stopping:
    case State::Paused:
        break;
    }
}

void BatchScheduler::moveSingleRunIntoList()
{
    if (!m_run || m_row >= 0 || !m_queue)
        return;
    const int row = m_queue->addConvertingVideo(m_run->videoPath(), m_run->outputPath());
    if (m_run->hasBashEnded()) {
        // Its end is known and told already: the row shows it, and the rows behind wait.
        m_queue->markFinished(m_run->facts());
        return;
    }
    m_queue->beginBatch();
    m_row = row;
}

void BatchScheduler::shutDown()
{
    m_videoFacts.stopAll();
    if (!m_startedJob)
        return;
    if (m_run) {
        m_run->abandonPreparation();
        if (!m_run->isOver()) {
            // Nothing of the run may outlive the program, nor write a work file after their
            // removal.
            m_run->terminate();
            if (!m_run->waitUntilGroupExit(Task::groupGraceMilliseconds)) {
                m_run->kill();
                m_run->waitUntilGroupExit(-1);
            }
        }
        m_madeWorkFiles = m_madeWorkFiles || m_run->madeWorkFiles();
        const bool endedHere = !m_run->isOver();
        // Its work beside the event loop ends with it, and nothing of it reports any more.
        m_run.reset();
        const WorkFiles workFiles(m_locations);
        // Another program's run may be using the work files now; they are its, not ours.
        if (workFiles.inUseElsewhere())
            return;
        // What a run ended here just now left behind is ours, whatever a program put in place.
        if (endedHere && m_madeWorkFiles)
            workFiles.noteOwn();
        workFiles.remove(true);
        return;
    }
    const WorkFiles workFiles(m_locations);
    if (!workFiles.inUseElsewhere())
        workFiles.remove(true);
}
