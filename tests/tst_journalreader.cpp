// Journals read back: what the reader refuses and where, what it counts,
// how it maps the RX lines of a chunk to its frames, which setting an echo
// or a silence settles, files that continue one another, and breaks.
#include "journalreader.h"
#include "replies.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// A journal written line by line, 100 ms apart from 08:00:00 on.
struct Writer {
    QStringList lines;
    QDateTime at{QDate(2026, 12, 22), QTime(8, 0), Qt::UTC};

    Writer &operator<<(const QString &event)
    {
        lines << at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + event;
        at = at.addMSecs(100);
        return *this;
    }
    Writer &head(const QString &continues = {})
    {
        return *this << QStringLiteral("调试日志 levelctl 1.1 时区 UTC+08:00") +
                            (continues.isEmpty() ? QString() : QStringLiteral(" 接续 ") + continues);
    }
    Writer &open(const QString &port = QStringLiteral("/dev/pts/3"))
    {
        return head() << "打开串口 " + port + " 波特率 9600";
    }
    Writer &tx(const char *keyword, int id, int damping = 1, int interval = 0)
    {
        return *this << "TX " + QString::fromLatin1(FrameHex(keyword, id, damping, interval));
    }
    Writer &rx(const QByteArray &chunk, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            *this << "RX " + QString::fromLatin1(Hex(chunk));
        return *this;
    }
    QString save(const QTemporaryDir &dir, const QString &name, const QByteArray &end = "\n") const
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        f.write(lines.join(QLatin1Char('\n')).toUtf8() + end);
        return path;
    }
};

QByteArray Rfv(const char *id, const char *value) { return MakeReply("RFV", id, value); }

JournalReading Read(const Writer &w, const QByteArray &end = "\n")
{
    QTemporaryDir dir;
    return ReadJournal({w.save(dir, QStringLiteral("j.txt"), end)});
}

QList<double> Levels(const RecordedGauge &g)
{
    QList<double> out;
    for (const RecordedLevel &l : g.levels)
        out << l.level;
    return out;
}

} // namespace

class TestJournalReader : public QObject {
    Q_OBJECT

private slots:
    void refused_data();
    void refused();
    void countsWhatItCannotPlace();
    void chunksAndTheirFrames();
    void echoesSettleTheSettingTheyName();
    void silencesAndEndedSessions();
    void continuedFiles();
    void breaks();
};

void TestJournalReader::refused_data()
{
    QTest::addColumn<QByteArray>("bad"); // lines put in after a good start
    QTest::addColumn<int>("line");       // the line refused, from 1
    QTest::addColumn<QString>("why");
    QTest::newRow("no time") << QByteArray("hello\n") << 3 << "行首没有时间";
    QTest::newRow("a time that is none") << QByteArray("2026-13-40 25:00:00.000 TX 24\n") << 3 << "行首没有时间";
    QTest::newRow("an empty line") << QByteArray("\n") << 3 << "行首没有时间";
    QTest::newRow("lowercase hex") << QByteArray("2026-12-22 08:00:01.000 RX 2a 52\n") << 3 << "十六进制";
    QTest::newRow("hex run together") << QByteArray("2026-12-22 08:00:01.000 TX 2421\n") << 3 << "十六进制";
    QTest::newRow("not UTF-8") << QByteArray("2026-12-22 08:00:01.000 \xff\xfe\n") << 3 << "UTF-8";
    QTest::newRow("later, after good lines")
        << QByteArray("2026-12-22 08:00:01.000 TX 24\n2026-12-22 08:00:01.000 TX 24\njunk\n") << 5 << "行首没有时间";
}

void TestJournalReader::refused()
{
    QFETCH(QByteArray, bad);
    QFETCH(int, line);
    QFETCH(QString, why);
    QTemporaryDir dir;
    Writer w;
    w.open();
    const QString path = dir.filePath("bad.txt");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(w.lines.join('\n').toUtf8() + '\n' + bad);
    f.close();
    const JournalReading r = ReadJournal({path});
    QVERIFY(r.refused);
    QCOMPARE(r.refused->file, path);
    QCOMPARE(r.refused->line, qint64(line));
    QVERIFY2(r.refused->why.contains(why), qPrintable(r.refused->why));
    QVERIFY2(r.refused->text().startsWith(QStringLiteral("%1 第 %2 行：").arg(path).arg(line)),
             qPrintable(r.refused->text()));

    // A file that is no journal from its first line on, and one not there.
    QFile other(dir.filePath("notes.txt"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("2026-12-22 08:00:00.000 meeting at ten\n");
    other.close();
    const JournalReading notes = ReadJournal({other.fileName()});
    QVERIFY(notes.refused && notes.refused->line == 1);
    const JournalReading missing = ReadJournal({dir.filePath("none.txt")});
    QVERIFY(missing.refused && missing.refused->line == 0 &&
            missing.refused->why.startsWith(QStringLiteral("无法读取")));
}

void TestJournalReader::countsWhatItCannotPlace()
{
    Writer w;
    w.open().tx("read", 1).rx(Rfv("01", "050.00"));
    w << QStringLiteral("总线扫描 找到 ID 07");                        // a line of a newer program
    w << QStringLiteral("应答 SZN ID 01 值 000005 已确认 阻尼系数 5"); // no RX of it before
    w.rx(QByteArray("no frame in here at all"));                       // the session journals no such chunk
    w << QStringLiteral("设置无应答 阻尼系数 2");                      // nothing waits
    w.tx("read", 1).rx(Rfv("01", "051.00"));
    // The last line cut short by a crash is counted too, not refused.
    w << QStringLiteral("TX 24 21 4");
    const JournalReading r = Read(w, QByteArray());
    QVERIFY(!r.refused);
    QCOMPARE(r.record.unplaced, std::size_t(5));
    QCOMPARE(r.record.firstUnplacedLine, qint64(5));
    QCOMPARE(r.record.lines, std::size_t(w.lines.size()));
    QCOMPARE(r.record.gauges.size(), std::size_t(1));
    QCOMPARE(Levels(r.record.gauges[0]), (QList<double>{50, 51}));
}

void TestJournalReader::chunksAndTheirFrames()
{
    // A chunk of N valid frames is journalled as N RX lines of its bytes:
    // line k is its k-th frame. The same chunk again is a chunk of its own.
    const QByteArray three = Rfv("01", "010.00") + "noise" + Rfv("01", "020.00") + Rfv("01", "030.00");
    // A CFV value that is not hexadecimal stops the scan behind it.
    const QByteArray stopped = Rfv("02", "040.00") + MakeReply("CFV", "02", "00G123") + Rfv("02", "099.00");
    Writer w;
    w.open().rx(three, 3).rx(three, 3).rx(Rfv("01", "011.00"), 2).rx(stopped, 2);
    w << QStringLiteral("清空通信记录 按钮 txCount 0 rxCount 10");
    w.rx(Rfv("01", "011.00"));
    const JournalReading r = Read(w);
    QVERIFY(!r.refused);
    QCOMPARE(r.record.unplaced, std::size_t(0));
    QCOMPARE(r.record.rxLines, std::size_t(11));
    QCOMPARE(r.record.logClears, 1);
    QCOMPARE(r.record.gauges.size(), std::size_t(2));
    const RecordedGauge &a = r.record.gauges[0], &b = r.record.gauges[1];
    QCOMPARE(QByteArray::fromStdString(a.id), QByteArray("01"));
    QCOMPARE(Levels(a), (QList<double>{10, 20, 30, 10, 20, 30, 11, 11, 11}));
    QCOMPARE(Levels(b), (QList<double>{40}));
    QCOMPARE(b.badValues, std::size_t(1));
    QCOMPARE(b.replies, std::size_t(2));
    // Each level at its own line's time.
    QCOMPARE(JournalDateTime(a.levels[1].ms).toString("hh:mm:ss.zzz"), QStringLiteral("08:00:00.300"));
    // The end of the log, oldest first.
    QCOMPARE(r.record.logTail.size(), std::size_t(11));
    QCOMPARE(r.record.logTail.back().bytes, Rfv("01", "011.00"));
    QCOMPARE(ReadJournal({}, 0).record.logTail.size(), std::size_t(0));
}

void TestJournalReader::echoesSettleTheSettingTheyName()
{
    Writer w;
    w.open();
    // Damping 5 for two gauges at once; the second answers first.
    w << QStringLiteral("设置 阻尼系数 5");
    w.tx("setDamping", 1, 5);
    w << QStringLiteral("设置 阻尼系数 5");
    w.tx("setDamping", 2, 5);
    w.rx(MakeReply("SZN", "02", "000005")) << QStringLiteral("应答 SZN ID 02 值 000005 已确认 阻尼系数 5");
    w.rx(MakeReply("SZN", "01", "000006")) << QStringLiteral("应答 SZN ID 01 值 000006 未确认 阻尼系数 5");
    // An upload interval, which addresses no gauge: its echo says which took it.
    w << QStringLiteral("设置 自动上传间隔 7");
    w.tx("setUploadTimer", 1, 1, 7);
    w.rx(MakeReply("SZN", "02", "000007"));
    w << QStringLiteral("应答未配对 SZN ID 02 可能的请求 2 个");
    w << QStringLiteral("应答 SZN ID 02 值 000007 已确认 自动上传间隔 7");
    // An older journal names no setting: the oldest that the echo can answer.
    w << QStringLiteral("设置 ID 9");
    w.tx("setID", 9);
    w.rx(MakeReply("SID", "09", "000009")) << QStringLiteral("应答 SID ID 09 值 000009 已确认");
    // An echo that no setting waited for.
    w.rx(MakeReply("SZN", "01", "000003")) << QStringLiteral("应答 SZN ID 01 值 000003");
    const JournalReading r = Read(w);
    QVERIFY(!r.refused);
    QCOMPARE(r.record.unplaced, std::size_t(0));
    const auto &s = r.record.settings;
    QCOMPARE(s.size(), std::size_t(4));
    QCOMPARE(QByteArray::fromStdString(s[0].gauge), QByteArray("01"));
    QCOMPARE(int(s[0].outcome), int(level::EchoVerdict::Differs));
    QCOMPARE(QByteArray::fromStdString(s[0].echoValue), QByteArray("000006"));
    QCOMPARE(QByteArray::fromStdString(s[1].gauge), QByteArray("02"));
    QCOMPARE(int(s[1].outcome), int(level::EchoVerdict::Confirmed));
    QCOMPARE(QByteArray::fromStdString(s[2].gauge), QByteArray("02"));
    QCOMPARE(int(s[2].outcome), int(level::EchoVerdict::Confirmed));
    QCOMPARE(QByteArray::fromStdString(s[3].gauge), QByteArray("09"));
    QCOMPARE(int(s[3].outcome), int(level::EchoVerdict::Confirmed));
    QCOMPARE(s[3].value, 9);
    QCOMPARE(JournalDateTime(s[1].settledMs).toString("hh:mm:ss.zzz"), QStringLiteral("08:00:00.700"));
    // One section a gauge, each with its own settings.
    QCOMPARE(r.record.gauges.size(), std::size_t(3));
    QCOMPARE(r.record.gauges[0].settings, (std::vector<std::size_t>{0}));
    QCOMPARE(r.record.gauges[0].strayEchoes, std::size_t(1));
    QCOMPARE(r.record.gauges[1].settings, (std::vector<std::size_t>{1, 2}));
    QCOMPARE(r.record.gauges[1].unpaired, std::size_t(1));
    QCOMPARE(r.record.gauges[2].settings, (std::vector<std::size_t>{3}));
}

void TestJournalReader::silencesAndEndedSessions()
{
    Writer w;
    w.open();
    w << QStringLiteral("设置 阻尼系数 2");
    w.tx("setDamping", 1, 2);
    w << QStringLiteral("设置 自动上传间隔 7");
    w.tx("setUploadTimer", 1, 1, 7);
    w << QStringLiteral("设置无应答 自动上传间隔 7"); // not the older one: the one named
    w << QStringLiteral("关闭串口 /dev/pts/3");
    // levelctl appends its next run to the same file.
    w.open(QStringLiteral("/dev/pts/4"));
    w << QStringLiteral("设置 ID 4");
    w.tx("setID", 4);
    w << QStringLiteral("设置无应答"); // an older journal's: the oldest waiting
    w << QStringLiteral("设置 阻尼系数 3");
    w.tx("setDamping", 4, 3);
    const JournalReading r = Read(w);
    QVERIFY(!r.refused);
    QCOMPARE(r.record.unplaced, std::size_t(0));
    const auto &s = r.record.settings;
    QCOMPARE(s.size(), std::size_t(4));
    QCOMPARE(int(s[0].outcome), int(level::EchoVerdict::None));
    QVERIFY(s[0].sessionEnded); // the port closed while it waited
    QCOMPARE(int(s[1].outcome), int(level::EchoVerdict::Unanswered));
    QCOMPARE(int(s[2].outcome), int(level::EchoVerdict::Unanswered));
    QCOMPARE(int(s[3].outcome), int(level::EchoVerdict::None));
    QVERIFY(!s[3].sessionEnded); // still waiting where the journal ends
    QCOMPARE(r.record.connections.size(), std::size_t(2));
    QVERIFY(r.record.connections[0].closed && !r.record.connections[1].closed);
    QCOMPARE(r.record.connections[1].port, QStringLiteral("/dev/pts/4"));
    // No gauge answered: the gauges are those the settings were for.
    QCOMPARE(r.record.gauges.size(), std::size_t(2));
    QCOMPARE(QByteArray::fromStdString(r.record.gauges[0].id), QByteArray("01"));
    QCOMPARE(r.record.gauges[0].settings, (std::vector<std::size_t>{0}));
    QCOMPARE(r.record.gauges[1].settings, (std::vector<std::size_t>{2, 3}));
    // The upload interval that no echo placed stays for no gauge in particular.
    QVERIFY(s[1].gauge.empty());
}

void TestJournalReader::continuedFiles()
{
    QTemporaryDir dir;
    Writer first;
    first.open();
    first << QStringLiteral("设置 阻尼系数 4");
    first.tx("setDamping", 1, 4);
    const QString a = first.save(dir, QStringLiteral("调试日志_2026-12-22_08-00-00.txt"));
    Writer second;
    second.at = first.at;
    second.head(QStringLiteral("调试日志_2026-12-22_08-00-00.txt")) << QStringLiteral("串口 /dev/pts/3 波特率 9600");
    second.rx(MakeReply("SZN", "01", "000004")) << QStringLiteral("应答 SZN ID 01 值 000004 已确认 阻尼系数 4");
    second.tx("read", 1).rx(Rfv("01", "012.50"));
    const QString b = second.save(dir, QStringLiteral("调试日志_2026-12-22_08-00-01.txt"));

    // Given the other way round, read in their order: the echo in the second
    // file settles the setting of the first.
    const JournalReading both = ReadJournal({b, a});
    QVERIFY(!both.refused);
    QCOMPARE(both.record.files, (QStringList{a, b}));
    QVERIFY(both.record.missing.isEmpty());
    QCOMPARE(both.record.unplaced, std::size_t(0));
    QCOMPARE(both.record.connections.size(), std::size_t(1));
    QCOMPARE(int(both.record.settings.at(0).outcome), int(level::EchoVerdict::Confirmed));
    QCOMPARE(ReadJournal({a, b, a}).record.files.size(), 2); // a file given twice is read once

    // The second alone: its session known from its own first lines on.
    const JournalReading alone = ReadJournal({b});
    QCOMPARE(alone.record.missing, QStringList{QStringLiteral("调试日志_2026-12-22_08-00-00.txt")});
    QCOMPARE(alone.record.connections.size(), std::size_t(1));
    QCOMPARE(alone.record.connections[0].port, QStringLiteral("/dev/pts/3"));
    QCOMPARE(alone.record.unplaced, std::size_t(1)); // the echo of a setting it never saw
    QCOMPARE(Levels(alone.record.gauges.at(0)), QList<double>{12.5});
}

void TestJournalReader::breaks()
{
    Writer w;
    w.open().rx(Rfv("01", "010.00")).rx(Rfv("01", "011.00"));
    w << QStringLiteral("串口已断开 /dev/pts/3") << QStringLiteral("已重新连接 /dev/pts/3");
    w.rx(Rfv("01", "012.00"));
    w << QStringLiteral("系统时钟回拨 从 2026-12-22 08:00:00.700 到 2026-12-22 07:00:00.000");
    w.rx(Rfv("01", "013.00"));
    w << QStringLiteral("有 12 条记录因磁盘太慢未能写入");
    w.rx(Rfv("01", "014.00")).rx(Rfv("01", "015.00"));
    w << QStringLiteral("关闭串口 /dev/pts/3（收到 SIGTERM）");
    w.open().rx(Rfv("01", "016.00"));
    const JournalReading r = Read(w);
    QVERIFY(!r.refused);
    QCOMPARE(r.record.unplaced, std::size_t(0));
    QList<bool> after;
    for (const RecordedLevel &l : r.record.gauges.at(0).levels)
        after << l.afterBreak;
    QCOMPARE(after, (QList<bool>{false, false, true, true, true, false, true}));
    QCOMPARE(r.record.connections.at(0).hangUps, 1);
    QCOMPARE(r.record.clockSteps, 1);
    QCOMPARE(r.record.linesLost, qint64(12));
    QCOMPARE(r.record.zone, QStringLiteral("UTC+08:00"));
}

QTEST_GUILESS_MAIN(TestJournalReader)
#include "tst_journalreader.moc"
