#include "TestSupport.h"

#include "platform/LogView.h"
#include "platform/NumberReading.h"
#include "platform/ProgressIndicator.h"
#include "platform/Utf8Decoder.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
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
    void refreshLogAppendsExactlyAndKeepsTheEndInView();
    void screenRewritesALineOnCarriageReturn_data();
    void screenRewritesALineOnCarriageReturn();
    void anEndlessLineIsBrokenOnScreenOnly();
    void decodingUtf8_data();
    void decodingUtf8();
    void decodingDoesNotDependOnWhereReadsFall();

private:
    std::unique_ptr<TestHome> m_home;
};

void TestOutputFeed::init()
{
    m_home = std::make_unique<TestHome>();
}

void TestOutputFeed::cleanup()
{
    m_home.reset();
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
    QCOMPARE(app.delegate.progress->text(), text);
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
    QCOMPARE(app.delegate.progress->doubleValue(), 12.5);
    QCOMPARE(app.delegate.progress->text(), QStringLiteral("12.5%"));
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
