// Loaded into an unmodified Reelpress with LD_PRELOAD, this plays the user: it types the paths
// from REELPRESS_DRIVE_VIDEO and REELPRESS_DRIVE_OUTPUT (where they are set), presses Start,
// answers the alert that ends the run, writes the log and the alert's text to
// REELPRESS_DRIVE_REPORT, and closes the window. The program then exits 0; it exits 3 if no alert
// came within two minutes. With REELPRESS_DRIVE_CLOSE_WHEN set, it closes the window as soon as
// the log holds that text; with REELPRESS_DRIVE_ANSWER_WHEN set to a path, it answers the alert
// only once a file is there. The report also holds the alert's buttons in order ("--- buttons:
// OK, Open"), the last text the bar showed with a detail during the run, and the window's title
// at that moment, as "--- bar: " and "--- title: " lines.
// With REELPRESS_DRIVE_TEXTS set, it runs nothing: it writes every text that the window and its
// video file dialog show to the report, one "<object> <what>: <text>" a line, the dialog's after
// a line "--- file dialog", and closes the window.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

QMainWindow *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<QMainWindow *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

void writeReport(const QString &text)
{
    QFile file(qEnvironmentVariable("REELPRESS_DRIVE_REPORT"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

// What a person reads on these widgets, and what a screen reader says of them.
QStringList textsOf(const QList<QWidget *> &widgets, const QString &unnamed)
{
    QStringList lines;
    for (QWidget *widget : widgets) {
        if (!widget->isVisibleTo(widget->window()))
            continue;
        const QString name = widget->objectName().isEmpty() ? unnamed : widget->objectName();
        const auto add = [&](const char *what, const QString &text) {
            if (!text.isEmpty())
                lines.append(name + QLatin1Char(' ') + QLatin1String(what) + QLatin1String(": ") +
                             text);
        };
        if (auto *label = qobject_cast<QLabel *>(widget))
            add("text", label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            add("text", button->text());
        if (auto *field = qobject_cast<QLineEdit *>(widget))
            add("placeholder", field->placeholderText());
        if (auto *group = qobject_cast<QGroupBox *>(widget))
            add("title", group->title());
        add("tooltip", widget->toolTip());
        add("accessible name", widget->accessibleName());
    }
    return lines;
}

class Driver : public QObject
{
    Q_OBJECT
public:
    explicit Driver(QObject *parent) : QObject(parent)
    {
        connect(&m_timer, &QTimer::timeout, this, &Driver::step);
        m_timer.start(20);
        m_clock.start();
    }

private slots:
    void noteBar()
    {
        auto *bar = qobject_cast<QProgressBar *>(sender());
        QMainWindow *window = mainWindow();
        if (!bar || !window || !bar->text().contains(u'\u2013'))
            return;
        m_barText = bar->text();
        m_titleWithBar = window->windowTitle();
    }

private:
    void step()
    {
        QMainWindow *window = mainWindow();
        if (!window)
            return;
        if (qEnvironmentVariableIsSet("REELPRESS_DRIVE_TEXTS")) {
            reportTexts(window);
            return;
        }
        auto *log = window->findChild<QPlainTextEdit *>(QStringLiteral("LogTextView"));
        if (!m_started) {
            auto *video = window->findChild<QLineEdit *>(QStringLiteral("VideoTxt"));
            auto *output = window->findChild<QLineEdit *>(QStringLiteral("OutputTxt"));
            auto *start = window->findChild<QPushButton *>(QStringLiteral("StartBtn"));
            if (!video || !output || !start || !log) {
                writeReport(QStringLiteral("--- the window lacks the expected controls\n"));
                QCoreApplication::exit(2);
                return;
            }
            m_started = true;
            // The bar says when its text changes; the title follows it in the same breath.
            if (auto *bar = window->findChild<QProgressBar *>(QStringLiteral("progress")))
                connect(bar, SIGNAL(textShown()), this, SLOT(noteBar()));
            // Without them, the files that the command line named are what Start converts.
            if (qEnvironmentVariableIsSet("REELPRESS_DRIVE_VIDEO"))
                video->setText(qEnvironmentVariable("REELPRESS_DRIVE_VIDEO"));
            if (qEnvironmentVariableIsSet("REELPRESS_DRIVE_OUTPUT"))
                output->setText(qEnvironmentVariable("REELPRESS_DRIVE_OUTPUT"));
            // Queued, so that an alert Start opens at once is answered by a later step: a
            // timer does not fire again while its own handler is still running.
            QMetaObject::invokeMethod(start, &QPushButton::click, Qt::QueuedConnection);
            return;
        }
        const QString closeWhen = qEnvironmentVariable("REELPRESS_DRIVE_CLOSE_WHEN");
        if (!closeWhen.isEmpty() && !m_closeRequested && log->toPlainText().contains(closeWhen)) {
            m_closeRequested = true;
            // Queued, so the question that closing mid-run asks is answered by a later step.
            QMetaObject::invokeMethod(
                window, [window] { window->close(); }, Qt::QueuedConnection);
            return;
        }
        if (m_answered) {
            m_timer.stop();
            window->close();
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible() && !box->buttons().isEmpty()) {
            // Closing mid-run asks first; the driver means it, in whatever language.
            const QString stopAndQuit = QCoreApplication::translate("AppDelegate", "Stop and Quit");
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == stopAndQuit) {
                    button->click();
                    return;
                }
            }
            const QString answerWhen = qEnvironmentVariable("REELPRESS_DRIVE_ANSWER_WHEN");
            if (!answerWhen.isEmpty() && !QFile::exists(answerWhen))
                return;
            QStringList buttons;
            for (QAbstractButton *button : box->buttons())
                buttons.append(button->text());
            writeReport(log->toPlainText() + QStringLiteral("\n--- alert: ") + box->text() +
                        QStringLiteral("\n--- says: ") + box->informativeText() +
                        QStringLiteral("\n--- buttons: ") + buttons.join(QStringLiteral(", ")) +
                        QStringLiteral("\n--- bar: ") + m_barText +
                        QStringLiteral("\n--- title: ") + m_titleWithBar + QLatin1Char('\n'));
            m_answered = true;
            box->buttons().first()->click();
            return;
        }
        if (m_clock.elapsed() > limitMs) {
            writeReport(log->toPlainText() + QStringLiteral("\n--- no alert in time\n"));
            m_timer.stop();
            QCoreApplication::exit(3);
        }
    }

    void reportTexts(QMainWindow *window)
    {
        if (!m_started) {
            m_started = true;
            m_texts = textsOf(window->findChildren<QWidget *>(), QStringLiteral("(unnamed)"));
            m_texts.prepend(QStringLiteral("window title: ") + window->windowTitle());
            for (const QAction *action : window->actions())
                m_texts.append(action->objectName() + QStringLiteral(" text: ") + action->text());
            auto *choose = window->findChild<QPushButton *>(QStringLiteral("VideoBtn"));
            if (!choose) {
                writeReport(QStringLiteral("--- the window lacks the expected controls\n"));
                QCoreApplication::exit(2);
                return;
            }
            QMetaObject::invokeMethod(choose, &QPushButton::click, Qt::QueuedConnection);
            return;
        }
        auto *dialog = window->findChild<QFileDialog *>();
        if (dialog && dialog->isVisible()) {
            m_texts.append(QStringLiteral("--- file dialog"));
            m_texts += textsOf(dialog->findChildren<QWidget *>(), QStringLiteral("dialog"));
            dialog->reject();
            writeReport(m_texts.join(QLatin1Char('\n')) + QLatin1Char('\n'));
            m_timer.stop();
            window->close();
        } else if (m_clock.elapsed() > limitMs) {
            writeReport(QStringLiteral("--- no file dialog in time\n"));
            m_timer.stop();
            QCoreApplication::exit(3);
        }
    }

    QStringList m_texts;
    QString m_barText;
    QString m_titleWithBar;
    QTimer m_timer;
    QElapsedTimer m_clock;
    static constexpr qint64 limitMs = 120000;
    bool m_started = false;
    bool m_answered = false;
    bool m_closeRequested = false;
};

// Called while QApplication is being built; the driver starts once the event loop runs.
void startDriver()
{
    // The job's programs must not load Qt as well.
    qunsetenv("LD_PRELOAD");
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { new Driver(QCoreApplication::instance()); },
        Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)

#include "drive.moc"
