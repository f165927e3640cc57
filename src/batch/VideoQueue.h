#pragma once

#include "job/RunOutcome.h"
#include "platform/FileStatus.h"
#include "platform/Files.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>

class QMimeData;

// The videos of a batch, one row each: the video, its output file and how far it got. Outputs are
// named here, so that no run of the batch can write over a file that exists, another row's
// output, a video or a work file. At most one row converts at a time; the mark… calls without a
// row act on it.
class VideoQueue : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { VideoColumn, OutputColumn, StateColumn, ColumnCount };
    enum class State { Waiting, Converting, Done, Stopped, Failed };

    // workFiles: the files every run writes or removes (the work files and the job script).
    explicit VideoQueue(const QStringList &workFiles = {}, const QString &outputFolder = {},
                        QObject *parent = nullptr);

    void setWorkFiles(const QStringList &workFiles);
    QString outputFolder() const { return m_outputFolder; }
    // Names anew the outputs of the waiting rows that the user did not name.
    void setOutputFolder(const QString &folder);

    // One row per path, in order; a path that is no readable video becomes a Failed row. A video
    // already waiting or converting is not added twice. Returns how many rows were added.
    int addVideos(const QStringList &paths);
    // A row as it was kept on disk by an earlier session, to be brought back.
    struct KeptRow
    {
        QString video;
        QString output;
        bool outputChosen = false;
    };
    // The rows come back, waiting, with their outputs. A video that is gone is a Failed row, as
    // when it is added; an output that cannot be used now is named anew when the list named it,
    // and makes the row Failed, with the reason, when the user did. Returns how many rows came.
    int restoreVideos(const QList<KeptRow> &rows);

    // A video that is converting already, outside the list, becomes a row in the Converting
    // state with the output it is being written to; returns the row.
    int addConvertingVideo(const QString &video, const QString &output);

    QString videoPath(int row) const;
    QString outputPath(int row) const;
    // Whether the user named the row's output, rather than the list.
    bool isOutputChosen(int row) const;
    State state(int row) const;
    double percentage(int row) const;
    // The reason of a Failed row.
    QString failureReason(int row) const;
    // Why the row cannot be converted now, when its turn has come: its video may have gone since
    // it was added, or a file may have appeared at the output the user named.
    QString refusalAtTurn(int row) const;

    // Why this file cannot be the row's output, or nothing when it can. A file that exists is
    // refused too: a batch runs unattended, so there is no one to ask whether to replace it.
    QString refusalOfOutput(int row, const QString &path) const;
    // The refusal, or nothing once the row's output is the file.
    QString setOutputPath(int row, const QString &path);
    // Names anew each automatic output of a waiting row whose file has appeared since it was
    // named. Call it before a row starts.
    void renameTakenOutputs();

    // The first waiting row, or -1.
    int nextWaitingRow() const;
    // The rows waiting now and the files that failed on the way in make up the batch that the
    // summary and the counter speak of, with the rows added before it ends.
    void beginBatch();
    void endBatch();
    bool batchIsRunning() const { return m_batchRunning; }
    // The window shows the list for more than one video, and for one while its batch goes on or
    // is paused, or once it has run: that video and its outcome must not vanish from sight.
    bool isShownAsList() const
    {
        return m_rows.size() > 1 ||
               (m_rows.size() == 1 && (m_batchRunning || m_rows.first().state != State::Waiting));
    }
    // How much of the batch is converted, in percent, each video weighted by its duration: a
    // row done counts whole, the converting row by its percentage, the others not at all. A
    // duration that is not known counts as the mean of those known. converting, when given,
    // stands for the converting row's percentage.
    double batchPercentage(const std::function<std::optional<double>(const QString &)> &duration,
                           std::optional<double> converting = std::nullopt) const;
    // "2/5": the converting row's place in the batch.
    QString batchCounter() const;
    // "Done: 4 of 5 videos converted. Failed: holiday.mov (no sound could be taken from the
    // video)."
    QString batchSummary() const;

    int convertingRow() const;
    void markConverting(int row);
    void setProgress(double percentage);
    void markDone(qint64 outputSize);
    void markStopped();
    void markFailed(const QString &reason);
    // The converting row did not run after all (another program held the work files): it waits
    // again.
    void markWaitingAgain();
    // The converting row takes the outcome that the finish alert of a single run would show.
    void markFinished(const RunOutcome::Facts &facts);
    // The last programs of the run that markFinished told of are gone: what it left at its
    // output is final now.
    void markRunOver();

    // A Failed or Stopped row waits again, with the same output; the file its own run left
    // there may be replaced by its next run, and no other. Returns how many rows wait again.
    int retryVideos(const QList<int> &rows);
    bool canRetry(int row) const;

    // The rows move one place up (-1) or down (+1), or all to the place before the row
    // `destination` (the end for -1), in their order. The converting row stays where it is, and
    // the others pass it. Returns whether the order changed; it is the order of conversion.
    bool moveVideos(const QList<int> &rows, int step);
    bool moveVideosTo(const QList<int> &rows, int destination);

    // Removes the rows that are not converting; returns how many went.
    int removeVideos(QList<int> rows);
    void clearDoneRows();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Rows are dragged within the list only; what a drag carries names this list.
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

signals:
    // An output the user typed into the list was not taken.
    void outputRefused(int row, const QString &reason);
    void batchRunningChanged(bool running);

private:
    struct Row
    {
        QString video;
        QString output;
        // What the paths name, taken when they are set.
        Files::FileKey videoKey;
        Files::FileKey outputKey;
        bool outputChosen = false;
        State state = State::Waiting;
        double percentage = 0;
        qint64 outputSize = -1;
        QString reason;
        bool inBatch = false;
        // It was converting at some point, as a failure on the way in never is.
        bool ran = false;
        bool reported = false;
        // The output file that the row's last run wrote and left, as that run left it.
        FileStatus leftOutput;
        QString leftOutputInode;
    };

    QString refusalOfVideo(const QString &path) const;
    // A row for a video the list is to take, or none when the list (or the rows being added)
    // already waits for or converts that file.
    std::optional<Row> newRowFor(const QString &video, const QVector<Row> &adding) const;
    // Appends the rows as one insertion; settle(row, index in entries) gives each its output.
    int appendRows(const QVector<Row> &entries,
                   const std::function<void(int row, qsizetype index)> &settle);
    QString workFileNamedBy(const Files::FileKey &key) const;
    // The work files are looked up once for each change of the list, not once for each path.
    void lookUpWorkFiles() const;
    bool isTaken(const QString &path, int exceptRow) const;
    // A file at the path that the row's own last run left, and so the row's to replace.
    bool isLeftByItsRun(int row, const QString &path) const;
    void setOutput(int row, const QString &path);
    QString freeOutputFor(int row) const;
    QString stateText(const Row &row) const;
    void rowChanged(int row);
    void finishConverting(State state);
    // The rows that may move, in the new order; the converting row keeps its place among them.
    bool applyOrder(const QList<int> &movable);
    QList<int> movableRows() const;
    // The rows a drag of this list carries, or nothing for one from elsewhere.
    std::optional<QList<int>> draggedRows(const QMimeData *data) const;

    QVector<Row> m_rows;
    QStringList m_workFiles;
    mutable QList<Files::FileKey> m_workFileKeys;
    QString m_outputFolder;
    int m_converting = -1;
    // The row whose run has been told of but whose last programs may still write.
    int m_finishing = -1;
    bool m_batchRunning = false;
};
