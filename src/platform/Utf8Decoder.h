#pragma once

#include <QByteArray>
#include <QString>

// Decodes UTF-8 that arrives in pieces. A sequence split across two pieces arrives whole; an
// ill-formed one becomes one U+FFFD for each maximal subpart, and the byte that broke it is
// decoded afresh, so the text does not depend on where the pieces were cut.
//
// Not QStringDecoder: Qt 6.4.2's, given a piece that ends inside a sequence and a next piece
// whose first byte cannot continue it, gives the U+FFFD and drops that byte ("end \xe6\x98"
// then "/tmp/x" decode to "end \ufffdtmp/x"), so the log would lose a byte wherever a read
// happened to cut a broken character. tst_OutputFeed checks that this is still so.
class Utf8Decoder
{
public:
    QString decode(const QByteArray &bytes);
    // A sequence still open when the input ends becomes U+FFFD.
    QString finish();

private:
    void feed(unsigned char byte, QString &out);

    char32_t m_codePoint = 0;
    int m_needed = 0;                          // continuation bytes still to come
    unsigned char m_low = 0x80, m_high = 0xBF; // allowed range of the next continuation byte
};
