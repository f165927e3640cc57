/*
 * Saves the unfinished rows of a video list as JSON and reads back what an earlier program left.
 * The constructor reads a leftover under the lock but writes no list; keep() turns writing on.
 * From then on the model's signals go through schedule() and a timer to writeNow(), which compares
 * the new bytes with the last ones and hands them to the background writer. The writer is made
 * only once the lock is won, so a non-null m_writer means that this window owns the file.
 * m_keeping gates both schedule() and writeNow().
 */
#include "batch/QueueRecord.h"

#include "job/StartCheck.h"
#include "platform/BackgroundFileWriter.h"
#include "platform/FileLock.h"
#include "platform/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cstdio>

namespace {

// parsed() and serialized() share these keys, so a renamed key makes the lists already on disk
// unreadable or drops a value from them.
const QString rowsKey = QStringLiteral("rows");
const QString videoKey = QStringLiteral("video");
const QString outputKey = QStringLiteral("output");
const QString chosenKey = QStringLiteral("outputChosen");
// Written but not read back: parsed() ignores it, so a row that was converting comes back like one
// that waited.
const QString stateKey = QStringLiteral("state");

QString stateName(VideoQueue::State state)
{
    switch (state) {
    case VideoQueue::State::Waiting:
        return QStringLiteral("waiting");
    case VideoQueue::State::Converting:
        return QStringLiteral("converting");
    case VideoQueue::State::Done:
        return QStringLiteral("done");
    case VideoQueue::State::Stopped:
        return QStringLiteral("stopped");
    case VideoQueue::State::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

// The rows of the file, or nothing when it is not one that this program wrote whole.
std::optional<QList<VideoQueue::KeptRow>> parsed(const QByteArray &bytes, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return std::nullopt;
    }
    if (!document.isObject() || !document.object().value(rowsKey).isArray()) {
        *error = QStringLiteral("no list of rows");
        return std::nullopt;
    }
    QList<VideoQueue::KeptRow> rows;
    for (const QJsonValue &value : document.object().value(rowsKey).toArray()) {
        // toObject() gives an empty object for anything that is not one, so such an entry fails
        // the check below. One bad row refuses the whole list, not just itself.
        const QJsonObject row = value.toObject();
        if (!row.value(videoKey).isString() || row.value(videoKey).toString().isEmpty() ||
            !row.value(outputKey).isString()) {
            *error = QStringLiteral("a row without its video");
            return std::nullopt;
        }
        // A missing "outputChosen" reads as false, so that output counts as an automatic one.
        rows.append({row.value(videoKey).toString(), row.value(outputKey).toString(),
                     row.value(chosenKey).toBool()});
    }
    return rows;
}

} // namespace

QueueRecord::QueueRecord(VideoQueue *queue, const QString &folder, QObject *parent)
    : QObject(parent), m_queue(queue), m_path(folder + QStringLiteral("/list.json"))
{
    // The zero interval fires once control is back in the event loop, so several changes made in
    // one go cost one write: removing five rows emits rowsRemoved five times and writes once.
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &QueueRecord::writeNow);
    // Any change of a row: added, removed, moved, its state or its output. The progress of the
    // converting row changes nothing that is kept, so it writes nothing.
    connect(queue, &QAbstractItemModel::rowsInserted, this, &QueueRecord::schedule);
    connect(queue, &QAbstractItemModel::rowsRemoved, this, &QueueRecord::schedule);
    connect(queue, &QAbstractItemModel::rowsMoved, this, &QueueRecord::schedule);
    connect(queue, &QAbstractItemModel::dataChanged, this, &QueueRecord::schedule);
    connect(queue, &QAbstractItemModel::layoutChanged, this, &QueueRecord::schedule);
    connect(queue, &QAbstractItemModel::modelReset, this, &QueueRecord::schedule);

    // Nothing is made on disk until there is a list to keep.
    if (Files::entryKindOf(m_path) != Files::Kind::Missing && takeLock())
        readLeftover();
}

// m_lockTried is set whatever the result, so that keep() can tell "no file was there, so no lock
// was tried" from "the lock was tried and not won". When another window holds the lock, m_problem
// stays empty and nothing is reported.
bool QueueRecord::takeLock()
{
    FileLock::Status status = FileLock::Status::Unavailable;
    QString error;
    const QString lockPath = QFileInfo(m_path).path() + QStringLiteral("/list.lock");
    m_lock = FileLock::tryLock(lockPath, &status, &error);
    m_lockTried = true;
    switch (status) {
    case FileLock::Status::Acquired:
        m_writer = std::make_unique<BackgroundFileWriter>(
            m_path, [this](const QString &reason) { told(reason); });
        return true;
    case FileLock::Status::HeldElsewhere:
        // Another window keeps its own list there; this one keeps none.
        break;
    case FileLock::Status::NotAFile:
        m_problem = tr("Reelpress keeps its list of videos in %1, but %2 is %3, not a regular "
                       "file. Reelpress leaves it as it is and does not keep the list this time; "
                       "please move it away.")
                        .arg(QDir::toNativeSeparators(m_path), QDir::toNativeSeparators(lockPath),
                             kindName(Files::entryKindOf(lockPath)));
        break;
    case FileLock::Status::Unavailable:
        m_problem = tr("Reelpress could not lock its list of videos in %1 (%2), so it does not "
                       "keep the list this time.")
                        .arg(QDir::toNativeSeparators(m_path), error);
        break;
    }
    return false;
}

// Defined here, where FileLock and BackgroundFileWriter are complete types, as their unique_ptr
// members need. Members go in reverse order of declaration, so the writer is destroyed before the
// lock that guards its file.
QueueRecord::~QueueRecord() = default;

// Called with the lock held and the writer made. A file that has vanished meanwhile leaves both in
// place; one that cannot be read as a regular file gives both up; one that does not parse is moved
// aside, and both stay if that works.
void QueueRecord::readLeftover()
{
    QByteArray bytes;
    QString error;
    const Files::Kind there = Files::readOwnFile(m_path, &bytes, &error);
    if (there == Files::Kind::Missing)
        return;
    if (there != Files::Kind::File) {
        // Not ours to replace, nor to read without knowing what it is.
        m_problem = there == Files::Kind::Other
                        ? tr("The list of videos that Reelpress kept in %1 could not be read "
                             "(%2). Reelpress leaves it as it is and does not keep the list "
                             "this time.")
                              .arg(QDir::toNativeSeparators(m_path), error)
                        : tr("Reelpress keeps its list of videos in %1, but that is %2, not a "
                             "regular file. Reelpress leaves it as it is and does not keep the "
                             "list this time; please move it away.")
                              .arg(QDir::toNativeSeparators(m_path), kindName(there));
        // Without a writer, and with m_lockTried set, keep() leaves m_keeping false, so what
        // stands at the name is not overwritten later. The writer goes before the lock.
        m_writer.reset();
        m_lock.reset();
        return;
    }
    if (const auto rows = parsed(bytes, &error)) {
        m_leftover = *rows;
        return;
    }
    // Damaged or cut short: kept aside for whoever wants to look, and a new list begins.
    const QString aside = m_path + QStringLiteral(".damaged");
    // The rename frees m_path, so a new list can be written there without touching the damaged
    // one.
    const bool kept = std::rename(QFile::encodeName(m_path).constData(),
                                  QFile::encodeName(aside).constData()) == 0;
    m_problem =
        kept ? tr("The list of videos that Reelpress kept in %1 could not be read (%2), "
                  "so the videos of an earlier session cannot be brought back. The file "
                  "is kept as %3.")
                   .arg(QDir::toNativeSeparators(m_path), error, QDir::toNativeSeparators(aside))
             : tr("The list of videos that Reelpress kept in %1 could not be read (%2). "
                  "Reelpress leaves it as it is and does not keep the list this time.")
                   .arg(QDir::toNativeSeparators(m_path), error);
    if (!kept) {
        m_writer.reset();
        m_lock.reset();
    }
}

// leftover() returns a reference to the list cleared here, so the caller has to take its rows
// before this call. Keeping starts with a writer, or with no lock tried yet; a lock that was tried
// and lost keeps it off. The write is made at once: nothing has been handed over yet, so even an
// empty list goes through and removes the old file.
void QueueRecord::keep()
{
    m_leftover.clear();
    // A file that is not ours stays untouched, and so does the list of a window still open.
    m_keeping = m_writer != nullptr || !m_lockTried;
    writeNow();
}

void QueueRecord::discard()
{
    // Stopped before the early return, so that a changed list that has no file yet does not make
    // one after the user quit.
    m_pending.stop();
    // A leftover not answered yet stays for the next start.
    if (!m_writer || !m_keeping)
        return;
    // Off before the removal, so that a later change of a row cannot bring the file back.
    m_keeping = false;
    m_writer->remove();
    m_writer->finish();
}

void QueueRecord::finish()
{
    // A timer still pending would need the event loop once more, so its write is made here
    // instead.
    if (m_pending.isActive()) {
        m_pending.stop();
        writeNow();
    }
    if (m_writer)
        m_writer->finish();
}

void QueueRecord::schedule()
{
    if (m_keeping && !m_pending.isActive())
        m_pending.start();
}

void QueueRecord::writeNow()
{
    if (!m_keeping)
        return;
    const QByteArray bytes = serialized();
    // Nothing left to bring back: no file at all.
    const std::optional<QByteArray> wanted =
        bytes.isEmpty() ? std::nullopt : std::optional<QByteArray>(bytes);
    // The outer optional is empty until something has been handed over; the inner one is empty for
    // a removal. When progress goes from 41% to 42%, the row still emits dataChanged, but the
    // bytes are equal and the call ends here.
    if (m_handedOver && *m_handedOver == wanted)
        return;
    if (!m_writer) {
        if (!wanted)
            return;
        if (!takeLock()) {
            // Switched off, so that the lock is not tried again at each change of a row.
            m_keeping = false;
            // Said in the log: the window is open already.
            if (!m_problem.isEmpty())
                emit failed(m_problem);
            return;
        }
    }
    m_handedOver = wanted;
    if (wanted)
        m_writer->write(*wanted);
    else
        m_writer->remove();
}

// Empty bytes mean that there is nothing to keep, which writeNow() turns into a removal. Stopped
// and failed rows are kept as well as waiting ones.
QByteArray QueueRecord::serialized() const
{
    QJsonArray rows;
    for (int row = 0; row < m_queue->rowCount(); ++row) {
        const VideoQueue::State state = m_queue->state(row);
        if (state == VideoQueue::State::Done)
            continue;
        rows.append(QJsonObject{{videoKey, m_queue->videoPath(row)},
                                {outputKey, m_queue->outputPath(row)},
                                {chosenKey, m_queue->isOutputChosen(row)},
                                {stateKey, stateName(state)}});
    }
    if (rows.isEmpty())
        return {};
    return QJsonDocument(QJsonObject{{rowsKey, rows}}).toJson(QJsonDocument::Indented);
}

// Only the last reason is remembered, so the reasons A, A, B, A are reported three times.
void QueueRecord::told(const QString &reason)
{
    // Once for each reason, not at every change of a row.
    if (reason == m_lastFailure)
        return;
    m_lastFailure = reason;
    emit failed(tr("The list of videos could not be kept in %1: %2. Should Reelpress end "
                   "without being quit, it cannot bring the list back.")
                    .arg(QDir::toNativeSeparators(m_path), reason));
}
