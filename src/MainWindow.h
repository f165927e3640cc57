#pragma once

#include "ui_MainWindow.h"

#include <QMainWindow>

class AppDelegate;

// The main window's layout; connectTo() hands its controls and buttons to the controller.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    void connectTo(AppDelegate &delegate);

    Ui::MainWindow ui;
};
