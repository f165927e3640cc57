#include "TestSupport.h"

#include "platform/LogView.h"
#include "platform/NumberReading.h"
#include "platform/Paths.h"
#include "platform/ProgressIndicator.h"
#include "platform/Utf8Decoder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>
#include <QTextBlock>
#include <clocale>
#include <cstdlib>
#include <string>

namespace {

// Switches LC_NUMERIC for the life of the object, then puts back the one in force before.
class NumericLocale
{
public:
    NumericLocale() : m_previous(std::setlocale(LC_NUMERIC, nullptr)) {}
    ~NumericLocale() { std::setlocale(LC_NUMERIC, m_previous.c_str()); }
    NumericLocale(const NumericLocale &) = delete;
    NumericLocale &operator=(const NumericLocale &) = delete;

    // Switches to the first installed locale that writes decimals with a comma.
    bool useDecimalComma()
    {
        for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8",
                                 "nl_NL.UTF-8", "ru_RU.UTF-8", "de_DE", "fr_FR"}) {
            if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',')
                return true;
        }
        std::setlocale(LC_NUMERIC, m_previous.c_str());
        return false;
    }

private:
    const std::string m_previous;
};

// Lets the log catch up and paint, as it does between chunks, so that what a user would see is
// what the view holds.
void settle(LogView &log)
{
    log.flushScreen();
    QCoreApplication::processEvents();
    log.viewport()->repaint();
    QCoreApplication::processEvents();
}

// Whether the end of the log, the line after the last line feed included, is on screen.
bool endInView(LogView &log)
{
    settle(log);
    QTextCursor end(log.document());
    end.movePosition(QTextCursor::End);
    return log.viewport()->rect().contains(log.cursorRect(end));
}

// The line at the top of the view.
QString topLine(LogView &log)
{
    QTextCursor top = log.cursorForPosition(QPoint(1, 1));
    top.select(QTextCursor::LineUnderCursor);
    return top.selectedText();
}

void wheel(LogView &log, int notches)
{
    const QPoint at = log.viewport()->rect().center();
    QWheelEvent event(at, log.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(log.viewport(), &event);
}

} // namespace

class TestOutputFeed : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void progressFromAChunk_data();
    void progressFromAChunk();
    void tokenSearchAgreesWithTheRegularExpression();
    void theBarFollowsTheEncodeOnly_data();
    void theBarFollowsTheEncodeOnly();
    void numberReading_data();
    void numberReading();
    void numberReadingIgnoresADecimalCommaLocale_data();
    void numberReadingIgnoresADecimalCommaLocale();
    void theBarsTextKeepsAHumanPace();
    void theBarLooksAsTheStyleDrawsIt_data();
    void theBarLooksAsTheStyleDrawsIt();
    void theBarRepaintsWhatEachValueChanged();
    void refreshLogAppendsExactlyAndKeepsTheEndInView();
    void theLogFollowsTheEndOnlyWhileItIsThere_data();
    void theLogFollowsTheEndOnlyWhileItIsThere();
    void afterAFollowedRunTheLastLineIsInView();
    void aViewScrolledUpKeepsItsLinesWhenTheTopIsDropped();
    void theLogShowsWhenItHasTheKeyboard();
    void screenRewritesALineOnCarriageReturn_data();
    void screenRewritesALineOnCarriageReturn();
    void anEndlessLineIsBrokenOnScreenOnly();
    void theScreenRepaintsWhatEachChunkChanged();
    void aProgressLineShowsTwiceASecondWithTheBar();
    void aProgressLineShowsWithTheChunksAtX264sPace();
    void decodingUtf8_data();
    void decodingUtf8();
    void decodingDoesNotDependOnWhereReadsFall();

private:
    std::unique_ptr<CaseEnvironment> m_env;
};

void TestOutputFeed::init()
{
    m_env = std::make_unique<CaseEnvironment>();
}

void TestOutputFeed::cleanup()
{
    m_env.reset();
}

void TestOutputFeed::progressFromAChunk_data()
{
    QTest::addColumn<QString>("chunk");
    QTest::addColumn<QString>("token"); // empty: none
    QTest::addColumn<double>("value");

    QTest::newRow("x264 line") << "[45.2%] 452/1000 frames, 88.1 fps\r"
                               << "[45.2%]" << 45.2;
    QTest::newRow("complete") << "[100.0%] 1000/1000 frames"
                              << "[100.0%]" << 100.0;
    QTest::newRow("no token") << "x264 [info]: profile High, level 3.0\n"
                              << "" << 0.0;
    QTest::newRow("first of two counts") << "[3.1%] a\r[3.2%] b\r"
                                         << "[3.1%]" << 3.1;
    QTest::newRow("adjacent tokens are one match") << "[1%][2%]"
                                                   << "[1%][2%]" << 1.0;
    QTest::newRow("greedy up to the last %] of the run") << "x[5%]y%]z [9%]"
                                                         << "[5%]y%]" << 5.0;
    QTest::newRow("not a number") << "[abc%]"
                                  << "[abc%]" << 0.0;
    QTest::newRow("no percent sign") << "[45.2] [info]"
                                     << "" << 0.0;
    QTest::newRow("whitespace inside") << "[45 %] [4\t5%]"
                                       << "" << 0.0;
    QTest::newRow("unicode whitespace inside") << QString::fromUtf8("[4\u20035%]") << "" << 0.0;
    QTest::newRow("empty inside") << "[%]"
                                  << "" << 0.0;
    QTest::newRow("a failed bracket is passed over") << "[[x [7%]"
                                                     << "[7%]" << 7.0;
    QTest::newRow("brackets before the match in one run") << "a[b[c12%]"
                                                          << "[b[c12%]" << 0.0;
    QTest::newRow("first half of a split token") << "frames [45."
                                                 << "" << 0.0;
    QTest::newRow("second half of a split token") << "2%] 452/1000"
                                                  << "" << 0.0;
    QTest::newRow("beyond the bar is clamped") << "[250%]"
                                               << "[250%]" << 100.0;
    QTest::newRow("negative is clamped") << "[-5%]"
                                         << "[-5%]" << 0.0;
    QTest::newRow("empty chunk") << ""
                                 << "" << 0.0;
}

void TestOutputFeed::progressFromAChunk()
{
    QFETCH(QString, chunk);
    QFETCH(QString, token);
    QFETCH(double, value);

    const std::optional<QString> found = parseString(chunk);
    QCOMPARE(found.value_or(QString()), token);

    Application app;
    app.delegate.refreshLog(chunk);
    QCOMPARE(app.delegate.progress->doubleValue(), value);
}

void TestOutputFeed::tokenSearchAgreesWithTheRegularExpression()
{
    const QRegularExpression pattern(QStringLiteral("\\[\\S+\\%]"),
                                     QRegularExpression::UseUnicodePropertiesOption);
    const QString alphabet = QString::fromUtf8("[]%5. \t\r\nx\u00a0\u2028");
    QRandomGenerator random(20261218);
    for (int round = 0; round < 20000; ++round) {
        QString chunk;
        const int length = random.bounded(16);
        for (int i = 0; i < length; ++i)
            chunk.append(alphabet[random.bounded(alphabet.size())]);
        const QRegularExpressionMatch match = pattern.match(chunk);
        const QString expected = match.hasMatch() ? match.captured(0) : QString();
        QCOMPARE(parseString(chunk).value_or(QString()), expected);
    }
}

void TestOutputFeed::theBarFollowsTheEncodeOnly_data()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("x264's line")
        << QStringList{"[45.2%] 452/1000 frames, 88.10 fps, 351.80 kb/s, eta 0:00:06  \r"} << 45.2
        << QString::fromUtf8("45.2% \u2013 88.10 fps, 0:00:06 left");
    QTest::newRow("hours left")
        << QStringList{"[0.5%] 9/1800 frames, 0.30 fps, 12.00 kb/s, eta 1:39:30\r"} << 0.5
        << QString::fromUtf8("0.5% \u2013 0.30 fps, 1:39:30 left");
    QTest::newRow("speed alone") << QStringList{"[3.0%] 3/100 frames, 9.50 fps\r"} << 3.0
                                 << QString::fromUtf8("3.0% \u2013 9.50 fps");
    QTest::newRow("only the first token's line counts")
        << QStringList{"[3.1%] 3/100 frames\r[3.2%] 4/100 frames, 9.00 fps, eta 0:00:10\r"} << 3.1
        << "3.1%";
    QTest::newRow("a chunk without a token keeps what the bar shows")
        << QStringList{"[5.0%] 5/100 frames, 2.00 fps, eta 0:00:47\r", "x264 [info]: frame I:1\n",
                       "frames [45.", "2%] 452/1000"}
        << 5.0 << QString::fromUtf8("5.0% \u2013 2.00 fps, 0:00:47 left");
    QTest::newRow("never backwards within a run")
        << QStringList{"[91.0%] 91/100 frames\r", "[6.3%] 6/100 frames\r"} << 91.0 << "91.0%";
    QTest::newRow("x264's indexing pass is not the encode")
        << QStringList{"[info]: indexing input file [19.2%] \r"} << 0.0 << "0.0%";
    QTest::newRow("indexing, then the encode")
        << QStringList{"[info]: indexing input file [80.0%] \r",
                       "\r    \rffms [info]: 320x240p\n[1.0%] 1/100 frames, 35.76 fps, eta "
                       "0:00:02\r"}
        << 1.0 << QString::fromUtf8("1.0% \u2013 35.76 fps, 0:00:02 left");
}

void TestOutputFeed::theBarFollowsTheEncodeOnly()
{
    QFETCH(QStringList, chunks);
    QFETCH(double, value);
    QFETCH(QString, text);
    Application app;
    for (const QString &chunk : chunks)
        app.delegate.refreshLog(chunk);
    QCOMPARE(app.delegate.progress->doubleValue(), value);
    QTRY_COMPARE(app.delegate.progress->text(), text);
}

void TestOutputFeed::theBarsTextKeepsAHumanPace()
{
    ProgressIndicator bar;
    int shown = 0;
    connect(&bar, &ProgressIndicator::textShown, [&] { ++shown; });
    const auto detail = [](int i) { return QStringLiteral("%1.00 fps").arg(i % 97); };

    // A new value and detail at every turn of the event loop, for longer than a few intervals.
    QElapsedTimer clock;
    clock.start();
    int i = 0;
    while (clock.elapsed() < 5 * HumanRate::intervalMilliseconds) {
        ++i;
        bar.setDoubleValue(i % 1000 / 10.0);
        bar.setDetailText(detail(i));
        QCoreApplication::processEvents();
    }
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(i > 100, "the loop turned too few times to tell a pace");
    QVERIFY2(shown <= elapsed / HumanRate::intervalMilliseconds + 1,
             qPrintable(QStringLiteral("%1 texts in %2 ms").arg(shown).arg(elapsed)));
    // The value is the latest at once; the last text shows within an interval.
    const QString percent = QString::number(i % 1000 / 10.0, 'f', 1) + u'%';
    QCOMPARE(bar.doubleValue(), i % 1000 / 10.0);
    QTRY_COMPARE(bar.text(), percent + QStringLiteral(" \u2013 ") + detail(i));
    QCOMPARE(bar.percentText(), percent);
    // The filled part goes with the text.
    QCOMPARE(bar.value(), qRound(bar.doubleValue() * bar.maximum() / 100));

    // The same text again and again is shown no more.
    const int before = shown;
    clock.restart();
    while (clock.elapsed() < 3 * HumanRate::intervalMilliseconds) {
        bar.setDoubleValue(i % 1000 / 10.0 + 0.01); // the same at one decimal
        bar.setDetailText(detail(i));
        QCoreApplication::processEvents();
    }
    QCOMPARE(shown, before);
}

// What the window shows of a widget, read back from the window's backing store, and what a full
// drawing of the widget shows now: a repaint that missed a changed pixel makes the two differ.
static QImage shownOnScreen(QWidget &window, const QWidget &widget)
{
    const QRect area(widget.mapTo(&window, QPoint()), widget.size());
    const qreal ratio = window.devicePixelRatio();
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .copy(QRect(area.topLeft() * ratio, area.size() * ratio))
        .convertToFormat(QImage::Format_RGB32);
}

static QImage drawnAnew(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The most that any channel of a pixel differs by; 256 for pictures of different sizes. The
// bar's kept drawing is blended onto the window once more than the style's own, which rounds
// a pixel of a rounded corner by a level or two.
static int largestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

void TestOutputFeed::theBarLooksAsTheStyleDrawsIt_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("style");
    for (const QString &style : {QStringLiteral("Fusion"), QStringLiteral("Windows")}) {
        for (const int width : {480, 97}) {
            QTest::addRow("%s, %d px", qPrintable(style), width) << width << style;
        }
    }
}

void TestOutputFeed::theBarLooksAsTheStyleDrawsIt()
{
    // The bar keeps the style's drawing and puts new values together from it: every value, in
    // the order an encode shows them and back again, must look as the style draws it.
    QFETCH(int, width);
    QFETCH(QString, style);
    std::unique_ptr<QStyle> drawnBy(QStyleFactory::create(style));
    QVERIFY(drawnBy);
    ProgressIndicator bar;
    bar.setStyle(drawnBy.get());
    bar.resize(width, bar.sizeHint().height());
    bar.setDoubleValue(45.2);
    bar.setDetailText(QStringLiteral("98.35 fps"));
    bar.displayIfNeeded();
    QList<int> values;
    for (int value = bar.minimum(); value <= bar.maximum(); value += 7)
        values << value;
    values << bar.maximum() << 500 << 3 << 0 << 999;
    for (const int value : values)
        QVERIFY2(largestDifference(bar.drawing(value), bar.styleDrawing(value)) <= 2,
                 qPrintable(QString::number(value)));
    // A new size draws anew.
    bar.resize(width + 31, bar.height());
    for (const int value : {0, 333, 334, 1000})
        QVERIFY2(largestDifference(bar.drawing(value), bar.styleDrawing(value)) <= 2,
                 qPrintable(QString::number(value)));
}

void TestOutputFeed::theBarRepaintsWhatEachValueChanged()
{
    // A new value repaints only the end of the fill and the text. What the window shows, read
    // back from its backing store, must then be what a full drawing of the bar shows now: the
    // fill's end passing under the text, texts growing and shrinking, the ends of the bar, and
    // a new run's start.
    Application app;
    app.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.window));
    ProgressIndicator &bar = *app.delegate.progress;
    const QList<std::pair<double, const char *>> steps{
        {0.1, "9.5 fps"},     {2.0, "123.45 fps"}, {2.1, ""},
        {30.0, "1.00 fps"},   {45.0, "98.35 fps"}, {47.3, "98.35 fps"},
        {50.0, "1234.5 fps"}, {52.6, "3 fps"},     {55.0, "98.35 fps"},
        {99.9, "98.35 fps"},  {100.0, ""},         {0.0, ""},
        {48.0, "98.35 fps"},  {49.0, "98.35 fps"}, {51.0, "98.35 fps"},
    };
    for (const auto &[value, detail] : steps) {
        bar.setDoubleValue(value);
        bar.setDetailText(QString::fromLatin1(detail));
        const QString percent = QString::number(value, 'f', 1) + u'%';
        QTRY_COMPARE((bar.showIfDue(), bar.percentText()), percent);
        QCoreApplication::processEvents();
        QTRY_VERIFY2(shownOnScreen(app.window, bar) == drawnAnew(bar),
                     qPrintable("stale at " + percent + " " + detail));
    }
}

void TestOutputFeed::numberReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("decimal") << "45.2" << 45.2;
    QTest::newRow("after the number") << "1%][2" << 1.0;
    QTest::newRow("leading whitespace") << " \t7.5" << 7.5;
    QTest::newRow("plus sign") << "+3" << 3.0;
    QTest::newRow("minus sign") << "-3.5" << -3.5;
    QTest::newRow("no leading digit") << ".5" << 0.5;
    QTest::newRow("exponent") << "1e2" << 100.0;
    QTest::newRow("dangling exponent") << "2e" << 2.0;
    QTest::newRow("comma is no separator") << "45,2" << 45.0;
    QTest::newRow("inf") << "inf" << 0.0;
    QTest::newRow("nan") << "nan" << 0.0;
    QTest::newRow("hex") << "0x1A" << 0.0;
    QTest::newRow("two signs") << "+-4" << 0.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
}

void TestOutputFeed::numberReading()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(doubleValue(text), value);
}

void TestOutputFeed::numberReadingIgnoresADecimalCommaLocale_data()
{
    {
        NumericLocale probe;
        if (!probe.useDecimalComma())
            QSKIP("no locale with a decimal comma is installed; make deps generates de_DE.UTF-8");
    }
    numberReading_data();
}

void TestOutputFeed::numberReadingIgnoresADecimalCommaLocale()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    const QString before = QString::fromLatin1(std::setlocale(LC_NUMERIC, nullptr));
    {
        NumericLocale locale;
        QVERIFY(locale.useDecimalComma());
        // The C library itself now reads a comma, so the case is real.
        QCOMPARE(std::strtod("45,2", nullptr), 45.2);
        QCOMPARE(doubleValue(text), value);
    }
    QCOMPARE(QString::fromLatin1(std::setlocale(LC_NUMERIC, nullptr)), before);
}

void TestOutputFeed::refreshLogAppendsExactlyAndKeepsTheEndInView()
{
    Application app;
    LogView *log = app.delegate.LogTextView;
    QCOMPARE(log->length(), 0);

    app.delegate.refreshLog(QStringLiteral("first\n"));
    QCOMPARE(log->string(), QStringLiteral("first\n"));

    QString many;
    for (int i = 0; i < 500; ++i)
        many += QStringLiteral("x264 [info]: line %1\n").arg(i);
    const QString odd = QString::fromUtf8("caf\u00e9 \u6620\u753b \r\n[12.5%] \r");
    app.delegate.refreshLog(many);
    app.delegate.refreshLog(odd);
    QCOMPARE(log->string(), "first\n" + many + odd);
    QCOMPARE(log->length(), qsizetype(6 + many.size() + odd.size()));
    // The screen catches up within a frame.
    QTRY_VERIFY(log->verticalScrollBar()->maximum() > 0);
    QTRY_COMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
    QVERIFY(endInView(*log));
    QCOMPARE(app.delegate.progress->doubleValue(), 12.5);
    QTRY_COMPARE(app.delegate.progress->text(), QStringLiteral("12.5%"));
}

void TestOutputFeed::theLogFollowsTheEndOnlyWhileItIsThere_data()
{
    QTest::addColumn<QString>("away");
    QTest::addColumn<QString>("back");
    QTest::newRow("wheel") << "wheel"
                           << "wheel";
    QTest::newRow("page up, End") << "page up"
                                  << "end";
    QTest::newRow("Home, Ctrl+End") << "home"
                                    << "ctrl+end";
    QTest::newRow("scroll bar") << "scroll bar"
                                << "scroll bar";
}

void TestOutputFeed::theLogFollowsTheEndOnlyWhileItIsThere()
{
    QFETCH(QString, away);
    QFETCH(QString, back);
    Paths::setResourceDirectory(QStringLiteral(REELPRESS_TEST_RESOURCES "/batches"));
    Application app;
    LogView &log = *app.delegate.LogTextView;
    QScrollBar &bar = *log.verticalScrollBar();
    const auto release = [&](int batch) {
        QFile go(m_env->home.file(QStringLiteral("go.%1").arg(batch)));
        QVERIFY(go.open(QIODevice::WriteOnly));
    };

    app.start(m_env->home.file("none.mov"), m_env->home.file("out.flv"));
    QVERIFY(app.waitForLog(QStringLiteral("batch 1 line 100\n")));
    QVERIFY(endInView(log));
    QVERIFY(log.isFollowingEnd());

    if (away == "wheel")
        wheel(log, 3);
    else if (away == "page up")
        QTest::keyClick(&log, Qt::Key_PageUp);
    else if (away == "home")
        QTest::keyClick(&log, Qt::Key_Home);
    else
        bar.setSliderPosition(bar.maximum() / 2);
    QVERIFY(bar.value() < bar.maximum());
    QVERIFY(!log.isFollowingEnd());
    const int where = bar.value();
    const QString line = topLine(log);

    // Chunks arrive while the user reads: the view stays put.
    release(1);
    QVERIFY(app.waitForLog(QStringLiteral("batch 2 line 100\n")));
    settle(log);
    QCOMPARE(bar.value(), where);
    QCOMPARE(topLine(log), line);
    QVERIFY(!endInView(log));

    if (back == "wheel") {
        // A notch moves a few lines and a turn at most a page.
        for (int turn = 0; turn < 1000 && bar.value() < bar.maximum(); ++turn)
            wheel(log, -1);
    } else if (back == "end")
        QTest::keyClick(&log, Qt::Key_End);
    else if (back == "ctrl+end")
        QTest::keyClick(&log, Qt::Key_End, Qt::ControlModifier);
    else
        bar.setSliderPosition(bar.maximum());
    QVERIFY(log.isFollowingEnd());

    // Back at the end, the view follows again, to the end of the run.
    release(2);
    QVERIFY(app.waitForLog(QStringLiteral("batch 3 line 100\n")));
    QVERIFY(endInView(log));
    QVERIFY(waitFor([&] { return app.finishes > 0 && app.outputEnds > 0; }, 30000));
    QVERIFY(endInView(log));
}

void TestOutputFeed::afterAFollowedRunTheLastLineIsInView()
{
    // The last lines are laid out only when they are painted, after the run's last chunk, and
    // that moves the end; whether it came before or after the last scroll varied from run to
    // run, so the case runs many times.
    Paths::setResourceDirectory(QStringLiteral(REELPRESS_TEST_RESOURCES "/counting"));
    Application app;
    LogView &log = *app.delegate.LogTextView;
    for (int run = 1; run <= 12; ++run) {
        app.start(m_env->home.file("none.mov"), m_env->home.file("out.flv"));
        QVERIFY(waitFor([&] { return app.finishes == run && app.outputEnds == run; }, 30000));
        QVERIFY2(endInView(log), qPrintable(QStringLiteral("after run %1").arg(run)));
    }
}

void TestOutputFeed::aViewScrolledUpKeepsItsLinesWhenTheTopIsDropped()
{
    Application app;
    LogView &log = *app.delegate.LogTextView;
    const QString filler(90, QLatin1Char('x'));
    int number = 0;
    qsizetype fedInAll = 0;
    const auto feed = [&](qsizetype characters) {
        QString chunk;
        for (qsizetype fed = 0; fed < characters;) {
            chunk += QStringLiteral("line %1 ").arg(++number) + filler + u'\n';
            if (chunk.size() > 60000 || fed + chunk.size() >= characters) {
                fed += chunk.size();
                fedInAll += chunk.size();
                app.delegate.refreshLog(chunk);
                chunk.clear();
            }
        }
        settle(log);
    };
    feed(2 * LogView::displayCharacterCap - LogView::displayCharacterCap / 20);
    // Half the screen's worth above the end, which the next batch of dropped lines keeps.
    const QTextBlock block = log.document()->findBlock(log.document()->characterCount() -
                                                       int(LogView::displayCharacterCap / 2));
    log.verticalScrollBar()->setValue(block.firstLineNumber());
    settle(log);
    const QString line = topLine(log);
    QVERIFY(line.startsWith(QStringLiteral("line ")));
    const int blocksBefore = log.document()->blockCount();

    feed(LogView::displayCharacterCap / 10);
    QVERIFY2(log.document()->blockCount() < blocksBefore, "no lines were dropped");
    QVERIFY(!log.isFollowingEnd());
    QCOMPARE(topLine(log), line);
    // The log text keeps every line.
    QCOMPARE(log.length(), fedInAll);
}

void TestOutputFeed::theLogShowsWhenItHasTheKeyboard()
{
    Application app;
    LogView &log = *app.delegate.LogTextView;
    app.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app.window));
    app.delegate.StartBtn->setFocus();
    QTRY_VERIFY(!log.hasFocus());
    const QImage without = log.grab().toImage();

    log.setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(log.hasFocus());
    const QImage with = log.grab().toImage();
    QCOMPARE(with.size(), without.size());
    // The frame, not the text inside it, tells the two apart.
    const QRect inside = log.viewport()->geometry();
    int changedOnFrame = 0;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y)) {
                QVERIFY2(!inside.contains(x, y), "the inside changed with the focus");
                ++changedOnFrame;
            }
        }
    }
    QVERIFY(changedOnFrame > 0);
}

void TestOutputFeed::screenRewritesALineOnCarriageReturn_data()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QString>("screen");
    QTest::newRow("progress rewritten in place")
        << QStringList{"info\n[1.0%] a\r[2.0%] b\r[3.0%] c\r"} << "info\n[3.0%] c";
    QTest::newRow("carriage return across chunks")
        << QStringList{"info\n[1.0%] a\r", "[2.0%] b\r", "done\n"} << "info\ndone\n";
    QTest::newRow("CR LF is a line feed") << QStringList{"a\r\nb\r", "\nc"} << "a\nb\nc";
    QTest::newRow("text continues a line across chunks") << QStringList{"ab", "cd\rx"} << "x";
    QTest::newRow("a trailing carriage return keeps the line") << QStringList{"abc\r"} << "abc";
    // More than the screen takes in one go, so the line to rewrite is already on screen.
    QString lines;
    for (int i = 0; lines.size() <= LogView::flushCharacters; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    QTest::newRow("a line rewritten after a frame's first part")
        << QStringList{"head\n" + lines + "[1.0%] a\r", "[2.0%] b\r", "done\n"}
        << "head\n" + lines + "done\n";
}

void TestOutputFeed::screenRewritesALineOnCarriageReturn()
{
    QFETCH(QStringList, chunks);
    QFETCH(QString, screen);
    Application app;
    for (const QString &chunk : chunks)
        app.delegate.refreshLog(chunk);
    QTRY_COMPARE(app.delegate.LogTextView->toPlainText(), screen);
    QCOMPARE(app.delegate.LogTextView->string(), chunks.join(QString()));
}

void TestOutputFeed::anEndlessLineIsBrokenOnScreenOnly()
{
    Application app;
    const QString line(3 * LogView::displayLineLimit + 5, QLatin1Char('y'));
    app.delegate.refreshLog(line.left(100));
    app.delegate.refreshLog(line.mid(100));
    QCOMPARE(app.delegate.LogTextView->string(), line);
    app.delegate.LogTextView->flushScreen();
    QCOMPARE(app.delegate.LogTextView->toPlainText().count(u'\n'), 3);
    QCOMPARE(app.delegate.LogTextView->toPlainText().remove(u'\n'), line);
}

void TestOutputFeed::theScreenRepaintsWhatEachChunkChanged()
{
    // The view repaints only the lines a chunk changed. What the window shows, read back from
    // its backing store, must then be what a full drawing of the view shows now.
    Application app;
    app.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.window));
    LogView &log = *app.delegate.LogTextView;
    QStringList chunks{"x264 [info]: started\n"};
    for (int i = 0; i < 30; ++i)
        chunks << QStringLiteral("[%1.0%] %2 frames\r").arg(i).arg(i * 7);
    chunks << "x264 [info]: a line long enough to wrap " + QString(300, u'w') + "\n";
    for (int i = 0; i < 40; ++i)
        chunks << QStringLiteral("line %1\n").arg(i) << QStringLiteral("[%1.5%]\r").arg(i);
    chunks << "[50.0%] " + QString(300, u'p') + "\r"
           << "[51.0%] short again\r"
           << "[52.0%] 123456 frames, 99.99 fps, eta 0:00:01\r"
           << "[53.0%] 7 frames\r";
    const auto feed = [&](const QString &chunk) {
        app.delegate.refreshLog(chunk);
        log.flushScreen();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QTRY_VERIFY2(shownOnScreen(app.window, *log.viewport()) == drawnAnew(*log.viewport()),
                     qPrintable("stale after " + chunk.left(20)));
    };
    for (const QString &chunk : chunks)
        feed(chunk);
    // A selection reaching into the rewritten line is painted beyond its text.
    log.selectAll();
    QCoreApplication::processEvents();
    feed(QStringLiteral("[54.0%] 123456 frames, 99.99 fps, eta 0:00:01\r"));
    feed(QStringLiteral("[55.0%] 8 frames\r"));
    feed(QStringLiteral("done\n"));
}

void TestOutputFeed::aProgressLineShowsTwiceASecondWithTheBar()
{
    // x264 rewrites its progress line four times a second; here twenty times, for two seconds.
    Application app;
    app.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.window));
    LogView &log = *app.delegate.LogTextView;
    ProgressIndicator &bar = *app.delegate.progress;
    const auto lastLine = [&] { return log.toPlainText().section(u'\n', -1); };
    QStringList linesShown;
    // A bar shown with the log's line shows inside the log's screenUpdated, before the handler
    // here, which comes after the window's own.
    bool barWaiting = false;
    int barsAlone = 0;
    connect(&bar, &ProgressIndicator::textShown, &bar, [&] {
        barWaiting = true;
        QMetaObject::invokeMethod(
            &bar,
            [&] {
                barsAlone += barWaiting;
                barWaiting = false;
            },
            Qt::QueuedConnection);
    });
    connect(&log, &LogView::screenUpdated, &log, [&] {
        barWaiting = false;
        if (linesShown.isEmpty() || linesShown.last() != lastLine())
            linesShown.append(lastLine());
    });

    app.delegate.refreshLog(QStringLiteral("x264 [info]: started\n"));
    QString fed = QStringLiteral("x264 [info]: started\n");
    QElapsedTimer clock;
    clock.start();
    int i = 0;
    while (clock.elapsed() < 2000) {
        ++i;
        const QString chunk =
            QStringLiteral("[%1.0%] %1/100 frames, 25.00 fps, eta 0:00:%2\r").arg(i).arg(60 - i);
        app.delegate.refreshLog(chunk);
        fed += chunk;
        QTest::qWait(50);
    }
    const qint64 elapsed = clock.elapsed();
    // A line that ends a line shows at once, however recently the progress line showed.
    app.delegate.refreshLog(QStringLiteral("\nx264 [info]: done\n"));
    fed += QStringLiteral("\nx264 [info]: done\n");
    QTRY_VERIFY_WITH_TIMEOUT(log.toPlainText().contains(QStringLiteral("x264 [info]: done")), 1000);
    const qint64 doneAfter = clock.elapsed() - elapsed;

    QVERIFY2(i >= 20, "the loop turned too few times to tell a pace");
    // Besides one about every half second, none sooner than a fifth before: the first line, the
    // progress line's first text and its first rewrite, which has no showing before it to wait
    // for, and the last.
    const qsizetype shownWhileFed = linesShown.size();
    QVERIFY2(shownWhileFed <=
                 elapsed / (LogView::rewriteMilliseconds - LogView::rewriteEarlyMilliseconds) + 4,
             qPrintable(QStringLiteral("%1 of %2 versions shown in %3 ms")
                            .arg(shownWhileFed)
                            .arg(i)
                            .arg(elapsed)));
    QVERIFY2(shownWhileFed >= 3, qPrintable(QString::number(shownWhileFed)));
    QVERIFY2(doneAfter < LogView::rewriteMilliseconds - 100,
             qPrintable(QString::number(doneAfter)));
    // The last version went on screen before the line ended, and the saved text has them all.
    QVERIFY2(log.toPlainText().contains(QStringLiteral("[%1.0%] %1/100").arg(i)),
             qPrintable(log.toPlainText()));
    QCOMPARE(log.string(), fed);
    // The bar went on screen with the log's line, never in a pass of its own.
    QCOMPARE(barsAlone, 0);
    QTRY_COMPARE(bar.doubleValue(), double(i));
}

void TestOutputFeed::aProgressLineShowsWithTheChunksAtX264sPace()
{
    // At x264's pace, each showing goes with a chunk as it comes in: a timer of its own would
    // wake the program once more for every line shown. x264 writes its line with the first frame
    // done once 250 ms have passed, so a little later than a timer due at twice that. When
    // nothing more comes, the last version still shows.
    Application app;
    app.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.window));
    LogView &log = *app.delegate.LogTextView;
    bool inChunk = false;
    int withAChunk = 0;
    int alone = 0;
    connect(&log, &LogView::screenUpdated, &log, [&] { ++(inChunk ? withAChunk : alone); });
    const auto feed = [&](const QString &chunk) {
        inChunk = true;
        app.delegate.refreshLog(chunk);
        inChunk = false;
    };
    feed(QStringLiteral("x264 [info]: started\n"));
    QTest::qWait(300);
    withAChunk = alone = 0;
    for (int i = 1; i <= 12; ++i) {
        feed(QStringLiteral("[%1.0%] %1/100 frames\r").arg(i));
        QTest::qWait(270);
    }
    // A late turn on a busy machine may leave a version to the timer; the old way left all but
    // the first two to it.
    QVERIFY2(
        alone <= 2 && withAChunk >= 4,
        qPrintable(QStringLiteral("%1 shown alone, %2 with a chunk").arg(alone).arg(withAChunk)));
    feed(QStringLiteral("[13.0%] 13/100 frames\r"));
    QTRY_VERIFY(log.toPlainText().endsWith(QStringLiteral("[13.0%] 13/100 frames")));
}

static QString decodeInReads(const QList<QByteArray> &reads)
{
    Utf8Decoder decoder;
    QString text;
    for (const QByteArray &read : reads)
        text += decoder.decode(read);
    return text + decoder.finish();
}

void TestOutputFeed::decodingUtf8_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QString>("expected");
    const QString bad(QChar(0xFFFD));
    QTest::newRow("a character split across reads")
        << QList<QByteArray>{"caf\xc3", "\xa9 \xe6", "\x98\xa0 \xf0\x9f", "\x98\x80"}
        << QString::fromUtf8("caf\u00e9 \u6620 \U0001F600");
    // Qt 6.4's stateful QStringDecoder loses the '/' here, which is why Utf8Decoder exists.
    QTest::newRow("an incomplete character, then a byte that cannot continue it")
        << QList<QByteArray>{"end \xe6\x98", "/tmp/x"} << "end " + bad + "/tmp/x";
    QTest::newRow("a character cut off by the end of the output")
        << QList<QByteArray>{"caf\xc3"} << "caf" + bad;
    QTest::newRow("an incomplete character restarted by a new one")
        << QList<QByteArray>{"a\xe6\x98\xe6\x98\xa0"
                             "b"}
        << "a" + bad + QString::fromUtf8("\u6620b");
    QTest::newRow("invalid bytes, one replacement each")
        << QList<QByteArray>{"\xff\xfe\x80"} << bad + bad + bad;
    QTest::newRow("overlong forms, surrogates and too-high code points")
        << QList<QByteArray>{"\xc0\xaf|\xe0\x80\xaf|\xed\xa0\x80|\xf4\x90\x80\x80"}
        << bad + bad + "|" + bad + bad + bad + "|" + bad + bad + bad + "|" + bad + bad + bad + bad;
    QTest::newRow("a byte-order mark is kept")
        << QList<QByteArray>{"\xef\xbb\xbfx"} << QChar(0xFEFF) + QStringLiteral("x");
}

void TestOutputFeed::decodingUtf8()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QString, expected);
    QCOMPARE(decodeInReads(reads), expected);
}

void TestOutputFeed::decodingDoesNotDependOnWhereReadsFall()
{
    const QByteArray mixed =
        "plain ASCII, caf\xc3\xa9, \xe6\x98\xa0\xe7\x94\xbb, \xf0\x9f\x8e\xac, "
        "bad \xff\xfe\x80 \xe6\x98/ \xc0\xaf \xed\xa0\x80 \xf0\x9f\x8e "
        "\xf4\x90\x80\x80 end \xe6\x98";
    const QString expected = decodeInReads({mixed});
    QVERIFY(expected.startsWith(
        QString::fromUtf8("plain ASCII, caf\u00e9, \u6620\u753b, \U0001F3AC, ")));
    QVERIFY(expected.endsWith(QStringLiteral(" end \ufffd")));
    for (qsizetype cut = 0; cut <= mixed.size(); ++cut) {
        QVERIFY2(decodeInReads({mixed.left(cut), mixed.mid(cut)}) == expected,
                 qPrintable(QStringLiteral("cut at byte %1").arg(cut)));
    }
    QList<QByteArray> bytewise;
    for (const char byte : mixed)
        bytewise.append(QByteArray(1, byte));
    QCOMPARE(decodeInReads(bytewise), expected);
}

QTEST_MAIN(TestOutputFeed)
#include "tst_OutputFeed.moc"
