#pragma once

#include "batch/VideoQueue.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class BackgroundFileWriter;
class FileLock;

// The list kept on disk, so that a crash or a logout does not lose it: the rows not done, each
// with its video, its output and whether the user named that output. It is written anew at each
// change of a row, beside the event loop, and goes when the user quits. One window at a time
// keeps it: a lock beside it, which the system drops when its holder dies, tells a file left by
// a program that is gone from the list of a window that is still open.
class QueueRecord : public QObject
{
    Q_OBJECT
public:
    // folder: where the file and its lock live; made when missing.
    QueueRecord(VideoQueue *queue, const QString &folder, QObject *parent = nullptr);
    ~QueueRecord() override;

    QString path() const { return m_path; }

    // The rows that an earlier program left and did not convert.
    const QList<VideoQueue::KeptRow> &leftover() const { return m_leftover; }
    // Why what stands at the file's name was not read, for an alert; nothing when all is well.
    QString problem() const { return m_problem; }

    // From now on the list is kept, starting with the rows it holds now; the leftover is
    // forgotten, and its file goes if the list has nothing to keep.
    void keep();
    // The user quit: the file goes, and nothing more is written.
    void discard();
    // The program ends without the user's word: returns once the latest list is on the disk.
    void finish();

signals:
    // The list could not be written: a line for the log.
    void failed(const QString &line);

private:
    // The lock, and with it the writer; false, with the problem said, when it is not ours.
    bool takeLock();
    void readLeftover();
    void schedule();
    void writeNow();
    QByteArray serialized() const;
    void told(const QString &reason);

    VideoQueue *m_queue;
    QString m_path;
    std::unique_ptr<FileLock> m_lock;
    std::unique_ptr<BackgroundFileWriter> m_writer;
    QList<VideoQueue::KeptRow> m_leftover;
    QString m_problem;
    bool m_keeping = false;
    bool m_lockTried = false;
    // What was last handed to the writer; nothing for a removal.
    std::optional<std::optional<QByteArray>> m_handedOver;
    QString m_lastFailure;
    QTimer m_pending;
};
