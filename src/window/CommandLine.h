#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// What the program is asked on its command line: `reelpress [FILE…]`, --help, --version. It
// needs no application object, so --help and --version work where no window could open.
class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)

public:
    // The program's name first, as in argv.
    explicit CommandLine(const QStringList &arguments);
    static QStringList argumentsOf(int argc, char **argv);

    // --help or --version: print standardOutput() and exit 0.
    bool asksForInformation() const { return !m_output.isEmpty(); }
    QString standardOutput() const { return m_output; }
    // A mistake, such as an unknown option: print it on standard error and exit 2.
    bool isWrong() const { return !m_error.isEmpty(); }
    QString standardError() const { return m_error; }
    // The files named, as absolute paths, in order.
    QStringList files() const { return m_files; }

    // --no-window: the job runs without a window, with what the options below say.
    bool wantsNoWindow() const { return m_noWindow; }
    QString output() const { return m_outputFile; }
    QString outputFolder() const { return m_outputFolder; }
    QString logPath() const { return m_logPath; }
    QString workFolder() const { return m_workFolder; }
    bool wantsJsonProgress() const { return m_jsonProgress; }

    // What the program says on standard error when it starts without the session bus, which
    // took the connection and did not answer, or without handing its files to the window that is
    // open, which did not take them in time.
    QString silentBusNote() const;
    QString unansweredWindowNote(double seconds) const;

    static constexpr int wrongUsageStatus = 2;

private:
    QString m_program;
    QString m_output;
    QString m_error;
    QStringList m_files;
    bool m_noWindow = false;
    QString m_outputFile;
    QString m_outputFolder;
    QString m_logPath;
    QString m_workFolder;
    bool m_jsonProgress = false;
};
