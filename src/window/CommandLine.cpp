/*
 * Turns the program's arguments into settled fields that the caller reads afterwards. The
 * constructor does the whole parse in one pass and ends in one of three ways: a text to print for
 * help or version, an error text, or the files and options of a job. It prints nothing and never
 * exits, so acting on the result is left to the caller. The two notes at the end reuse the program
 * name that the constructor worked out, and the argument list can be built from argc and argv
 * before any application object exists.
 */
#include "window/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QUrl>

namespace {

// File managers hand over paths; a file: address from elsewhere is the same file.
QString absolutePathOf(const QString &argument)
{
    const QString path =
        argument.startsWith(QLatin1String("file:")) ? QUrl(argument).toLocalFile() : argument;
    // An absolute path comes back as it is; a relative one is resolved against the current
    // directory at this moment.
    return QDir::current().absoluteFilePath(path.isEmpty() ? argument : path);
}

// Qt's own options, which QApplication takes out of the arguments once it exists (the X11 ones
// only on X11). Known here, so that the options are read before the application is made.
void addQtOptions(QCommandLineParser &parser)
{
    // These take the next argument as their value. If "platform" were not listed here, "-platform
    // offscreen" would be an unknown option and "offscreen" would count as a video to convert.
    const char *const withValue[] = {"platform",
                                     "platformpluginpath",
                                     "platformtheme",
                                     "plugin",
                                     "qwindowgeometry",
                                     "qwindowtitle",
                                     "qwindowicon",
                                     "session",
                                     "style",
                                     "stylesheet",
                                     "qmljsdebugger",
                                     "display",
                                     "geometry",
                                     "title",
                                     "icon",
                                     "name",
                                     "visual"};
    const char *const flags[] = {"reverse", "widgetcount", "testability",
                                 "qdevel",  "nograb",      "dograb"};
    for (const char *name : withValue) {
        QCommandLineOption option(QString::fromLatin1(name));
        // A value name is what makes the parser expect a value; the flags below go without one.
        option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

} // namespace

CommandLine::CommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // As Qt reads its own: -platform offscreen, not -p -l -a…
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        tr("Converts videos to FLV files with H.264 picture and AAC sound.\n"
           "One file fills the video field; several go into the window's list.\n"
           "While a Reelpress window is open, the files go to that window."));
    // Not Qt's help option: its --help-all would promise Qt's options, which are only known
    // once the application exists.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  tr("Shows this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     tr("Shows the version and exits."));
    const QCommandLineOption noWindow(
        QStringLiteral("no-window"),
        tr("Converts the files without a window, one after another, and exits: 0 when every "
           "video was converted, 1 when any was not, 130 when interrupted."));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    tr("With --no-window and one video: the output file."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption outputFolder(
        QStringLiteral("output-folder"),
        tr("With --no-window: the folder of the outputs (default: the Videos folder)."),
        QStringLiteral("DIR"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 tr("With --no-window: the file that the encoders' output is "
                                    "added to."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption workFolder(
        QStringLiteral("work-folder"),
        tr("With --no-window: the folder of the work files, the job script and the lock "
           "(default: the home folder), so that several jobs can run side by side."),
        QStringLiteral("DIR"));
    const QCommandLineOption progress(
        QStringLiteral("progress"),
        tr("With --no-window: \"json\" writes one JSON object a line on standard error."),
        QStringLiteral("FORMAT"));
    parser.addOption(help);
    parser.addOption(version);
    for (const QCommandLineOption *option :
         {&noWindow, &output, &outputFolder, &log, &workFolder, &progress})
        parser.addOption(*option);
    addQtOptions(parser);
    parser.addPositionalArgument(QStringLiteral("FILE"), tr("A video to convert."),
                                 QStringLiteral("[FILE…]"));
    // Unlike process(), parse() neither prints nor exits on a mistake: it returns false and keeps
    // the reason in errorText(). The result is looked at only after help and version.
    const bool understood = parser.parse(arguments);
    // The last part of the path the program was started by: "/opt/bin/tool" gives "tool". Set
    // before the first return, so every message can use it.
    m_program =
        arguments.isEmpty() ? QStringLiteral("reelpress") : QDir(arguments.first()).dirName();
    const QString &program = m_program;
    // Asked for together with an unknown option, help still wins over the error, and over
    // --version too.
    if (parser.isSet(help)) {
        // Qt names the program as argv does, or not at all without an application object.
        const QString named = QCoreApplication::instance()
                                  ? QCoreApplication::arguments().constFirst()
                                  : QStringLiteral("<executable_name>");
        m_output = parser.helpText();
        // Only the first match is replaced, the one in the usage line at the top; without a match
        // the text stays as Qt built it.
        if (const qsizetype at = m_output.indexOf(named); at >= 0)
            m_output.replace(at, named.size(), program);
        return;
    }
    if (parser.isSet(version)) {
        // The version is read now, so it has to be set on the application before this constructor
        // runs.
        m_output = QStringLiteral("%1 %2\n").arg(program, QCoreApplication::applicationVersion());
        return;
    }
    // Returns before any file or job option is stored.
    if (!understood) {
        m_error =
            tr("%1: %2\nTry '%1 --help' for more information.\n").arg(program, parser.errorText());
        return;
    }
    // Absolute paths still name the same files when they are handed to a window whose process has
    // another current directory.
    for (const QString &argument : parser.positionalArguments())
        m_files.append(absolutePathOf(argument));
    m_noWindow = parser.isSet(noWindow);
    // Paths given to options are kept as typed, not made absolute like the files. An option given
    // twice yields its last value, one not given an empty string.
    m_outputFile = parser.value(output);
    m_outputFolder = parser.value(outputFolder);
    m_logPath = parser.value(log);
    m_workFolder = parser.value(workFolder);
    m_jsonProgress = parser.value(progress) == u"json";
    // The fields above are already filled when this runs, so the error has to be checked before
    // they are used.
    const auto wrong = [&](const QString &text) {
        m_error = tr("%1: %2\nTry '%1 --help' for more information.\n").arg(program, text);
    };
    // Tests whether an option was given, not its value, so an empty value counts as well.
    const bool jobOptions = parser.isSet(output) || parser.isSet(outputFolder) ||
                            parser.isSet(log) || parser.isSet(workFolder) || parser.isSet(progress);
    // Only the first mistake is reported. "--no-window -o out.flv a.mp4 b.mp4" passes the first
    // three tests and fails the last, as it has two files for one output.
    if (!m_noWindow && jobOptions)
        wrong(tr("--output, --output-folder, --log, --work-folder and --progress need "
                 "--no-window."));
    else if (parser.isSet(progress) && !m_jsonProgress && parser.value(progress) != u"terminal")
        wrong(tr("--progress is \"json\" or \"terminal\"."));
    else if (m_noWindow && m_files.isEmpty())
        wrong(tr("--no-window needs at least one file."));
    else if (!m_outputFile.isEmpty() && m_files.size() != 1)
        wrong(tr("--output names the output of one video; for several, use --output-folder."));
}

QString CommandLine::silentBusNote() const
{
    return tr("%1: The session bus does not answer; going on without it: this window stays "
              "alone, and the desktop shows no notifications.\n")
        .arg(m_program);
}

// The number is written in its short form: 2.0 shows as "2", 0.5 as "0.5".
QString CommandLine::unansweredWindowNote(double seconds) const
{
    return tr("%1: The Reelpress window that is open did not answer within %2 s; opening a "
              "window of its own.\n")
        .arg(m_program)
        .arg(seconds);
}

// Keeps the program's own name as the first entry, which the parser skips and the constructor
// takes the name from. With argc 0 the list is empty and the constructor falls back to a fixed
// name.
QStringList CommandLine::argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}
