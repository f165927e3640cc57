#pragma once

#include "batch/VideoQueue.h"

#include <QMainWindow>
#include <QStringList>
#include <memory>

class AppDelegate;
class BatchScheduler;

namespace Ui {
class MainWindow;
}

// The main window's layout; connectTo() hands its controls and buttons to the controller. Videos
// come in by the video panel, by a drop anywhere on the window, or from outside (openVideos): one
// fills the video field, more go into the list, which shows once it holds more than one video.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void connectTo(AppDelegate &delegate);

    VideoQueue *videoQueue() const { return m_queue; }
    // No output of the list may be a file that the controller's runs write or remove. Its
    // locations are known once it has launched.
    void useWorkFilesOf(const AppDelegate &delegate);
    bool isQueueShown() const;

public slots:
    // As if chosen in the video panel.
    void openVideos(const QStringList &paths);
    // From another program: the window comes to the front as well, and a single video goes
    // into the list when the field already holds one.
    void openVideosFromElsewhere(const QStringList &paths);
    // Lets the user choose one video or several.
    void chooseVideos();
    void removeSelectedVideos();
    void clearDoneVideos();
    // The selected Failed and Stopped rows wait again, with their outputs.
    void retrySelectedVideos();
    // Videos an earlier program left unconverted come back, waiting, with their outputs; one
    // alone in an empty window goes into the fields.
    void restoreVideos(const QList<VideoQueue::KeptRow> &rows);

signals:
    // The list appeared (more than one video) or went (one or none left).
    void queueShownChanged(bool shown);
    // The user asked to open the converted files, or to see them in their folder.
    void openOutputsRequested(const QStringList &paths);
    void showOutputsInFolderRequested(const QStringList &paths);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void showQueueIfNeeded();
    // The list's height with room for that many rows.
    int listHeight(int rows) const;
    // With one video left in the list and nothing running, the window is again as it is for one
    // video: a waiting video goes back into the fields, with its output.
    void returnTheLastVideoToTheFields();
    void addToList(const QStringList &paths);
    // Before the list's first rows: the video converting on its own, then the fields' video.
    void moveFieldsIntoList();
    // Adds the next slice of the videos that arrived: a thousand at once would hold the window
    // for longer than a person waits.
    void addArrivingVideos();
    static constexpr int videosPerSlice = 100;
    void followOutputFolder(const QString &text);
    QList<int> selectedRows() const;
    // The outputs of the selected rows that are Done.
    QStringList selectedOutputs() const;
    // The list's actions are offered for the rows they would act on.
    void updateQueueActions();

    // A video of the fields is converting on its own now.
    bool isSingleRunOn() const;

    std::unique_ptr<Ui::MainWindow> ui;
    VideoQueue *m_queue = nullptr;
    BatchScheduler *m_scheduler = nullptr;
    QStringList m_arriving;
    // What the window grew by when the list appeared.
    int m_heightGivenToList = 0;
};
