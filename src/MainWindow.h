#pragma once

#include "ui_MainWindow.h"

#include <QMainWindow>

class AppDelegate;

// The main window's layout; connectTo() hands its controls and buttons to the controller. A
// local file dropped anywhere on the window fills the video field.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    void connectTo(AppDelegate &delegate);

    Ui::MainWindow ui;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
