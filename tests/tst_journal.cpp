// The session journal on real files: its lines, its file names, sessions,
// the size limit, a folder or disk that takes nothing, a target that is no
// file, one that stalls, and a wall clock that steps back.
#include "journal.h"
#include "journal_files.h"
#include "journalline.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include "stalled_folder.h"
#endif

namespace {

// Takes ints so that values such as 0xA5 need no cast at the call, and appends them one by one, so
// a 0x00 is kept as data instead of ending a string.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v);
    return out;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot named with _data fills the
// table for the slot it is named after. Tests that write files each make their own temporary
// folder and Journal, so none relies on what an earlier one left.
class TestJournal : public QObject {
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void head();
    void fileNames();
    void session();
    void neverOverwrites();
    void newFilePerSession();
    void appendsToAGivenFile();
    void sizeLimit();
    void unwritableFolder();
    void refusesWhatIsNoFile_data();
    void refusesWhatIsNoFile();
    void fullTmpfs();
    void stalledDisk();
    void endLeavesAStalledFile();
    void clockStepsBack();
    void defaultFolder();
};

void TestJournal::lines_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("line");
    // The kinds travel through the table as plain int, which needs no metatype registration;
    // lines() casts them back.
    const auto tx = int(JournalKind::Tx), rx = int(JournalKind::Rx), text = int(JournalKind::Text);
    QTest::newRow("read request") << tx << QByteArray("$!DO0139\r\n") << QByteArray("TX 24 21 44 4F 30 31 33 39 0D 0A");
    QTest::newRow("reply") << rx << QByteArray("*RFV01056.78B1\r\n")
                           << QByteArray("RX 2A 52 46 56 30 31 30 35 36 2E 37 38 42 31 0D 0A");
    // 00 and 0F need their leading zero, and A5 and FF are negative where char is signed, so a
    // sign-extending conversion would show here.
    QTest::newRow("every nibble") << rx << Bytes({0x00, 0x0F, 0xA5, 0xFF, 0x7E}) << QByteArray("RX 00 0F A5 FF 7E");
    // With no bytes the tag keeps its trailing space: "TX " and then the line break.
    QTest::newRow("nothing") << tx << QByteArray() << QByteArray("TX ");
    // Text has no tag and is not turned into hex: its UTF-8 bytes stand in the line as they are.
    QTest::newRow("text") << text << QStringLiteral("设置 阻尼系数 5").toUtf8()
                          << QStringLiteral("设置 阻尼系数 5").toUtf8();
    // A port name is the operator's text: it must not start a line of its own.
    QTest::newRow("line breaks") << text << QByteArray("打开串口 a\r\nb") << QByteArray("打开串口 a  b");
}

void TestJournal::lines()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, line);
    // 23 ms must come out as .023. The stamp has a fixed width of 23 characters and a space
    // follows, which is why other tests cut lines with left(23) and mid(24).
    const QDateTime when(QDate(2026, 12, 22), QTime(7, 6, 1, 23));
    QCOMPARE(JournalLine(when, JournalKind(kind), data), "2026-12-22 07:06:01.023 " + line + '\n');
}

void TestJournal::head()
{
    // A fixed offset, so the result does not hang on the zone of the machine: 8 * 3600 = 28800 s
    // gives UTC+08:00. The empty last argument leaves out the 接续 part.
    const QDateTime utc8(QDate(2026, 12, 22), QTime(7, 6, 1), QTimeZone(8 * 3600));
    QCOMPARE(QString::fromUtf8(JournalHead(utc8, QStringLiteral("level-console 1.1"), QString())),
             QStringLiteral("2026-12-22 07:06:01.000 调试日志 level-console 1.1 时区 UTC+08:00\n"));
    // -(10800 + 1800) = -12600 s must read UTC-03:30: the sign stands once, in front, and the half
    // hour is not rounded away.
    const QDateTime west(QDate(2026, 12, 22), QTime(7, 6, 1), QTimeZone(-(3 * 3600 + 1800)));
    QCOMPARE(QString::fromUtf8(JournalHead(west, QStringLiteral("levelctl"), QStringLiteral("a.txt"))),
             QStringLiteral("2026-12-22 07:06:01.000 调试日志 levelctl 时区 UTC-03:30 接续 a.txt\n"));
}

void TestJournal::fileNames()
{
    // The 999 ms are cut, not rounded up, so the name says 03-04-05. Number 1 adds no suffix,
    // while 3 adds _3.
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5, 999));
    QCOMPARE(JournalFileName(QStringLiteral("调试日志"), when, 1), QStringLiteral("调试日志_2026-01-02_03-04-05.txt"));
    QCOMPARE(JournalFileName(QStringLiteral("run"), when, 3), QStringLiteral("run_2026-01-02_03-04-05_3.txt"));
}

void TestJournal::session()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("新建/日志")); // made when missing
    Journal j;
    QSignalSpy opened(&j, &Journal::opened);
    QVERIFY(!j.active());
    j.tx("x", 1); // before a session: nowhere to go, and no failure
    j.startInFolder(folder, QStringLiteral("/dev/pts/7"), 19200);
    QVERIFY(j.active());
    j.tx("$!DO0139\r\n", 10);
    j.rx("*RFV01056.78B1\r\n", 16);
    // The three echoes below take the three verdicts in turn: Confirmed adds 已确认, Differs adds 未确认
    // and None adds nothing after the value. The value written is the echoed text with its zeros,
    // 000005, not the number that was set.
    j.setting(level::Setting::Damping, 5);
    j.echo(QStringLiteral("SZN"), QStringLiteral("01"), QStringLiteral("000005"), level::EchoVerdict::Confirmed);
    j.setting(level::Setting::UploadInterval, 7);
    j.echo(QStringLiteral("SZN"), QStringLiteral("01"), QStringLiteral("000005"), level::EchoVerdict::Differs);
    j.setting(level::Setting::Id, 3);
    j.unanswered();
    j.echo(QStringLiteral("SID"), QStringLiteral("03"), QStringLiteral("000003"), level::EchoVerdict::None);
    j.hungUp(QStringLiteral("/dev/pts/7"));
    j.returned(QStringLiteral("/dev/pts/7"));
    j.logCleared(QStringLiteral("清空"), 12, 11);
    j.historyCleared(QStringLiteral("清空曲线"), 86400);
    j.closed(QStringLiteral("/dev/pts/7"));
    // The spy and the file are read right after this, with no turn of the event loop, so by the
    // time flush() returns the lines must be in the file and opened must have been emitted. The
    // session is still running here.
    j.flush();
    QCOMPARE(opened.size(), 1);
    const QString path = opened.at(0).at(0).toString();
    QCOMPARE(j.path(), path);
    QCOMPARE(JournalFiles(folder), QStringList{path});
    QVERIFY2(QFileInfo(path).fileName().startsWith(QStringLiteral("调试日志_20")), qPrintable(path));
    // One entry for the head and one for each call from startInFolder() on; the tx made before it
    // has none. The first entry is only a prefix, since the zone that follows depends on the
    // machine.
    const QStringList expected{
        QStringLiteral("调试日志 %1 时区 ").arg(QCoreApplication::applicationName()),
        QStringLiteral("打开串口 /dev/pts/7 波特率 19200"),
        QStringLiteral("TX 24 21 44 4F 30 31 33 39 0D 0A"),
        QStringLiteral("RX 2A 52 46 56 30 31 30 35 36 2E 37 38 42 31 0D 0A"),
        QStringLiteral("设置 阻尼系数 5"),
        QStringLiteral("应答 SZN ID 01 值 000005 已确认"),
        QStringLiteral("设置 自动上传间隔 7"),
        QStringLiteral("应答 SZN ID 01 值 000005 未确认"),
        QStringLiteral("设置 ID 3"),
        QStringLiteral("设置无应答"),
        QStringLiteral("应答 SID ID 03 值 000003"),
        QStringLiteral("串口已断开 /dev/pts/7"),
        QStringLiteral("已重新连接 /dev/pts/7"),
        QStringLiteral("清空通信记录 清空 txCount 12 rxCount 11"),
        QStringLiteral("清空曲线 清空曲线 点数 86400"),
        QStringLiteral("关闭串口 /dev/pts/7"),
    };
    // The head is checked by its prefix and then replaced with that prefix, so the whole list can
    // be compared at once, which also catches an extra or a missing line.
    QStringList events = JournalEvents(path);
    QVERIFY2(events.value(0).startsWith(expected[0]), qPrintable(events.value(0)));
    events[0] = expected[0];
    QCOMPARE(events, expected);
    // Written in the order handed over, so the times never go back.
    const QStringList lines = JournalLines(path);
    // The stamps run from year to millisecond with fixed widths, so comparing them as strings
    // compares them as times.
    for (qsizetype i = 1; i < lines.size(); ++i)
        QVERIFY(lines[i].left(23) >= lines[i - 1].left(23));
}

void TestJournal::neverOverwrites()
{
    QTemporaryDir dir;
    // Files already named for this second and the next two.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    // The session takes its own time a moment later than now. With three seconds taken, a start
    // delayed by up to two seconds still meets a name in use and has to move on to number 2.
    for (int s = 0; s < 3; ++s) {
        taken << dir.filePath(JournalFileName(QStringLiteral("调试日志"), now.addSecs(s), 1));
        QFile f(taken.back());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me\n");
    }
    Journal j;
    j.startInFolder(dir.path(), QStringLiteral("p"), 9600);
    j.tx("a", 1);
    j.end();
    // A file opened for writing anew would have lost this line, and one opened for appending would
    // have gained more.
    for (const QString &t : taken)
        QCOMPARE(JournalLines(t), QStringList{QStringLiteral("keep me")});
    QVERIFY(!taken.contains(j.path()));
    QVERIFY2(j.path().endsWith(QStringLiteral("_2.txt")), qPrintable(j.path()));
    QCOMPARE(JournalEvents(j.path()).last(), QStringLiteral("TX 61"));
}

void TestJournal::newFilePerSession()
{
    QTemporaryDir dir;
    Journal j;
    j.startInFolder(dir.path(), QStringLiteral("A"), 4800);
    j.tx("1", 1);
    j.closed(QStringLiteral("A"));
    j.logCleared(QStringLiteral("清空"), 1, 0); // after the close, still the session's own
    // No end() before this: starting a session must itself finish the one before, with its lines
    // written to the first file.
    j.startInFolder(dir.path(), QStringLiteral("B"), 115200);
    j.tx("2", 1);
    j.end();
    QVERIFY(!j.active());
    j.tx("3", 1); // after the end: dropped, not written anywhere
    // Both sessions may start within one second, when the names differ only by _2. The checks
    // below take files[0] as the earlier session, so they rely on the order JournalFiles gives.
    const QStringList files = JournalFiles(dir.path());
    QCOMPARE(files.size(), 2);
    // The head is left out of both comparisons by mid(1), because its time zone varies.
    const QStringList a = JournalEvents(files[0]), b = JournalEvents(files[1]);
    QCOMPARE(a.mid(1),
             (QStringList{"打开串口 A 波特率 4800", "TX 31", "关闭串口 A", "清空通信记录 清空 txCount 1 rxCount 0"}));
    QCOMPARE(b.mid(1), (QStringList{"打开串口 B 波特率 115200", "TX 32"}));
}

void TestJournal::appendsToAGivenFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.log"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier\n");
    }
    // A new Journal for each run, as when a program is started twice with the same file. The
    // second run must add to the first run's lines, not replace them.
    for (int run = 0; run < 2; ++run) {
        Journal j;
        QSignalSpy opened(&j, &Journal::opened);
        j.startInFile(path, QStringLiteral("P"), 9600);
        j.rx("\x2a", 1);
        j.end();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), path);
    }
    const QStringList events = JournalEvents(path);
    // One earlier line and three for each run (head, opening, RX): 1 + 2 * 3 = 7. The heads are at
    // 1 and 4, so the runs' own lines start at 2 and 5.
    QCOMPARE(events.size(), 7);
    QCOMPARE(events[0], QStringLiteral("earlier"));
    QCOMPARE(events.mid(2, 2), (QStringList{"打开串口 P 波特率 9600", "RX 2A"}));
    QCOMPARE(events.mid(5, 2), (QStringList{"打开串口 P 波特率 9600", "RX 2A"}));
    QCOMPARE(JournalFiles(dir.path()), QStringList{path});
}

void TestJournal::sizeLimit()
{
    QTemporaryDir dir;
    Journal j;
    j.setFileLimit(1000);
    j.startInFolder(dir.path(), QStringLiteral("P"), 9600);
    const int n = 100;
    for (int i = 0; i < n; ++i) {
        // Padded to three digits, so 7 becomes "007": each frame is unique and its line has a
        // fixed length of 24 + 3 + 8 + 1 = 36 bytes.
        const QByteArray frame = QByteArray::number(i).rightJustified(3, '0');
        j.tx(frame.constData(), frame.size());
    }
    j.end();
    const QStringList files = JournalFiles(dir.path());
    // The 100 frames alone take 3600 bytes, more than three files of 1000 can hold, so there must
    // be at least four, before the heads are even counted.
    QVERIFY2(files.size() >= 4, qPrintable(files.join(' ')));
    // Counts on across the files and is not reset for each one. A frame lost, repeated or out of
    // order at a file change makes the next comparison fail.
    int next = 0;
    QString before;
    for (const QString &f : files) {
        // The limit covers the whole file, its head and port line included, so a new file has to
        // begin before the line that would pass 1000 bytes.
        QVERIFY2(QFileInfo(f).size() <= 1000, qPrintable(f));
        const QStringList events = JournalEvents(f);
        // before is empty only for the first file; from then on it holds the path of the file just
        // checked, which the next head must name.
        if (before.isEmpty()) {
            QVERIFY(!events[0].contains(QStringLiteral("接续")));
            QCOMPARE(events[1], QStringLiteral("打开串口 P 波特率 9600"));
        } else {
            // Each file says which one it continues and what the session is.
            QVERIFY2(events[0].endsWith(QStringLiteral(" 接续 ") + QFileInfo(before).fileName()),
                     qPrintable(events[0]));
            // 串口 instead of 打开串口: the port was not opened again, only the file is new.
            QCOMPARE(events[1], QStringLiteral("串口 P 波特率 9600"));
        }
        for (const QString &e : events.mid(2)) {
            const QByteArray frame = QByteArray::number(next++).rightJustified(3, '0');
            QCOMPARE(e, QString::fromLatin1("TX " + JournalHex(frame)));
        }
        before = f;
    }
    QCOMPARE(next, n); // nothing lost or doubled across the files
}

void TestJournal::unwritableFolder()
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("file"));
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    Journal j;
    QSignalSpy failed(&j, &Journal::failed);
    // A path below a plain file cannot be made by root either, whereas a folder without write
    // permission would not stop root.
    j.startInFolder(blocker + QStringLiteral("/sub"), QStringLiteral("P"), 9600); // below a file: no folder
    for (int i = 0; i < 1000; ++i)
        j.tx("a", 1);
    j.flush();
    for (int i = 0; i < 1000; ++i)
        j.tx("a", 1);
    j.flush();
    // 2000 lines and two flushes bring one failed signal: lines handed over after the failure are
    // dropped without another report.
    QCOMPARE(failed.size(), 1);
    QVERIFY(!j.active());
    QVERIFY2(j.failure().contains(blocker), qPrintable(j.failure()));
    QCOMPARE(j.failure(), failed.at(0).at(0).toString());
    // The next session tries again.
    j.startInFolder(dir.filePath(QStringLiteral("ok")), QStringLiteral("P"), 9600);
    QVERIFY(j.active());
    // Starting a session clears the failure of the one before; the text must not linger in a
    // journal that works.
    QVERIFY(j.failure().isEmpty());
    j.tx("b", 1);
    j.end();
    // Still the one from the first session: the good session adds none.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(JournalEvents(JournalFiles(dir.filePath(QStringLiteral("ok"))).value(0)).last(), QStringLiteral("TX 62"));
}

void TestJournal::refusesWhatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo" << QStringLiteral("它是命名管道（FIFO），不是普通文件");
    QTest::newRow("device") << "device" << QStringLiteral("它是设备，不是普通文件");
    QTest::newRow("folder") << "folder" << QStringLiteral("它是文件夹，不是普通文件");
    QTest::newRow("socket") << "socket" << QStringLiteral("它是套接字，不是普通文件");
}

// A FIFO nobody reads would hold the journal for ever, and a device or a
// socket keeps nothing: refused when the session starts, with the reason.
void TestJournal::refusesWhatIsNoFile()
{
#ifndef Q_OS_LINUX
    QSKIP("FIFOs, device nodes and sockets: on Linux");
#else
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString target = dir.filePath(QStringLiteral("target"));
    // Taken before the device case points target elsewhere. For that case it names a file that
    // does not exist, so /dev/full is never opened by the helper code below.
    const QByteArray name = QFile::encodeName(target);
    int sock = -1;
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == QLatin1String("device")) {
        // /dev/full opens like a file and refuses only the writes, so the expected reason shows
        // that the kind of target was looked at, not just a write that failed.
        target = QStringLiteral("/dev/full");
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(target));
    } else {
        sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Strictly less leaves room for the closing zero, which the zeroed addr supplies after the
        // memcpy.
        QVERIFY(size_t(name.size()) < sizeof addr.sun_path);
        std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
        // bind() is what creates the socket's entry in the folder; without it there would be
        // nothing at the path.
        QCOMPARE(::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    }
    // QVERIFY and QCOMPARE return from the function when they fail, so the descriptor is closed by
    // a guard and not by a last statement.
    auto closeSocket = qScopeGuard([sock] {
        if (sock >= 0)
            ::close(sock);
    });
    Journal j;
    QSignalSpy failed(&j, &Journal::failed);
    j.startInFile(target, QStringLiteral("P"), 9600);
    for (int i = 0; i < 100; ++i)
        j.tx("a", 1);
    // Stays -1 unless the way out is used. Opening a FIFO for reading with O_NONBLOCK returns at
    // once, and a writer blocked in its own open can then go on, so a hang becomes a failed check
    // instead of a test that never ends.
    int reader = -1;
    QVERIFY(ReturnsWithin(
        5000, [&] { j.end(); },
        [&] { reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK); })); // lets a FIFO's open through
    if (reader >= 0)
        ::close(reader);
    QCOMPARE(failed.size(), 1);
    QVERIFY2(j.failure().contains(target) && j.failure().contains(reason), qPrintable(j.failure()));
#endif
}

void TestJournal::fullTmpfs()
{
#ifdef Q_OS_LINUX
    if (geteuid() != 0)
        QSKIP("mounting a tmpfs needs root");
#else
    QSKIP("a tmpfs is mounted on Linux only");
#endif
    QTemporaryDir dir;
    const QString mount = dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(mount));
    if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=16k", "tmpfs", mount}) != 0)
        QSKIP("cannot mount a tmpfs here");
    // Locals are destroyed in reverse order: first the journal, which may have a file open on the
    // mount, then this guard unmounts, and only then is the temporary folder removed. Moving the
    // journal above this line could leave the mount busy.
    auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mount}); });
    Journal j;
    QSignalSpy failed(&j, &Journal::failed);
    j.startInFolder(mount, QStringLiteral("P"), 9600);
    const QByteArray frame("*RFV01056.78B1\r\n");
    int handed = 0;
    for (; handed < 2000; ++handed) { // 2000 lines of 72 bytes: far more than 16 KiB
        j.rx(frame.constData(), frame.size());
        // Flushing every 100 lines makes the disk fill while lines are still being handed over, so
        // the rest of the loop runs on a journal that has already failed.
        if (handed % 100 == 99)
            j.flush();
    }
    j.end();
    QCOMPARE(failed.size(), 1);
    QVERIFY(j.failure().contains(QStringLiteral("调试日志无法写入")));
    // What did fit is there, in whole lines: the file ends at a line break.
    const QStringList files = JournalFiles(mount);
    QCOMPARE(files.size(), 1);
    const QStringList events = JournalEvents(files[0]);
    // A line here is 24 + 3 + 47 + 1 = 75 bytes, so 16 KiB holds about 218 of them; 100 leaves
    // room for the head and for what the file system needs.
    QVERIFY2(events.size() > 100, qPrintable(QString::number(events.size())));
    // Each line is compared with the whole frame, so a last line cut short by the full disk would
    // be found.
    for (const QString &e : events.mid(2))
        QCOMPARE(e, QString::fromLatin1("RX " + JournalHex(frame)));
}

// A folder that takes nothing for a while (a network share that hangs): the
// waiting lines are bounded, and what was dropped is said in the file.
void TestJournal::stalledDisk()
{
#ifndef Q_OS_LINUX
    QSKIP("a folder is held with fanotify, on Linux only");
#else
    QTemporaryDir dir;
    StalledFolder stall(dir.path());
    // Without the hold the writer would keep up and nothing would be dropped, so the test would
    // say nothing.
    if (!stall.holding())
        QSKIP("holding a folder's opens (fanotify) needs root");
    Journal j;
    j.startInFolder(dir.path(), QStringLiteral("P"), 9600);
    QTest::qWait(700); // the writer is now stuck opening its file
    // Has to be well above the number of lines the journal keeps waiting, or none would be lost
    // and the check on lost would fail.
    const int handed = 250000;
    for (int i = 0; i < handed; ++i)
        j.tx("a", 1);
    // Released before end(), so the writer can still write out what is waiting. A delay that
    // passes is not a failure: failure() must stay empty.
    stall.release();
    j.end();
    QCOMPARE(j.failure(), QString());
    const QStringList files = JournalFiles(dir.path());
    QCOMPARE(files.size(), 1);
    const QStringList lines = JournalLines(files[0]);
    // The space and the $ tie the match to complete TX lines, so the head, the opening and the
    // lost-lines notes are not counted.
    const qsizetype written = lines.filter(QRegularExpression(QStringLiteral(" TX 61$"))).size();
    const QRegularExpression lostLine(QStringLiteral(" 有 (\\d+) 条记录因磁盘太慢未能写入$"));
    qsizetype lost = 0;
    // Adds up the notes, as there may be more than one.
    for (const QString &l : lines)
        if (const auto m = lostLine.match(l); m.hasMatch())
            lost += m.captured(1).toLongLong();
    QVERIFY2(lost > 0 && written < handed, qPrintable(QStringLiteral("%1 written, %2 lost").arg(written).arg(lost)));
    // If 100000 lines were written, for example, the notes must add up to 150000.
    QCOMPARE(written + lost, qsizetype(handed)); // each line either written or counted
#endif
}

// The end of a session does not wait for a file that has stopped taking
// anything: it says how many lines were not written, and the next session
// starts afresh.
void TestJournal::endLeavesAStalledFile()
{
#ifndef Q_OS_LINUX
    QSKIP("a folder is held with fanotify, on Linux only");
#else
    QTemporaryDir dir;
    // Only held is stalled; free lets the next session show that the journal itself is usable
    // again.
    const QString held = dir.filePath(QStringLiteral("held")), free = dir.filePath(QStringLiteral("free"));
    QVERIFY(QDir().mkdir(held));
    StalledFolder stall(held);
    if (!stall.holding())
        QSKIP("holding a folder's opens (fanotify) needs root");
    Journal j;
    QSignalSpy failed(&j, &Journal::failed);
    j.startInFolder(held, QStringLiteral("P"), 9600);
    for (int i = 0; i < 1000; ++i)
        j.tx("a", 1);
    j.closed(QStringLiteral("P"));
    // flush() and end() share the 5000 ms, so neither may wait for the writer without a bound. If
    // they overrun, releasing the folder lets the test finish.
    QVERIFY(ReturnsWithin(
        5000,
        [&] {
            j.flush();
            j.end();
        },
        [&] { stall.release(); }));
    QCOMPARE(failed.size(), 1);
    // 1000 TX lines and the closing line make 1001; the head and the opening line are not in the
    // count.
    QCOMPARE(j.failure(), QStringLiteral("调试日志无法写入 %1：写入停滞，有 1001 条记录未能写入").arg(held));
    QVERIFY(!j.active());

    // The same Journal starts again after a writer of its own got stuck, so the new session must
    // not wait for the old one.
    j.startInFolder(free, QStringLiteral("P"), 9600);
    QVERIFY(j.active());
    QCOMPARE(j.failure(), QString());
    j.tx("b", 1);
    j.end();
    QCOMPARE(JournalEvents(JournalFiles(free).value(0)).mid(1), (QStringList{"打开串口 P 波特率 9600", "TX 62"}));
    // Let go, the stalled writer writes nothing of what it was said to have lost.
    stall.release();
    // Time for the freed writer to get through its open and do whatever it still would do, before
    // the sizes are read.
    QTest::qWait(200);
    // The file may well exist, since the held open can create it. It has to be empty: lines
    // reported as lost must not turn up later.
    for (const QString &f : JournalFiles(held))
        QCOMPARE(QFileInfo(f).size(), 0);
#endif
}

// The wall clock set back while a session runs (by hand, by a time server):
// the line where it happened says from when to when, so that the times
// around it are read right. The time a reply took never depends on it.
void TestJournal::clockStepsBack()
{
    QTemporaryDir dir;
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    // Atomic, because the journal calls the clock through the lambda and the test need not know on
    // which thread.
    std::atomic<qint64> wall{start};
    Journal j;
    // Set before the session starts, so that the head and the opening line already carry this
    // clock's time.
    j.setWallClock([&] { return wall.load(); });
    j.startInFolder(dir.path(), QStringLiteral("P"), 9600);
    j.tx("a", 1);
    wall += 5000; // forward: nothing to say
    j.tx("b", 1);
    wall -= 3600000;
    j.tx("c", 1);
    wall -= 20; // behind the last line, if only a little
    j.tx("d", 1);
    j.end();
    const QStringList lines = JournalLines(JournalFiles(dir.path()).value(0));
    // Head, opening, a, b, step, c, step, d: the two step lines are at 4 and 6, each just before
    // the line that first met the earlier time. The jump forward adds none.
    QCOMPARE(lines.size(), 8);
    // Captures the line's own stamp, the time stepped from and the time stepped to.
    const QRegularExpression step(QStringLiteral("^(\\S+ \\S+) 系统时钟回拨 从 (\\S+ \\S+) 到 (\\S+ \\S+)$"));
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
    auto at = [&](const QString &text) { return QDateTime::fromString(text, format).toMSecsSinceEpoch(); };
    // The step lines are compared with themselves here, so this checks only where the other lines
    // stand; their own text is checked in the loop below.
    QCOMPARE(JournalEvents(JournalFiles(dir.path()).value(0)).mid(2),
             (QStringList{"TX 61", "TX 62", lines[4].mid(24), "TX 63", lines[6].mid(24), "TX 64"}));
    for (int i : {4, 6}) {
        const auto m = step.match(lines[i]);
        QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
        QCOMPARE(m.captured(1), m.captured(3)); // the line's own time is the new one
        QCOMPARE(at(lines[i + 1].left(23)), at(m.captured(3)));
    }
    const auto first = step.match(lines[4]), second = step.match(lines[6]);
    // From where it would be now, by the steady clock, to where it was set.
    QVERIFY2(qAbs(at(first.captured(2)) - (start + 5000)) < 2000, qPrintable(lines[4]));
    QCOMPARE(at(first.captured(3)), start + 5000 - 3600000);
    QCOMPARE(at(second.captured(3)), start + 5000 - 3600000 - 20);
    // The clock stood at start + 5000 - 3600000 when c was written, and time can only have passed
    // since, so the from time is that or later.
    QVERIFY2(at(second.captured(2)) >= start + 5000 - 3600000, qPrintable(lines[6]));
}

void TestJournal::defaultFolder()
{
#ifndef Q_OS_LINUX
    QSKIP("the documents folder follows HOME on Linux only");
#endif
    // Not the real documents folder: a home of the test's own.
    QTemporaryDir home;
    // Read before anything is changed. qgetenv() gives a null array for a variable that is not
    // set, which the guard uses to unset it again instead of leaving it empty.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME"),
                     oldChosen = qgetenv("LEVEL_JOURNAL_DIR");
    auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);
        oldChosen.isNull() ? qunsetenv("LEVEL_JOURNAL_DIR") : qputenv("LEVEL_JOURNAL_DIR", oldChosen);
    });
    qputenv("HOME", home.path().toLocal8Bit());
    // On Linux Qt looks in this folder for the user's own choice of documents folder. Pointing it
    // into the empty home leaves none to find, so the answer is HOME/Documents.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toLocal8Bit());
    // A value left over from the caller would win over the default, as the last check shows.
    qunsetenv("LEVEL_JOURNAL_DIR");
#ifdef Q_OS_WIN
    // The shell's documents folder, whatever HOME says.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
#else
    const QString documents = home.filePath(QStringLiteral("Documents"));
#endif
    QCOMPARE(JournalFolder(), QDir(documents).filePath(QStringLiteral("液位计调试日志")));
    // Taken as it stands, with no folder name added and no need to exist. It must also be read at
    // each call, since JournalFolder() has already answered once.
    qputenv("LEVEL_JOURNAL_DIR", "/somewhere/else");
    QCOMPARE(JournalFolder(), QStringLiteral("/somewhere/else"));
}

// Makes a QCoreApplication, which gives session() its application name and lets qWait() run
// events, without needing a display.
QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
