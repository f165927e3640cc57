#include "window/MainWindow.h"

#include "batch/BatchScheduler.h"
#include "batch/VideoQueue.h"
#include "job/EncodingRun.h"
#include "job/JobScript.h"
#include "platform/Alert.h"
#include "platform/FilePanels.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ScreenArea.h"
#include "platform/TypedPath.h"
#include "ui_MainWindow.h"
#include "window/AppDelegate.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace {

// The local files the drag carries, first one first. Folders are not files to encode, just as
// the video picker does not offer them.
QStringList localFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        if (!path.isEmpty() && !QFileInfo(path).isDir())
            paths.append(path);
    }
    return paths;
}

// However far the splitter is dragged or the window shrunk, the log shows enough lines to follow
// a run and the list a few rows; a list that appears asks for room for a few more.
constexpr int logLinesAtLeast = 6;
constexpr int listRowsAtLeast = 2;
constexpr int listRowsWanted = 5;

// Refusing the drag is what makes the cursor show that this drop would do nothing.
void acceptOnlyLocalFiles(QDragMoveEvent *event)
{
    if (localFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>()),
      m_queue(new VideoQueue({}, Paths::existingUserFolderOrHome(Paths::UserFolder::Movies), this))
{
    ui->setupUi(this);
    // The text fields would take a dropped file as text; the window takes it as the video.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAcceptDrops(false);
    setAcceptDrops(true);

    ui->QueueView->setModel(m_queue);
    ui->QueueView->verticalHeader()->hide();
    const QFontMetrics logFont(ui->LogTextView->font());
    ui->LogTextView->setMinimumHeight(
        logFont.lineSpacing() * logLinesAtLeast +
        2 * (ui->LogTextView->frameWidth() + int(ui->LogTextView->document()->documentMargin())));
    ui->QueueView->setMinimumHeight(listHeight(listRowsAtLeast));
    // The log takes what the window gains or loses; the list keeps the height it was given.
    ui->queueSplitter->setStretchFactor(0, 0);
    ui->queueSplitter->setStretchFactor(1, 1);
    // On a screen too small for the whole layout (a small screen, a high scale) the window still
    // fits, and its contents scroll.
    auto *scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidget(takeCentralWidget());
    setCentralWidget(scroller);
    // A third each: sizing to the contents would measure only the rows in view, and a long
    // reason is in the tooltip.
    ui->QueueView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Delete removes rows only while the list has the focus, not text in a field.
    ui->QueueView->addAction(ui->removeVideosAction);
    connect(ui->removeVideosAction, &QAction::triggered, this, &MainWindow::removeSelectedVideos);
    connect(ui->clearDoneAction, &QAction::triggered, this, &MainWindow::clearDoneVideos);
    ui->QueueView->addAction(ui->retryVideosAction);
    ui->QueueView->addAction(ui->moveUpAction);
    ui->QueueView->addAction(ui->moveDownAction);
    ui->QueueView->addAction(ui->clearDoneAction);
    // A converted row's file comes first in its menu, as in a file manager.
    ui->QueueView->insertActions(ui->removeVideosAction,
                                 {ui->openOutputAction, ui->showInFolderAction});
    connect(ui->openOutputAction, &QAction::triggered, this,
            [this] { emit openOutputsRequested(selectedOutputs()); });
    connect(ui->showInFolderAction, &QAction::triggered, this,
            [this] { emit showOutputsInFolderRequested(selectedOutputs()); });
    // A double-click on a waiting row's output names it; on a converted row it opens the file.
    connect(ui->QueueView, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) {
                if (m_queue->state(index.row()) == VideoQueue::State::Done)
                    emit openOutputsRequested({m_queue->outputPath(index.row())});
            });
    connect(ui->moveUpAction, &QAction::triggered, this,
            [this] { m_queue->moveVideos(selectedRows(), -1); });
    connect(ui->moveDownAction, &QAction::triggered, this,
            [this] { m_queue->moveVideos(selectedRows(), 1); });
    // Rows are dragged within the list; files dropped on it still go to the window.
    ui->QueueView->setDragDropMode(QAbstractItemView::DragDrop);
    ui->QueueView->setDefaultDropAction(Qt::MoveAction);
    ui->QueueView->setDragDropOverwriteMode(false);
    ui->QueueView->setDropIndicatorShown(true);
    ui->QueueView->viewport()->setAcceptDrops(true);
    ui->QueueView->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(ui->retryVideosAction, &QAction::triggered, this, &MainWindow::retrySelectedVideos);
    connect(ui->RemoveBtn, &QPushButton::clicked, ui->removeVideosAction, &QAction::trigger);
    connect(ui->RetryBtn, &QPushButton::clicked, ui->retryVideosAction, &QAction::trigger);
    connect(ui->retryVideosAction, &QAction::enabledChanged, ui->RetryBtn, &QWidget::setEnabled);
    connect(ui->QueueView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::updateQueueActions);
    connect(m_queue, &VideoQueue::dataChanged, this, &MainWindow::updateQueueActions);
    connect(m_queue, &VideoQueue::rowsRemoved, this, &MainWindow::updateQueueActions);
    updateQueueActions();
    connect(ui->ClearDoneBtn, &QPushButton::clicked, ui->clearDoneAction, &QAction::trigger);
    for (const auto signal : {&VideoQueue::rowsInserted, &VideoQueue::rowsRemoved})
        connect(m_queue, signal, this, &MainWindow::showQueueIfNeeded);
    connect(m_queue, &VideoQueue::modelReset, this, &MainWindow::showQueueIfNeeded);
    // A video that joins the list is seen to join it, once the list has laid out its rows.
    connect(
        m_queue, &VideoQueue::rowsInserted, this,
        [this](const QModelIndex &, int, int last) {
            ui->QueueView->scrollTo(m_queue->index(std::min(last, m_queue->rowCount() - 1), 0));
        },
        Qt::QueuedConnection);
    connect(m_queue, &VideoQueue::batchRunningChanged, this, &MainWindow::showQueueIfNeeded);
    // Queued, so that the removal that left one row has ended before that row goes too.
    connect(m_queue, &VideoQueue::rowsRemoved, this, &MainWindow::returnTheLastVideoToTheFields,
            Qt::QueuedConnection);
    connect(ui->OutputTxt, &QLineEdit::textChanged, this, &MainWindow::followOutputFolder);
    connect(this, &MainWindow::queueShownChanged, this,
            [this] { followOutputFolder(ui->OutputTxt->text()); });
    // Queued: the alert must not open while the list's editor is still committing.
    connect(
        m_queue, &VideoQueue::outputRefused, this,
        [this](int, const QString &reason) {
            Alert alert;
            alert.setMessageText(tr("Error"));
            alert.setInformativeText(reason);
            alert.addButtonWithTitle(tr("OK"));
            alert.runModal(this);
        },
        Qt::QueuedConnection);
}

MainWindow::~MainWindow() = default;

void MainWindow::useWorkFilesOf(const AppDelegate &delegate)
{
    m_queue->setWorkFiles(delegate.locations().jobFiles());
}

bool MainWindow::isQueueShown() const
{
    return !ui->queueBox->isHidden();
}

void MainWindow::showQueueIfNeeded()
{
    const bool show = m_queue->isShownAsList();
    if (show == isQueueShown())
        return;
    ui->queueBox->setVisible(show);
    ui->StopAfterBtn->setVisible(show);
    // The list comes with room of its own, as far as the screen has it, rather than take the
    // log's; it gives that room back when it goes.
    if (show) {
        const int listBox = ui->queueBox->sizeHint().height() - ui->QueueView->sizeHint().height() +
                            listHeight(listRowsWanted);
        const int before = height();
        ScreenArea::growWithin(*this, listBox + ui->queueSplitter->handleWidth());
        m_heightGivenToList = height() - before;
        ui->queueSplitter->setSizes({listBox, ui->jobPane->height()});
    } else if (m_heightGivenToList > 0) {
        resize(width(), std::max(minimumHeight(), height() - m_heightGivenToList));
        m_heightGivenToList = 0;
    }
    emit queueShownChanged(show);
}

int MainWindow::listHeight(int rows) const
{
    const QTableView *list = ui->QueueView;
    return list->horizontalHeader()->sizeHint().height() +
           list->verticalHeader()->defaultSectionSize() * rows + 2 * list->frameWidth();
}

void MainWindow::followOutputFolder(const QString &text)
{
    const QString path = typedPath(text, Paths::homeDirectory());
    if (isQueueShown() && !path.isEmpty() && QFileInfo(path).isDir())
        m_queue->setOutputFolder(QFileInfo(path).absoluteFilePath());
}

void MainWindow::returnTheLastVideoToTheFields()
{
    if (m_queue->rowCount() != 1 || m_queue->convertingRow() >= 0 || m_queue->batchIsRunning())
        return;
    if (m_queue->state(0) == VideoQueue::State::Waiting) {
        ui->VideoTxt->setText(m_queue->videoPath(0));
        ui->OutputTxt->setText(m_queue->outputPath(0));
    }
    m_queue->removeVideos({0});
}

bool MainWindow::isSingleRunOn() const
{
    return m_scheduler && m_scheduler->currentRun() && m_scheduler->currentRow() < 0;
}

void MainWindow::openVideos(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // During a run of the fields' video, a video that comes in joins the list behind it.
    if (paths.size() == 1 && m_queue->rowCount() == 0 && !isSingleRunOn()) {
        ui->VideoTxt->setText(paths.first());
        return;
    }
    addToList(paths);
}

void MainWindow::addToList(const QStringList &paths)
{
    moveFieldsIntoList();
    const bool adding = !m_arriving.isEmpty();
    m_arriving.append(paths);
    if (!adding)
        addArrivingVideos();
}

void MainWindow::restoreVideos(const QList<VideoQueue::KeptRow> &rows)
{
    if (rows.isEmpty())
        return;
    if (rows.size() == 1 && m_queue->rowCount() == 0 && !isSingleRunOn() &&
        ui->VideoTxt->text().isEmpty()) {
        ui->VideoTxt->setText(rows.first().video);
        ui->OutputTxt->setText(rows.first().output);
        return;
    }
    moveFieldsIntoList();
    m_queue->restoreVideos(rows);
}

void MainWindow::moveFieldsIntoList()
{
    // The video converting on its own leads the list, in its state; then the video in the
    // field, with the output named for it, so that nothing the user chose is dropped or run twice.
    if (m_queue->rowCount() == 0) {
        const bool runOn = isSingleRunOn();
        if (runOn)
            m_scheduler->moveSingleRunIntoList();
        const QString home = Paths::homeDirectory();
        const QString field = typedPath(ui->VideoTxt->text(), home);
        const bool isTheRunningVideo =
            runOn && Files::isSameFile(field, m_scheduler->currentRun()->videoPath());
        if (!field.isEmpty() && !isTheRunningVideo) {
            const int row = m_queue->rowCount();
            if (m_queue->addVideos({field}) == 1 && !ui->OutputTxt->text().isEmpty())
                m_queue->setOutputPath(row, typedPath(ui->OutputTxt->text(), home));
        }
        ui->VideoTxt->clear();
    }
}

void MainWindow::addArrivingVideos()
{
    const QStringList slice = m_arriving.mid(0, videosPerSlice);
    m_arriving.remove(0, slice.size());
    m_queue->addVideos(slice);
    if (!m_arriving.isEmpty())
        QTimer::singleShot(0, this, &MainWindow::addArrivingVideos);
}

void MainWindow::openVideosFromElsewhere(const QStringList &paths)
{
    // A video from another program must not take the place of the one the user chose.
    if (paths.size() == 1 && m_queue->rowCount() == 0 && !ui->VideoTxt->text().isEmpty())
        addToList(paths);
    else
        openVideos(paths);
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void MainWindow::chooseVideos()
{
    OpenPanel panel;
    panel.setCanChooseDirectories(false);
    panel.setCanCreateDirectories(false);
    panel.setCanChooseFiles(true);
    panel.setAllowsMultipleSelection(true);
    panel.setIdentifier(QStringLiteral("video"));
    panel.beginWithCompletionHandler(
        this, [window = QPointer<MainWindow>(this)](PanelResult result, const QStringList &paths) {
            if (result == PanelResult::OK && window)
                window->openVideos(paths);
        });
}

QList<int> MainWindow::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : ui->QueueView->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList MainWindow::selectedOutputs() const
{
    QStringList outputs;
    for (const int row : selectedRows()) {
        if (m_queue->state(row) == VideoQueue::State::Done)
            outputs.append(m_queue->outputPath(row));
    }
    return outputs;
}

void MainWindow::updateQueueActions()
{
    const bool anyDone = !selectedOutputs().isEmpty();
    ui->openOutputAction->setEnabled(anyDone);
    ui->showInFolderAction->setEnabled(anyDone);
    const QList<int> rows = selectedRows();
    ui->retryVideosAction->setEnabled(std::any_of(
        rows.cbegin(), rows.cend(), [this](int row) { return m_queue->canRetry(row); }));
}

void MainWindow::removeSelectedVideos()
{
    m_queue->removeVideos(selectedRows());
}

void MainWindow::retrySelectedVideos()
{
    if (m_queue->retryVideos(selectedRows()) == 0)
        return;
    // A lone row that waits again outside a batch belongs in the fields, as after a removal.
    showQueueIfNeeded();
    returnTheLastVideoToTheFields();
}

void MainWindow::clearDoneVideos()
{
    m_queue->clearDoneRows();
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    acceptOnlyLocalFiles(event);
}

void MainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    acceptOnlyLocalFiles(event);
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    openVideos(paths);
    event->acceptProposedAction();
}

void MainWindow::connectTo(AppDelegate &delegate)
{
    delegate.StartBtn = ui->StartBtn;
    delegate.StopBtn = ui->StopBtn;
    delegate.StopAfterBtn = ui->StopAfterBtn;
    delegate.SaveLogBtn = ui->SaveLogBtn;
    delegate.VideoBtn = ui->VideoBtn;
    delegate.AudioBtn = ui->AudioBtn;
    delegate.OutputBtn = ui->OutputBtn;
    delegate.InputResolutionCheckBox = ui->InputResolutionCheckBox;
    delegate.VideoTxt = ui->VideoTxt;
    delegate.AudioTxt = ui->AudioTxt;
    delegate.OutputTxt = ui->OutputTxt;
    delegate.AudioBitrateTxt = ui->AudioBitrateTxt;
    delegate.CrfTxt = ui->CrfTxt;
    delegate.WidthTxt = ui->WidthTxt;
    delegate.HeightTxt = ui->HeightTxt;
    delegate.LogTxt = ui->LogTxt;
    delegate.LogTextView = ui->LogTextView;
    delegate.progress = ui->progress;
    delegate.setWindow(this);
    delegate.setVideoQueue(m_queue);
    m_scheduler = delegate.scheduler();
    connect(&delegate, &AppDelegate::videosRestored, this, &MainWindow::restoreVideos);

    connect(ui->VideoBtn, &QPushButton::clicked, this, &MainWindow::chooseVideos);
    connect(ui->AudioBtn, &QPushButton::clicked, &delegate, &AppDelegate::OpenAudio);
    connect(ui->OutputBtn, &QPushButton::clicked, &delegate, &AppDelegate::OpenOutput);
    connect(ui->StartBtn, &QPushButton::clicked, &delegate, &AppDelegate::Start);
    connect(ui->StopBtn, &QPushButton::clicked, &delegate, &AppDelegate::Stop);
    connect(ui->SaveLogBtn, &QPushButton::clicked, &delegate, &AppDelegate::SaveLog);
    connect(this, &MainWindow::openOutputsRequested, &delegate, &AppDelegate::openOutputs);
    connect(this, &MainWindow::showOutputsInFolderRequested, &delegate,
            &AppDelegate::showOutputsInFolder);

    // The keys press the buttons, so they do exactly what a click does. Both Ctrl+W and Ctrl+Q
    // close the window, which quits the program the way its close button does.
    connect(ui->openVideoAction, &QAction::triggered, ui->VideoBtn, &QPushButton::click);
    connect(ui->saveLogAction, &QAction::triggered, ui->SaveLogBtn, &QPushButton::click);
    connect(ui->closeAction, &QAction::triggered, this, &QWidget::close);
    connect(ui->quitAction, &QAction::triggered, this, &QWidget::close);
}
