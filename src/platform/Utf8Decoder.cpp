/*
 * Turns UTF-8 bytes into UTF-16 text with a small state machine whose state lasts between calls.
 * decode copies ASCII runs whole and hands other bytes to feed, which collects a code point until
 * no continuation byte is due; finish closes a sequence left open and readies the decoder for new
 * input.
 */
#include "Utf8Decoder.h"

namespace {
constexpr char16_t replacement = 0xFFFD;
}

QString Utf8Decoder::decode(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        // An ASCII byte inside an open sequence must go through feed, which first writes the
        // U+FFFD.
        if (m_needed == 0 && data[i] < 0x80) {
            // ASCII runs are the bulk of every log: copy them in one go.
            qsizetype end = i;
            while (end < size && data[end] < 0x80)
                ++end;
            out.append(QLatin1StringView(reinterpret_cast<const char *>(data + i), end - i));
            i = end;
            continue;
        }
        feed(data[i++], out);
    }
    return out;
}

QString Utf8Decoder::finish()
{
    if (m_needed == 0)
        return {};
    m_needed = 0;
    return QString(QChar(replacement));
}

void Utf8Decoder::feed(unsigned char byte, QString &out)
{
    if (m_needed > 0) {
        if (byte >= m_low && byte <= m_high) {
            // Six bits join per byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro sign.
            m_codePoint = (m_codePoint << 6) | (byte & 0x3F);
            // A narrowed range holds for the first continuation byte only.
            m_low = 0x80;
            m_high = 0xBF;
            if (--m_needed == 0) {
                if (QChar::requiresSurrogates(m_codePoint)) {
                    out.append(QChar(QChar::highSurrogate(m_codePoint)));
                    out.append(QChar(QChar::lowSurrogate(m_codePoint)));
                } else {
                    out.append(QChar(char16_t(m_codePoint)));
                }
            }
            return;
        }
        // The sequence so far is one maximal subpart; the byte starts afresh.
        out.append(QChar(replacement));
        m_needed = 0;
    }
    m_low = 0x80;
    m_high = 0xBF;
    if (byte < 0x80) {
        out.append(QChar(byte));
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        m_needed = 1;
        m_codePoint = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        m_needed = 2;
        m_codePoint = byte & 0x0F;
        if (byte == 0xE0)
            m_low = 0xA0; // no overlong forms
        else if (byte == 0xED)
            m_high = 0x9F; // no surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        m_needed = 3;
        m_codePoint = byte & 0x07;
        if (byte == 0xF0)
            m_low = 0x90;
        else if (byte == 0xF4)
            m_high = 0x8F; // nothing above U+10FFFF
    } else {
        // A stray continuation byte, C0, C1, or F5 and above: none can start a sequence, so
        // m_needed stays 0.
        out.append(QChar(replacement));
    }
}
