#pragma once

#include <QMainWindow>
#include <memory>

class AppDelegate;

namespace Ui {
class MainWindow;
}

// The main window's layout; connectTo() hands its controls and buttons to the controller. A
// local file dropped anywhere on the window fills the video field.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void connectTo(AppDelegate &delegate);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    std::unique_ptr<Ui::MainWindow> ui;
};
