/*
 * Turns raw bytes into printable log text, and a finished log into Rich Text Format bytes. The
 * export walks the document once, building the body while it collects the colours it meets. The
 * header and colour table are put in front afterwards, since readers need the table first but it
 * is complete only after the walk.
 */
#include "logformat.h"
#include "codepage.h"

#include <QList>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

QString LogText(const std::uint8_t *bytes, int n)
{
    const QString decoded = FromCodePage936(QByteArrayView(reinterpret_cast<const char *>(bytes), n));
    QString out;
    out.reserve(decoded.size());
    // Whole code points, not UTF-16 units: half of a surrogate pair would not count as printable
    // by itself.
    for (const char32_t cp : decoded.toUcs4()) {
        // A CR would split the line in the log: no control code stands as it is.
        if (cp == 0xFFFD || !QChar::isPrint(cp))
            out += QChar(0x00B7);
        else
            out += QString::fromUcs4(&cp, 1);
    }
    return out;
}

QByteArray LogToRtf(const QPlainTextEdit *log)
{
    const QTextDocument *doc = log->document();
    // RTF counts in half-points: 10.5 pt gives 21. A font set in pixels has no point size, so at
    // 96 dpi 16 px gives 24, that is 12 pt.
    const int defaultHalfPoints =
        qMax(2, qRound(log->font().pointSizeF() > 0 ? log->font().pointSizeF() * 2 : log->font().pixelSize() * 1.5));
    QList<QColor> colours;
    QByteArray body;
    auto escape = [](const QString &text) {
        QByteArray out;
        for (const QChar ch : text) {
            const ushort u = ch.unicode();
            if (u == '\\' || u == '{' || u == '}') {
                out += '\\';
                out += char(u);
            } else if (u == '\t') {
                out += "\\tab ";
            } else if (u < 0x20) {
                continue; // no control code reaches the file
            } else if (u < 0x80) {
                out += char(u);
            } else {
                // UTF-16 units as signed 16-bit numbers, '?' for readers without
                // Unicode; the group keeps readers that skip too much in step.
                out += "{\\u" + QByteArray::number(static_cast<short>(u)) + "?}";
            }
        }
        return out;
    };
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const bool last = !block.next().isValid();
        // The line break that ends the log leaves an empty last block; writing it would add a
        // blank line. Empty blocks further up still get their paragraph mark.
        if (last && block.text().isEmpty())
            break;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat f = frag.charFormat();
            // Index 0 is the reader's automatic colour, the empty first entry of the table, so
            // collected colours count from 1.
            int cf = 0;
            if (f.hasProperty(QTextFormat::ForegroundBrush)) {
                const QColor c = f.foreground().color();
                qsizetype i = colours.indexOf(c);
                if (i < 0) {
                    colours.append(c);
                    i = colours.size() - 1;
                }
                cf = int(i) + 1;
            }
            const int fs = f.fontPointSize() > 0 ? qRound(f.fontPointSize() * 2) : defaultHalfPoints;
            // The space ends the size number and is swallowed by readers; without it, text
            // starting with a digit would run into the number.
            body += "\\cf" + QByteArray::number(cf) + "\\fs" + QByteArray::number(fs) + ' ' + escape(frag.text());
        }
        body += "\\par\n";
    }
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset134 " +
                     escape(log->font().family()) + ";}}\n{\\colortbl ;";
    for (const QColor &c : colours)
        rtf += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue" +
               QByteArray::number(c.blue()) + ';';
    rtf += "}\n\\pard\\f0\\fs" + QByteArray::number(defaultHalfPoints) + '\n' + body + "}\n";
    return rtf;
}
