#include "MainWindow.h"

#include "AppDelegate.h"
#include "ui_MainWindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

// The first local file the drag carries, or nothing. Folders are not files to encode, just as
// the video picker does not offer them.
QString firstLocalFile(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl &url : data->urls()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        if (!path.isEmpty() && !QFileInfo(path).isDir())
            return path;
    }
    return {};
}

// Refusing the drag is what makes the cursor show that this drop would do nothing.
void acceptOnlyLocalFiles(QDragMoveEvent *event)
{
    if (firstLocalFile(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>())
{
    ui->setupUi(this);
    // The text fields would take a dropped file as text; the window takes it as the video.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAcceptDrops(false);
    setAcceptDrops(true);
}

MainWindow::~MainWindow() = default;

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
    const QString path = firstLocalFile(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    ui->VideoTxt->setText(path);
    event->acceptProposedAction();
}

void MainWindow::connectTo(AppDelegate &delegate)
{
    delegate.StartBtn = ui->StartBtn;
    delegate.StopBtn = ui->StopBtn;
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

    connect(ui->VideoBtn, &QPushButton::clicked, &delegate, &AppDelegate::OpenVideo);
    connect(ui->AudioBtn, &QPushButton::clicked, &delegate, &AppDelegate::OpenAudio);
    connect(ui->OutputBtn, &QPushButton::clicked, &delegate, &AppDelegate::OpenOutput);
    connect(ui->StartBtn, &QPushButton::clicked, &delegate, &AppDelegate::Start);
    connect(ui->StopBtn, &QPushButton::clicked, &delegate, &AppDelegate::Stop);
    connect(ui->SaveLogBtn, &QPushButton::clicked, &delegate, &AppDelegate::SaveLog);

    // The keys press the buttons, so they do exactly what a click does. Both Ctrl+W and Ctrl+Q
    // close the window, which quits the program the way its close button does.
    connect(ui->openVideoAction, &QAction::triggered, ui->VideoBtn, &QPushButton::click);
    connect(ui->saveLogAction, &QAction::triggered, ui->SaveLogBtn, &QPushButton::click);
    connect(ui->closeAction, &QAction::triggered, this, &QWidget::close);
    connect(ui->quitAction, &QAction::triggered, this, &QWidget::close);
}
