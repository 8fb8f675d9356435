// The traffic log's text and its RTF file, apart from the window: a log edit
// that is never shown, and the file read back by a real RTF reader (unrtf).
#include "logedit.h"
#include "logformat.h"

#include <QtTest>

namespace {

// A stretch of text in one colour. unrtfLines joins neighbours of equal colour, so a line written
// in one format comes back as one Run however many tags the reader puts around it.
struct Run {
    QString text;
    QColor colour; // invalid: the reader's default
    bool operator==(const Run &) const = default;
};

// Lines of coloured text as unrtf --html reads the file; colours as the
// innermost <font color> around each piece of text.
QList<QList<Run>> unrtfLines(const QByteArray &rtf, QString *error)
{
    // The directory and the file in it are deleted when this goes out of scope, so it has to
    // outlive the unrtf process.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.rtf"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(rtf) != rtf.size()) {
        *error = f.errorString();
        return {};
    }
    // Closing flushes what QFile still buffers; without it unrtf could read a shortened file.
    f.close();
    QProcess unrtf;
    unrtf.start(QStringLiteral("unrtf"), {QStringLiteral("--html"), path});
    // Also false when the program could not be started, so a missing unrtf and one that takes over
    // ten seconds both end here.
    if (!unrtf.waitForFinished(10000) || unrtf.exitCode() != 0) {
        *error = QStringLiteral("unrtf missing or failed: scripts/setup installs it");
        return {};
    }
    QString html = QString::fromUtf8(unrtf.readAllStandardOutput());
    // 6 is the length of "<body>": the head and its title must not be taken for log text.
    html = html.mid(html.indexOf(QLatin1String("<body>")) + 6);
    html.remove(QLatin1Char('\n'));

    // Starts with one empty line, so that lines.last() is valid before the first <br>.
    QList<QList<Run>> lines{{}};
    // The bottom entry, the invalid default colour, is never popped, so colours.last() is valid
    // even with a stray closing tag.
    QList<QColor> colours{QColor()}; // one entry per open <font> or <span>
    // Groups: 1 the slash of a closing tag, 2 the tag's name, 3 its attributes, 4 the text between
    // tags. Group 4 is filled only where the other three are empty.
    static const QRegularExpression token(QStringLiteral("<(/?)(\\w+)([^>]*)>|([^<]+)"));
    static const QRegularExpression colourAttr(QStringLiteral("color=\"(#[0-9a-fA-F]{6})\""));
    static const QRegularExpression entity(QStringLiteral("&#(\\d+);"));
    for (auto it = token.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QString tag = m.captured(2);
        if (!m.captured(4).isEmpty()) {
            QString text = m.captured(4);
            // Matches afresh after each replacement, because the text has changed length; "&#123;"
            // becomes "{".
            for (auto e = entity.match(text); e.hasMatch(); e = entity.match(text))
                text.replace(e.captured(0), QChar(e.captured(1).toInt()));
            text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
            text.replace(QLatin1String("&lt;"), QLatin1String("<"));
            text.replace(QLatin1String("&gt;"), QLatin1String(">"));
            // Has to come last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand
            // first would turn it into "<".
            text.replace(QLatin1String("&amp;"), QLatin1String("&"));
            QList<Run> &line = lines.last();
            if (!line.isEmpty() && line.last().colour == colours.last())
                line.last().text += text;
            else
                line.append(Run{text, colours.last()});
        } else if (tag == QLatin1String("br")) {
            lines.append(QList<Run>());
        } else if (tag == QLatin1String("font") || tag == QLatin1String("span")) {
            if (m.captured(1).isEmpty()) {
                const auto c = colourAttr.match(m.captured(3));
                // A tag without a colour pushes the current one again, so that its closing tag
                // pops its own entry and not that of an outer tag.
                colours.append(c.hasMatch() ? QColor(c.captured(1)) : colours.last());
            } else if (colours.size() > 1) {
                colours.removeLast();
            }
        }
    }
    // A <br> after the last text has opened a line with nothing in it; dropping it makes the count
    // that of the lines written. Empty lines further up stay.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name with "_data" first,
// to fill the table of rows that QFETCH reads.
class TestLogFormat : public QObject {
    Q_OBJECT

private slots:
    void logText_data();
    void logText();
    void rtfReadBack_data();
    void rtfReadBack();
    void rtfSizes();
};

void TestLogFormat::logText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString dot(QChar(0x00B7));
    QTest::newRow("ASCII") << QByteArray("*RFV01056.78") << QStringLiteral("*RFV01056.78");
    // The length is given because the NUL would otherwise end the array after three bytes. Each of
    // the four control bytes gives a dot of its own.
    QTest::newRow("CR, LF, NUL, DEL") << QByteArray("a\r\n\0\x7F", 5) << QStringLiteral("a") + dot + dot + dot + dot;
    // Two bytes a character, in GBK: C4 E3 and BA C3.
    QTest::newRow("Chinese") << QByteArray("\xC4\xE3\xBA\xC3") << QStringLiteral("你好");
    QTest::newRow("lone lead byte") << QByteArray("x\xC4") << QStringLiteral("x") + dot;
    QTest::newRow("none") << QByteArray() << QString();
}

void TestLogFormat::logText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(LogText(reinterpret_cast<const std::uint8_t *>(bytes.constData()), int(bytes.size())), text);
}

void TestLogFormat::rtfReadBack_data()
{
    QTest::addColumn<QList<Run>>("written"); // one run a line
    QTest::addColumn<QList<Run>>("read");
    const QColor blue(0, 0, 255), green(0, 128, 0), red(255, 0, 0);
    QTest::newRow("RTF's own characters stay text")
        << QList<Run>{{QStringLiteral("{\\}x} {"), blue}} << QList<Run>{{QStringLiteral("{\\}x} {"), blue}};
    // U+1D11E takes two UTF-16 units in a QString, so the writer must not lose or separate the
    // halves.
    QTest::newRow("Chinese and beyond the basic plane") << QList<Run>{{QStringLiteral("液位你好 \U0001D11E"), green}}
                                                        << QList<Run>{{QStringLiteral("液位你好 \U0001D11E"), green}};
    // Four lines but three colours: the third line has to find the first one's blue again after
    // green came between.
    QTest::newRow("colours kept per line, shared in the table") << QList<Run>{{QStringLiteral(" TX: 24 21"), blue},
                                                                              {QStringLiteral("  2A 52"), green},
                                                                              {QStringLiteral(" TX: 24 21"), blue},
                                                                              {QStringLiteral("red"), red}}
                                                                << QList<Run>{{QStringLiteral(" TX: 24 21"), blue},
                                                                              {QStringLiteral("  2A 52"), green},
                                                                              {QStringLiteral(" TX: 24 21"), blue},
                                                                              {QStringLiteral("red"), red}};
    QTest::newRow("no colour: the reader's automatic black")
        << QList<Run>{{QStringLiteral("plain"), QColor()}} << QList<Run>{{QStringLiteral("plain"), Qt::black}};
    // The literal is split because a hexadecimal escape takes all the digits that follow: "\x1Bb"
    // would be a single escape.
    QTest::newRow("control codes do not reach the file") << QList<Run>{{QStringLiteral("a\x01\x1B"
                                                                                       "b"),
                                                                        blue}}
                                                         << QList<Run>{{QStringLiteral("ab"), blue}};
}

void TestLogFormat::rtfReadBack()
{
#ifdef Q_OS_WIN
    QSKIP("under Wine a Linux program's output does not come back to a Windows one (unrtf runs on Linux)");
#endif
    QFETCH(QList<Run>, written);
    QFETCH(QList<Run>, read);
    TLogEdit log;
    log.setFont(QFont(QStringLiteral("MS Sans Serif")));
    for (const Run &r : written) {
        QTextCharFormat f;
        // An invalid colour leaves the foreground unset, which differs from setting black: the
        // file then names no colour for the line.
        if (r.colour.isValid())
            f.setForeground(r.colour);
        f.setFontPointSize(12);
        log.AppendLine(r.text, f);
    }
    const QByteArray rtf = LogToRtf(&log);
    QVERIFY(rtf.startsWith("{\\rtf1"));
    QString error;
    const QList<QList<Run>> lines = unrtfLines(rtf, &error);
    // Checked before the line count, so that a missing reader is reported as such and not as a
    // wrong number of lines.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(lines.size(), read.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The reader may open a line with an empty run in the default colour.
        QList<Run> runs = lines[i];
        runs.removeIf([](const Run &r) { return r.text.isEmpty(); });
        QCOMPARE(runs.size(), 1);
        // unrtf folds a run of spaces into one.
        static const QRegularExpression spaces(QStringLiteral(" +"));
        // Folds a copy of the expected text in the same way: "  2A 52" is compared as " 2A 52".
        QCOMPARE(runs[0].text, QString(read[i].text).replace(spaces, QStringLiteral(" ")));
        QCOMPARE(runs[0].colour, read[i].colour);
    }
}

// Looks at the RTF source itself and needs no reader, so unlike rtfReadBack it is not skipped on
// Windows.
void TestLogFormat::rtfSizes()
{
    TLogEdit log;
    QFont font(QStringLiteral("A{c}"));
    // At 96 dots an inch 11 px are 8.25 points, or 16.5 half points, the unit of \fs; hence the 17
    // below.
    font.setPixelSize(11);
    log.setFont(font);
    QByteArray rtf = LogToRtf(&log);
    // An empty log is a file with no paragraph; the face's name stays text.
    QVERIFY2(rtf.startsWith("{\\rtf1") && !rtf.contains("\\par\n"), rtf.constData());
    QVERIFY2(rtf.contains("\\fs17\n"), rtf.constData()); // 11 px in half points, rounded up
    QVERIFY2(rtf.contains(" A\\{c\\};}"), rtf.constData());

    QTextCharFormat sized;
    sized.setFontPointSize(12);
    log.AppendLine(QStringLiteral("sized"), sized);
    // An empty format has no size, so the line takes that of the log's font, \fs17, and not the 12
    // points of the line before.
    log.AppendLine(QStringLiteral("default"), QTextCharFormat());
    rtf = LogToRtf(&log);
    QVERIFY2(rtf.contains("\\fs24 sized\\par\n"), rtf.constData());
    QVERIFY2(rtf.contains("\\fs17 default\\par\n"), rtf.constData());
}

// Creates the application object before the tests run; fonts and the log edit cannot do without
// one.
QTEST_MAIN(TestLogFormat)
#include "tst_logformat.moc"
