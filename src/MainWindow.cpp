#include "MainWindow.h"

#include "AppDelegate.h"

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    ui.setupUi(this);
}

void MainWindow::connectTo(AppDelegate &delegate)
{
    delegate.StartBtn = ui.StartBtn;
    delegate.StopBtn = ui.StopBtn;
    delegate.SaveLogBtn = ui.SaveLogBtn;
    delegate.VideoBtn = ui.VideoBtn;
    delegate.AudioBtn = ui.AudioBtn;
    delegate.OutputBtn = ui.OutputBtn;
    delegate.InputResolutionCheckBox = ui.InputResolutionCheckBox;
    delegate.VideoTxt = ui.VideoTxt;
    delegate.AudioTxt = ui.AudioTxt;
    delegate.OutputTxt = ui.OutputTxt;
    delegate.AudioBitrateTxt = ui.AudioBitrateTxt;
    delegate.CrfTxt = ui.CrfTxt;
    delegate.WidthTxt = ui.WidthTxt;
    delegate.HeightTxt = ui.HeightTxt;
    delegate.LogTxt = ui.LogTxt;
    delegate.LogTextView = ui.LogTextView;
    delegate.progress = ui.progress;
    delegate.setWindow(this);

    connect(ui.VideoBtn, &QPushButton::clicked, &delegate, &AppDelegate::OpenVideo);
    connect(ui.AudioBtn, &QPushButton::clicked, &delegate, &AppDelegate::OpenAudio);
    connect(ui.OutputBtn, &QPushButton::clicked, &delegate, &AppDelegate::OpenOutput);
    connect(ui.StartBtn, &QPushButton::clicked, &delegate, &AppDelegate::Start);
    connect(ui.StopBtn, &QPushButton::clicked, &delegate, &AppDelegate::Stop);
    connect(ui.SaveLogBtn, &QPushButton::clicked, &delegate, &AppDelegate::SaveLog);
}
