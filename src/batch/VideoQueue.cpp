/*
 * Holds the videos to convert as rows of a table model, names their outputs and follows each
 * through its states. Videos enter through newRowFor() and appendRows(), or through
 * addConvertingVideo() when their run is already on. A turn goes from markConverting() to a mark
 * call that ends in finishConverting(), and markRunOver() follows once the run's programs are
 * gone. m_converting and m_finishing hold row numbers, or -1, so code that moves or removes rows
 * must keep them right. Files are compared by keys looked up earlier, so lookUpWorkFiles() must
 * run before a check against the work files.
 */
#include "batch/VideoQueue.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TypedPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <algorithm>
#include <functional>

namespace {

// A dangling link is a file too: writing there would create the file it points to.
bool existsOnDisk(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link and is false for a dangling one; isSymLink() catches that case.
    return info.exists() || info.isSymLink();
}

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// "clip.mov" gives "clip"; a name that is all ending, such as ".mov", is kept whole.
QString baseName(const QString &videoPath)
{
    const QFileInfo info(videoPath);
    // Only the last ending is cut: "clip.final.mov" gives "clip.final".
    const QString base = info.completeBaseName();
    return base.isEmpty() ? info.fileName() : base;
}

const QString rowsMimeType = QStringLiteral("application/x-reelpress-rows");

} // namespace

VideoQueue::VideoQueue(const QStringList &workFiles, const QString &outputFolder, QObject *parent)
    : QAbstractTableModel(parent), m_workFiles(workFiles), m_outputFolder(outputFolder)
{}

// A waiting row whose automatic output now names a work file gets a new name at once. An output
// that the user chose stays and is judged by refusalAtTurn() when its turn comes.
void VideoQueue::setWorkFiles(const QStringList &workFiles)
{
    m_workFiles = workFiles;
    renameTakenOutputs();
}

void VideoQueue::setOutputFolder(const QString &folder)
{
    lookUpWorkFiles();
    m_outputFolder = folder;
    QList<int> renamed;
    for (int row = 0; row < m_rows.size(); ++row) {
        Row &entry = m_rows[row];
        if (entry.state == State::Waiting && !entry.outputChosen) {
            // outputKey keeps its old value here; that does no harm, as isTaken() skips a row
            // whose output is empty before it looks at the key.
            entry.output.clear();
            renamed.append(row);
        }
    }
    // Cleared first, so that no row is pushed to "(2)" by a name it is about to give up.
    for (int row : renamed) {
        setOutput(row, freeOutputFor(row));
        rowChanged(row);
    }
}

// Gives nothing for a video that already waits or converts, in the list or in adding, which holds
// the rows of the same call that are not in m_rows yet. Done, stopped and failed rows do not
// count, so their videos can be added again. A video that cannot be converted still gets a row,
// failed and with its reason. The work files' keys must be fresh.
std::optional<VideoQueue::Row> VideoQueue::newRowFor(const QString &video,
                                                     const QVector<Row> &adding) const
{
    Row entry;
    entry.video = video;
    entry.videoKey = Files::fileKeyOf(video);
    const auto queued = [&](const Row &row) {
        return (row.state == State::Waiting || row.state == State::Converting) &&
               Files::isSameFile(row.videoKey, entry.videoKey);
    };
    if (std::any_of(m_rows.cbegin(), m_rows.cend(), queued) ||
        std::any_of(adding.cbegin(), adding.cend(), queued))
        return std::nullopt;
    entry.inBatch = m_batchRunning;
    entry.reason = refusalOfVideo(video);
    if (!entry.reason.isEmpty())
        entry.state = State::Failed;
    return entry;
}

int VideoQueue::addVideos(const QStringList &paths)
{
    lookUpWorkFiles();
    // Each path is looked up once and compared by what it names, so a thousand files cost a
    // thousand lookups, not a million.
    QVector<Row> entries;
    entries.reserve(paths.size());
    for (const QString &path : paths) {
        if (std::optional<Row> entry = newRowFor(path, entries))
            entries.append(*entry);
    }
    // Named row by row, after all the new rows are in the list: x/clip.mov gets clip.flv, then
    // y/clip.mov finds that taken and gets "clip (2).flv". A failed row gets no output until it is
    // retried.
    return appendRows(entries, [this](int row, qsizetype) {
        if (m_rows[row].state == State::Waiting)
            setOutput(row, freeOutputFor(row));
    });
}

// settle gets the row in the table and its index in entries. It must set outputs without
// rowChanged(), as the insertion is still open. Returns the number of rows added, failed ones
// included.
int VideoQueue::appendRows(const QVector<Row> &entries,
                           const std::function<void(int row, qsizetype index)> &settle)
{
    // An empty insertion would give beginInsertRows() a last row before its first, which it does
    // not allow.
    if (entries.isEmpty())
        return 0;
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(entries.size()) - 1);
    m_rows.append(entries);
    // Outputs are chosen inside the insertion, so that a view sees the rows whole.
    for (int row = first; row < m_rows.size(); ++row)
        settle(row, row - first);
    // This emits rowsInserted, on which BatchScheduler may start a row at once, so outputs and
    // states have to be final by now.
    endInsertRows();
    return int(entries.size());
}

int VideoQueue::restoreVideos(const QList<KeptRow> &kept)
{
    lookUpWorkFiles();
    QVector<Row> entries;
    QList<KeptRow> outputs;
    for (const KeptRow &row : kept) {
        // entries and outputs grow together, so that an index into one fits the other even when a
        // duplicate is left out.
        if (std::optional<Row> entry = newRowFor(row.video, entries)) {
            entries.append(*entry);
            outputs.append(row);
        }
    }
    return appendRows(entries, [&](int row, qsizetype index) {
        Row &entry = m_rows[row];
        const KeptRow &wanted = outputs[index];
        // A video that is gone keeps its output to show, and for a retry once it is back.
        if (entry.state != State::Waiting) {
            setOutput(row, wanted.output);
            entry.outputChosen = wanted.outputChosen;
            return;
        }
        // Rows restored behind this one have no output yet and are skipped by the check, so of two
        // kept rows with the same output the first one gets it.
        const QString refusal = refusalOfOutput(row, wanted.output);
        if (refusal.isEmpty()) {
            setOutput(row, wanted.output);
            entry.outputChosen = wanted.outputChosen;
        } else if (!wanted.outputChosen) {
            setOutput(row, freeOutputFor(row));
        } else {
            // A name that the user chose is not swapped for another without a word: the row fails
            // with the reason and keeps the name, so that a retry can use it once the obstacle is
            // gone.
            setOutput(row, wanted.output);
            entry.outputChosen = true;
            entry.state = State::Failed;
            entry.reason = refusal;
        }
    });
}

// Takes over a run that is already on, so nothing is checked or refused. The output counts as
// chosen, since the run writes there and the name must not change. No other row may be converting,
// because m_converting is simply overwritten.
int VideoQueue::addConvertingVideo(const QString &video, const QString &output)
{
    Row entry;
    entry.video = video;
    entry.videoKey = Files::fileKeyOf(video);
    entry.output = output;
    entry.outputKey = Files::fileKeyOf(output);
    entry.outputChosen = true;
    entry.state = State::Converting;
    entry.inBatch = m_batchRunning;
    entry.ran = true;
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.append(entry);
    // Set before endInsertRows(), so that whoever reacts to the new row already finds it
    // converting.
    m_converting = row;
    endInsertRows();
    return row;
}

// Path and key must change together, as comparisons use the key while texts use the path. It emits
// nothing: callers follow with rowChanged() or are inside an insertion.
void VideoQueue::setOutput(int row, const QString &path)
{
    m_rows[row].output = path;
    m_rows[row].outputKey = Files::fileKeyOf(path);
}

// An empty text means that the video can be converted. A dangling link counts as not found, since
// exists() looks at its target. The caller must have refreshed the work files' keys.
QString VideoQueue::refusalOfVideo(const QString &path) const
{
    const QFileInfo info(path);
    if (!info.exists())
        return tr("not found");
    if (info.isDir())
        return tr("a folder, not a video");
    if (const QString workFile = workFileNamedBy(Files::fileKeyOf(path)); !workFile.isEmpty())
        return tr("it is %1, a work file that every run overwrites; rename or move "
                  "it first")
            .arg(QDir::toNativeSeparators(workFile));
    return {};
}

// BatchScheduler asks this after renameTakenOutputs() and markConverting(), so the row is already
// converting here and a refusal ends in markFailed().
QString VideoQueue::refusalAtTurn(int row) const
{
    lookUpWorkFiles();
    if (row < 0 || row >= m_rows.size())
        return tr("not found");
    if (const QString refusal = refusalOfVideo(m_rows[row].video); !refusal.isEmpty())
        return refusal;
    // An output the user named may have appeared since; an automatic one is named anew.
    if (existsOnDisk(m_rows[row].output) && !isLeftByItsRun(row, m_rows[row].output))
        return tr("the output file %1 already exists")
            .arg(QDir::toNativeSeparators(m_rows[row].output));
    return {};
}

// A key tells what a name stood for when it was looked up, and runs make and remove these files.
// The calls from outside therefore refresh the keys once, and the loops behind them reuse the
// result.
void VideoQueue::lookUpWorkFiles() const
{
    m_workFileKeys.clear();
    for (const QString &workFile : m_workFiles)
        m_workFileKeys.append(Files::fileKeyOf(workFile));
}

QString VideoQueue::workFileNamedBy(const Files::FileKey &key) const
{
    // Both sizes bound the loop, as setWorkFiles() changes the names before their keys are looked
    // up again.
    for (qsizetype i = 0; i < m_workFiles.size() && i < m_workFileKeys.size(); ++i) {
        if (Files::isSameFile(key, m_workFileKeys[i]))
            return m_workFiles[i];
    }
    return {};
}

// True only while the file still has the status recorded when the row's run ended. Once it has
// changed or been replaced, it counts as somebody else's file and is protected like any other.
bool VideoQueue::isLeftByItsRun(int row, const QString &path) const
{
    if (row < 0 || row >= m_rows.size() || !m_rows[row].leftOutput.exists)
        return false;
    return FileStatus::of(path) == m_rows[row].leftOutput;
}

// exceptRow is spared for its own output and for what its own run left, but not for its own video,
// so an output cannot fall on its source. Rows of every state count, so a done row's output stays
// taken even if its file has been deleted.
bool VideoQueue::isTaken(const QString &path, int exceptRow) const
{
    if (existsOnDisk(path) && !isLeftByItsRun(exceptRow, path))
        return true;
    const Files::FileKey key = Files::fileKeyOf(path);
    if (!workFileNamedBy(key).isEmpty())
        return true;
    for (int row = 0; row < m_rows.size(); ++row) {
        const Row &entry = m_rows[row];
        if (Files::isSameFile(entry.videoKey, key))
            return true;
        if (row != exceptRow && !entry.output.isEmpty() && Files::isSameFile(entry.outputKey, key))
            return true;
    }
    return false;
}

// Counts up until a name is free: with clip.flv and "clip (2).flv" taken, clip.mov gets "clip
// (3).flv". An empty output folder means the current directory.
QString VideoQueue::freeOutputFor(int row) const
{
    const QDir folder(m_outputFolder.isEmpty() ? QDir::currentPath() : m_outputFolder);
    const QString base = baseName(m_rows[row].video);
    QString candidate = folder.absoluteFilePath(base + QStringLiteral(".flv"));
    for (int number = 2; isTaken(candidate, row); ++number)
        candidate = folder.absoluteFilePath(QStringLiteral("%1 (%2).flv").arg(base).arg(number));
    return candidate;
}

// value() gives a default Row for a number out of range, so this getter and those below answer for
// a row that is gone instead of reading past the end.
QString VideoQueue::videoPath(int row) const
{
    return m_rows.value(row).video;
}

QString VideoQueue::outputPath(int row) const
{
    return m_rows.value(row).output;
}

bool VideoQueue::isOutputChosen(int row) const
{
    return m_rows.value(row).outputChosen;
}

VideoQueue::State VideoQueue::state(int row) const
{
    return m_rows.value(row).state;
}

double VideoQueue::percentage(int row) const
{
    return m_rows.value(row).percentage;
}

QString VideoQueue::failureReason(int row) const
{
    const Row entry = m_rows.value(row);
    return entry.state == State::Failed ? entry.reason : QString();
}

// Covers the same clashes as isTaken(), but gives each one its own text; an empty text accepts the
// path. The order matters: a video of the list or a work file usually exists on disk too, and its
// own text says more than "already exists".
QString VideoQueue::refusalOfOutput(int row, const QString &path) const
{
    lookUpWorkFiles();
    if (row < 0 || row >= m_rows.size())
        return tr("There is no such video in the list.");
    if (path.isEmpty())
        return tr("Please name an output file.");
    if (QFileInfo(path).isDir())
        return tr("%1 is a folder. Please choose an output file.")
            .arg(QDir::toNativeSeparators(path));
    const Files::FileKey key = Files::fileKeyOf(path);
    for (int other = 0; other < m_rows.size(); ++other) {
        if (Files::isSameFile(m_rows[other].videoKey, key))
            return other == row ? tr("The output file is the video itself. Please "
                                     "choose another output file.")
                                : tr("The output file is the video %1 of the list. "
                                     "Please choose another output file.")
                                      .arg(QDir::toNativeSeparators(m_rows[other].video));
    }
    if (const QString workFile = workFileNamedBy(key); !workFile.isEmpty())
        return tr("The output file is %1, a work file of every run. Please choose "
                  "another output file.")
            .arg(QDir::toNativeSeparators(workFile));
    if (existsOnDisk(path) && !isLeftByItsRun(row, path))
        return tr("%1 already exists. Please choose another output file: the list never "
                  "replaces a file.")
            .arg(QDir::toNativeSeparators(path));
    for (int other = 0; other < m_rows.size(); ++other) {
        if (other != row && !m_rows[other].output.isEmpty() &&
            Files::isSameFile(m_rows[other].outputKey, key))
            return tr("%1 is already the output of %2. Please choose another output "
                      "file.")
                .arg(QDir::toNativeSeparators(path), fileName(m_rows[other].video));
    }
    return {};
}

// An index out of range passes this first check and is refused by refusalOfOutput(), before the
// row is touched.
QString VideoQueue::setOutputPath(int row, const QString &path)
{
    if (row >= 0 && row < m_rows.size() && m_rows[row].state != State::Waiting)
        return tr("Only a waiting video can get another output file.");
    // A relative name lands in the output folder: "a.flv" with the folder /out gives /out/a.flv.
    // An empty path stays empty, as it would otherwise turn into the folder and get the wrong
    // refusal.
    const QString absolute = path.isEmpty() ? path : QDir(m_outputFolder).absoluteFilePath(path);
    const QString refusal = refusalOfOutput(row, absolute);
    if (!refusal.isEmpty())
        return refusal;
    setOutput(row, QDir::cleanPath(absolute));
    // From now on renameTakenOutputs() and setOutputFolder() leave this output alone.
    m_rows[row].outputChosen = true;
    rowChanged(row);
    return {};
}

// Run before each turn, since a file may have appeared at a name that was free when it was given.
// A retried row keeps its name when only its own run's leftover stands there, so the retry writes
// over that.
void VideoQueue::renameTakenOutputs()
{
    lookUpWorkFiles();
    for (int row = 0; row < m_rows.size(); ++row) {
        Row &entry = m_rows[row];
        if (entry.state != State::Waiting || entry.outputChosen || !isTaken(entry.output, row))
            continue;
        setOutput(row, freeOutputFor(row));
        rowChanged(row);
    }
}

// The order of the list is the order of the turns, so moving a waiting row changes when it
// converts. BatchScheduler takes -1 as the end of the batch.
int VideoQueue::nextWaitingRow() const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].state == State::Waiting)
            return row;
    }
    return -1;
}

// Decides which rows the counter and the summary cover. Failed rows not reported yet were refused
// before the batch began, and its summary is to name them. Going on after a pause does not come
// through here, so the rows done before the pause stay counted.
void VideoQueue::beginBatch()
{
    const bool was = m_batchRunning;
    m_batchRunning = true;
    for (Row &entry : m_rows)
        entry.inBatch = entry.state == State::Waiting || entry.state == State::Converting ||
                        (entry.state == State::Failed && !entry.reported);
    if (!was)
        emit batchRunningChanged(true);
}

void VideoQueue::endBatch()
{
    const bool was = m_batchRunning;
    m_batchRunning = false;
    // inBatch stays set, so the counter and the summary can still be read until the next
    // beginBatch(). Rows still waiting have no outcome yet and are not marked as reported.
    for (Row &entry : m_rows) {
        if (entry.inBatch && entry.state != State::Waiting)
            entry.reported = true;
    }
    if (was)
        emit batchRunningChanged(false);
}

double
VideoQueue::batchPercentage(const std::function<std::optional<double>(const QString &)> &duration,
                            std::optional<double> converting) const
{
    // The rows that the counter counts: those that failed on the way in take no turn.
    QList<std::pair<std::optional<double>, double>> shares;
    double known = 0;
    int knownCount = 0;
    for (const Row &entry : m_rows) {
        if (!entry.inBatch || !(entry.ran || entry.state == State::Waiting))
            continue;
        std::optional<double> seconds = duration(entry.video);
        // Written as a negation so that a NaN is dropped along with zero and negative durations.
        if (seconds && !(*seconds > 0))
            seconds.reset();
        if (seconds) {
            known += *seconds;
            ++knownCount;
        }
        const double done = entry.state == State::Done ? 1
                            : entry.state == State::Converting
                                ? converting.value_or(entry.percentage) / 100
                                : 0;
        shares.append({seconds, done});
    }
    // A video of unknown length weighs as much as the mean of the known ones, or 1 when none is
    // known. With 60 s done, an unknown one at 50% and 120 s waiting, the unknown one weighs 90,
    // so the batch stands at (60 + 45) / 270, about 38.9%.
    const double unknown = knownCount > 0 ? known / knownCount : 1;
    double total = 0;
    double converted = 0;
    for (const auto &[seconds, done] : shares) {
        const double weight = seconds.value_or(unknown);
        // Stopped and failed rows add weight but no progress, so a batch of two equally long
        // videos, one of them failed, ends at 50%.
        total += weight;
        converted += weight * std::clamp(done, 0.0, 1.0);
    }
    return total > 0 ? 100 * converted / total : 0;
}

QString VideoQueue::batchCounter() const
{
    // Rows that failed on the way in take no turn.
    int total = 0;
    int started = 0;
    for (const Row &entry : m_rows) {
        if (!entry.inBatch || !(entry.ran || entry.state == State::Waiting))
            continue;
        ++total;
        if (entry.ran)
            ++started;
    }
    // The converting row counts as started: one done, one converting and three waiting give "2/5".
    return QStringLiteral("%1/%2").arg(started).arg(total);
}

QString VideoQueue::batchSummary() const
{
    int total = 0;
    int done = 0;
    int waiting = 0;
    QStringList stopped;
    QStringList failed;
    for (const Row &entry : m_rows) {
        if (!entry.inBatch)
            continue;
        // Unlike batchCounter(), this also counts rows refused when they were added, so the two
        // totals can differ.
        ++total;
        switch (entry.state) {
        case State::Done:
            ++done;
            break;
        case State::Stopped:
            stopped.append(fileName(entry.video));
            break;
        case State::Failed:
            failed.append(QStringLiteral("%1 (%2)").arg(fileName(entry.video), entry.reason));
            break;
        case State::Waiting:
        case State::Converting:
            ++waiting;
            break;
        }
    }
    // One is said apart from the plural texts, so English needs no translation of its own; the
    // plural texts hold %n for the languages that have more than one plural form.
    QStringList sentences{total == 1
                              ? tr("Done: %1 of 1 video converted.").arg(done)
                              : tr("Done: %1 of %n videos converted.", nullptr, total).arg(done)};
    const QString listSeparator = tr(", ");
    if (!stopped.isEmpty())
        sentences.append(tr("Stopped: %1.").arg(stopped.join(listSeparator)));
    if (!failed.isEmpty())
        sentences.append(tr("Failed: %1.").arg(failed.join(listSeparator)));
    if (waiting == 1)
        sentences.append(tr("Waiting: 1 video; Start goes on with it."));
    else if (waiting > 1)
        sentences.append(tr("Waiting: %n videos; Start goes on with them.", nullptr, waiting));
    return sentences.join(u' ');
}

int VideoQueue::convertingRow() const
{
    return m_converting;
}

// Does nothing while another row converts, which keeps the list to one conversion at a time. ran
// is set even if the turn is refused right afterwards, so that row still counts as having had its
// turn.
void VideoQueue::markConverting(int row)
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].state != State::Waiting || m_converting >= 0)
        return;
    m_converting = row;
    m_rows[row].state = State::Converting;
    m_rows[row].percentage = 0;
    m_rows[row].inBatch = true;
    m_rows[row].ran = true;
    rowChanged(row);
}

void VideoQueue::setProgress(double percentage)
{
    if (m_converting < 0)
        return;
    m_rows[m_converting].percentage = percentage;
    rowChanged(m_converting);
}

void VideoQueue::markDone(qint64 outputSize)
{
    // Stored before finishConverting(), which clears m_converting and announces the row with what
    // it holds by then.
    if (m_converting >= 0)
        m_rows[m_converting].outputSize = outputSize;
    finishConverting(State::Done);
}

void VideoQueue::markWaitingAgain()
{
    if (m_converting < 0)
        return;
    // The run never started, so the turn is taken back and batchCounter() no longer counts the row
    // as started.
    m_rows[m_converting].ran = false;
    finishConverting(State::Waiting);
}

void VideoQueue::markStopped()
{
    finishConverting(State::Stopped);
}

void VideoQueue::markFailed(const QString &reason)
{
    if (m_converting >= 0)
        m_rows[m_converting].reason = reason;
    finishConverting(State::Failed);
}

// Called when bash has ended, which can be before the run's last programs are gone. m_finishing
// remembers the row for markRunOver(), because the mark calls below clear m_converting.
void VideoQueue::markFinished(const RunOutcome::Facts &facts)
{
    const RunOutcome outcome(facts);
    // What a stopped run leaves is incomplete; only the row's retry may write over it.
    if (m_converting >= 0) {
        Row &entry = m_rows[m_converting];
        const bool left = facts.outputWrittenThisRun && facts.outputSize >= 0;
        entry.leftOutput = left ? FileStatus::of(facts.outputPath) : FileStatus{};
        // The inode is kept beside the status: a late write changes the status of the same file,
        // while a replaced file has another inode.
        entry.leftOutputInode = left ? Files::fileKeyOf(facts.outputPath).inode : QString();
        m_finishing = m_converting;
    }
    switch (outcome.kind()) {
    case RunOutcome::Kind::Done:
        markDone(facts.outputSize);
        break;
    case RunOutcome::Kind::Stopped:
        markStopped();
        break;
    case RunOutcome::Kind::Failed:
        markFailed(outcome.failureReason());
        break;
    }
}

void VideoQueue::finishConverting(State state)
{
    if (m_converting < 0)
        return;
    const int row = m_converting;
    // Cleared before rowChanged(), so that views asking for the flags again find the row free to
    // be dragged.
    m_converting = -1;
    m_rows[row].state = state;
    rowChanged(row);
}

void VideoQueue::markRunOver()
{
    if (m_finishing < 0)
        return;
    Row &entry = m_rows[m_finishing];
    m_finishing = -1;
    // A program of the stopped run may have written to it until the end; a file put in its
    // place meanwhile is not the run's.
    if (!entry.leftOutput.exists)
        return;
    // If the output grew from 10 to 12 MB after bash ended, its inode is the same and the new
    // status is taken over. With another inode the claim is dropped, and the file counts as
    // existing for a retry.
    if (Files::fileKeyOf(entry.output).inode == entry.leftOutputInode)
        entry.leftOutput = FileStatus::of(entry.output);
    else
        entry.leftOutput = {};
}

bool VideoQueue::canRetry(int row) const
{
    const State state = m_rows.value(row).state;
    // The range is checked as well as the state, because value() returns a default Row for a bad
    // number.
    return row >= 0 && row < m_rows.size() && (state == State::Failed || state == State::Stopped);
}

// Clears what the last turn left in the row except leftOutput, which lets the retry write over its
// own incomplete file. The video is not checked here; refusalAtTurn() does that when the turn
// comes. Returns how many rows wait again.
int VideoQueue::retryVideos(const QList<int> &rows)
{
    lookUpWorkFiles();
    int retried = 0;
    for (int row : rows) {
        if (!canRetry(row))
            continue;
        Row &entry = m_rows[row];
        entry.state = State::Waiting;
        entry.percentage = 0;
        entry.outputSize = -1;
        entry.reason.clear();
        entry.ran = false;
        entry.reported = false;
        entry.inBatch = m_batchRunning;
        // A file that failed on the way in was never given an output.
        if (entry.output.isEmpty())
            setOutput(row, freeOutputFor(row));
        rowChanged(row);
        ++retried;
    }
    return retried;
}

// The converting row is left out and keeps its number, while the others move around it.
QList<int> VideoQueue::movableRows() const
{
    QList<int> rows;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (row != m_converting)
            rows.append(row);
    }
    return rows;
}

// Moves the chosen rows by one place; only the sign of step counts. With rows 0 to 3, 1 and 2
// chosen and a step of -1, the order goes 0 1 2 3, then 1 0 2 3, then 1 2 0 3. A chosen block
// already at the edge stays, as its neighbours are chosen too.
bool VideoQueue::moveVideos(const QList<int> &rows, int step)
{
    QList<int> order = movableRows();
    const auto chosen = [&](int row) { return rows.contains(row); };
    bool moved = false;
    // From the end they move towards, so that a block of chosen rows moves as one.
    if (step < 0) {
        for (qsizetype at = 1; at < order.size(); ++at) {
            if (chosen(order[at]) && !chosen(order[at - 1])) {
                order.swapItemsAt(at, at - 1);
                moved = true;
            }
        }
    } else {
        for (qsizetype at = order.size() - 2; at >= 0; --at) {
            if (chosen(order[at]) && !chosen(order[at + 1])) {
                order.swapItemsAt(at, at + 1);
                moved = true;
            }
        }
    }
    return moved && applyOrder(order);
}

bool VideoQueue::moveVideosTo(const QList<int> &rows, int destination)
{
    // Qt gives -1 for a drop that lies on no row; such a drop goes to the end.
    if (destination < 0 || destination > m_rows.size())
        destination = int(m_rows.size());
    QList<int> rest;
    QList<int> moving;
    for (int row : movableRows())
        (rows.contains(row) ? moving : rest).append(row);
    if (moving.isEmpty())
        return false;
    const auto before =
        std::count_if(rest.cbegin(), rest.cend(), [&](int row) { return row < destination; });
    // Rows 0 and 3 moved to 2 leave 1, 2 and 4, of which one lies before 2, so the new order is 1
    // 0 3 2 4.
    QList<int> order = rest.mid(0, before) + moving + rest.mid(before);
    return applyOrder(order);
}

// movable lists the old row numbers in their new order. The converting row is put back at its own
// number, so m_converting stays right without a change. A sorted order means that nothing moves.
bool VideoQueue::applyOrder(const QList<int> &movable)
{
    QList<int> order = movable;
    if (m_converting >= 0)
        order.insert(m_converting, m_converting);
    if (order.size() != m_rows.size() || std::is_sorted(order.cbegin(), order.cend()))
        return false;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QList<int> placeOf(order.size());
    QVector<Row> rows;
    rows.reserve(m_rows.size());
    for (int place = 0; place < order.size(); ++place) {
        // The inverse of order, from old row to new: the order 1 2 0 gives the places 2 0 1.
        placeOf[order[place]] = place;
        rows.append(m_rows[order[place]]);
    }
    m_rows = rows;
    if (m_finishing >= 0)
        m_finishing = placeOf[m_finishing];
    // Persistent indexes, such as those of a view's selection, are moved with their rows between
    // the two layout signals; otherwise the selection would stay on the row numbers and end up on
    // other videos.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    for (const QModelIndex &index : from)
        to.append(this->index(placeOf[index.row()], index.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
}

QStringList VideoQueue::mimeTypes() const
{
    return {rowsMimeType};
}

// The text holds the process id, this model's address and the sorted row numbers, separated by
// spaces. A view passes one index per cell, so each row is taken once.
QMimeData *VideoQueue::mimeData(const QModelIndexList &indexes) const
{
    QStringList words{QString::number(QCoreApplication::applicationPid()),
                      QString::number(quintptr(this))};
    QList<int> rows;
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    for (int row : rows)
        words.append(QString::number(row));
    auto *data = new QMimeData;
    data->setData(rowsMimeType, words.join(u' ').toLatin1());
    return data;
}

// Row numbers mean something only in the list they came from, so a drag from another process or
// another model gives nothing. One bad or outdated number refuses the whole drag.
std::optional<QList<int>> VideoQueue::draggedRows(const QMimeData *data) const
{
    if (!data || !data->hasFormat(rowsMimeType))
        return std::nullopt;
    const QStringList words = QString::fromLatin1(data->data(rowsMimeType)).split(u' ');
    if (words.size() < 2 || words[0] != QString::number(QCoreApplication::applicationPid()) ||
        words[1] != QString::number(quintptr(this)))
        return std::nullopt;
    QList<int> rows;
    for (const QString &word : words.mid(2)) {
        bool ok = false;
        const int row = word.toInt(&ok);
        if (!ok || row < 0 || row >= m_rows.size())
            return std::nullopt;
        rows.append(row);
    }
    return rows;
}

bool VideoQueue::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                 const QModelIndex &) const
{
    return action == Qt::MoveAction && draggedRows(data).has_value();
}

bool VideoQueue::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                              const QModelIndex &parent)
{
    const std::optional<QList<int>> rows = draggedRows(data);
    if (action != Qt::MoveAction || !rows)
        return false;
    // Dropped onto a row, they go before it.
    moveVideosTo(*rows, parent.isValid() ? parent.row() : row);
    return true;
}

int VideoQueue::removeVideos(QList<int> rows)
{
    // From the last, so that the rows still to go keep their numbers.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    // Duplicates must go: with 3 given twice, the second pass would remove the row that moved up
    // into place 3.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    int removed = 0;
    for (int row : rows) {
        if (row < 0 || row >= m_rows.size() || row == m_converting)
            continue;
        beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        // Adjusted before endRemoveRows(), so that listeners to rowsRemoved find the right row
        // converting.
        if (m_converting > row)
            --m_converting;
        // With its row gone, markRunOver() has nothing left to settle.
        if (m_finishing == row)
            m_finishing = -1;
        else if (m_finishing > row)
            --m_finishing;
        endRemoveRows();
        ++removed;
    }
    return removed;
}

void VideoQueue::clearDoneRows()
{
    QList<int> done;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].state == State::Done)
            done.append(row);
    }
    removeVideos(done);
}

QString VideoQueue::stateText(const Row &row) const
{
    switch (row.state) {
    case State::Waiting:
        return tr("Waiting");
    case State::Converting:
        return tr("Converting %1%").arg(row.percentage, 0, 'f', 1);
    case State::Done:
        // A negative size means that none is known; retryVideos() sets it back to -1.
        return row.outputSize >= 0 ? tr("Done, %1").arg(RunOutcome::formattedSize(row.outputSize))
                                   : tr("Done");
    case State::Stopped:
        return tr("Stopped");
    case State::Failed:
        return tr("Failed: %1").arg(row.reason);
    }
    return {};
}

void VideoQueue::rowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int VideoQueue::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int VideoQueue::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant VideoQueue::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    const QString output = QDir::toNativeSeparators(row.output);
    switch (index.column()) {
    case VideoColumn:
        if (role == Qt::DisplayRole)
            return fileName(row.video);
        if (role == Qt::ToolTipRole)
            return QDir::toNativeSeparators(row.video);
        break;
    case OutputColumn:
        // Only the name where the output lies in the output folder, as most do.
        if (role == Qt::DisplayRole)
            return QFileInfo(row.output).absolutePath() == QDir(m_outputFolder).absolutePath()
                       ? fileName(row.output)
                       : output;
        // Editing starts from the full path even where the cell shows just the name, so that the
        // folder can be seen and changed.
        if (role == Qt::EditRole || role == Qt::ToolTipRole)
            return output;
        break;
    case StateColumn:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return stateText(row);
        break;
    }
    return {};
}

QVariant VideoQueue::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The vertical header is left to Qt, which numbers the rows from 1.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case VideoColumn:
        return tr("Video");
    case OutputColumn:
        return tr("Output");
    case StateColumn:
        return tr("State");
    }
    return {};
}

Qt::ItemFlags VideoQueue::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // The invalid index stands for the table itself, which is the parent of a drop between rows or
    // below the last one.
    if (!index.isValid())
        return flags | Qt::ItemIsDropEnabled;
    // Matches movableRows(): the converting row cannot change its place.
    if (index.row() != m_converting)
        flags |= Qt::ItemIsDragEnabled;
    if (index.isValid() && index.column() == OutputColumn &&
        m_rows.value(index.row()).state == State::Waiting)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool VideoQueue::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != OutputColumn || role != Qt::EditRole)
        return false;
    const QString typed = typedPath(value.toString(), Paths::homeDirectory());
    // setOutputPath() announces the changed row itself, so no dataChanged is emitted here.
    const QString refusal = setOutputPath(index.row(), typed);
    if (refusal.isEmpty())
        return true;
    // setData() can only answer true or false, so the reason for a refusal travels by this signal.
    emit outputRefused(index.row(), refusal);
    return false;
}
