// Faults and bad input: a gauge that hangs up and comes back, bytes that
// are no frames, and saves that cannot be written.
#include "console_fixture.h"
#include "locale_mark.h"
#include "rx_lines.h"
#include "sim.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextBlock>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool Mount(const QString &dir, const QString &options)
{
    return QProcess::execute("mount", {"-t", "tmpfs", "-o", options, "tmpfs", dir}) == 0;
}

struct stat Stat(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

QByteArray Content(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One TX line of the read request for device 1: 24 21 44 4F ...
void LogReadRequest(Console &c)
{
    level::BuildRequest("read", 1, 0, 0);
    c.form->LogTx(true);
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InstallFontSubstitutes(); }
    void hangUpDuringReadingAndReturn();
    void badChunksOverThePort();
    void everyByteFlipped();
    void randomChunks();
    void saveToReadOnlyFolder();
    void saveOverReadOnlyFolderFile();
    void saveToFullDisk();
    void saveRefusesWhatIsNoFile_data();
    void saveRefusesWhatIsNoFile();
    void saveKeepsLinksOwnerMode_data();
    void saveKeepsLinksOwnerMode();
    void rewriteThatDoesNotFit_data();
    void rewriteThatDoesNotFit();
};

namespace {

// `levelctl simulate --link PATH` as a process of its own, its log kept.
bool StartSimulate(QProcess &sim, const QString &link)
{
    sim.start(qEnvironmentVariable("LEVELCTL"), {"simulate", "--link", link, "--replace"});
    return sim.waitForReadyRead(5000) && !sim.readLine().isEmpty();
}

// The requests the simulated gauge has logged as received.
int RequestsReceived(QProcess &sim, QByteArray &log)
{
    log += sim.readAllStandardError();
    int n = 0;
    for (const QByteArray &line : log.split('\n'))
        if (line.contains(" rx "))
            n += int(line.count("24 21"));
    return n;
}

const QColor LinkColour(128, 128, 128);

// What the grey lines of the log say, after their time.
QStringList GreyLines(const Console &c)
{
    static const QRegularExpression when(R"(^ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d (\S+)$)");
    QStringList said;
    for (QTextBlock b = c.form->edtInfo->document()->begin(); b.isValid(); b = b.next()) {
        const auto it = b.begin();
        if (!it.atEnd() && it.fragment().charFormat().foreground().color() == LinkColour)
            said << (when.match(b.text()).hasMatch() ? when.match(b.text()).captured(1) : b.text());
    }
    return said;
}

} // namespace

void TestFaults::hangUpDuringReadingAndReturn()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyUSB-gauge");
    qputenv("LEVEL_JOURNAL_DIR", dir.path().toLocal8Bit());
    const auto unset = qScopeGuard([] { qunsetenv("LEVEL_JOURNAL_DIR"); });
    Console c(false);
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    QProcess gauge;
    QVERIFY(StartSimulate(gauge, link));
    SetExtraPortName(link);
    c.click("btn4");
    c.form->cbbCom->setCurrentIndex(c.form->cbbCom->findText(link));
    c.open();
    c.startPeriodicReading();
    QTRY_VERIFY(c.form->PointCount >= 3);
    QVERIFY(c.form->imgOn->isVisible());

    // Unplugged: shown at once, and the window keeps the port as the operator set it.
    gauge.kill();
    QVERIFY(gauge.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(!c.form->imgOn->isVisible(), 500);
    QCOMPARE(c.panel(0), QStringLiteral("串口已断开"));
    QCOMPARE(GreyLines(c), QStringList{QStringLiteral("串口已断开")});
    QVERIFY(c.form->PortOpen);
    QCOMPARE(c.form->btnOpen->text(), QStringLiteral("关闭串口"));
    QVERIFY(c.form->tmrRead->isActive());
    const int tx = c.form->TxCount, points = c.form->PointCount;
    QTest::qWait(500); // five ticks
    QCOMPARE(c.form->TxCount, tx);
    QCOMPARE(c.form->PointCount, points);

    // Plugged back under the same path: reading goes on without a click.
    QVERIFY(StartSimulate(gauge, link));
    QTRY_VERIFY_WITH_TIMEOUT(c.form->imgOn->isVisible(), 1000);
    QCOMPARE(c.panel(0), QStringLiteral("已重新连接"));
    QCOMPARE(GreyLines(c), (QStringList{QStringLiteral("串口已断开"), QStringLiteral("已重新连接")}));
    QTRY_VERIFY_WITH_TIMEOUT(c.form->PointCount >= points + 3, 1000);
    c.click("btnRead"); // stop
    QTest::qWait(200);
    // Every TX line since the return reached the gauge and was answered.
    QByteArray log;
    QCOMPARE(RequestsReceived(gauge, log), c.form->TxCount - tx);
    QCOMPARE(c.form->PointCount - points, c.form->TxCount - tx);
    QVERIFY(EveryRxLineHoldsAFrame(c.form->edtInfo));
    QVERIFY(c.prompts.messages.isEmpty() && c.prompts.failures.isEmpty());
    c.form->Journal1->flush();
    QFile journal(c.form->Journal1->path());
    QVERIFY(journal.open(QIODevice::ReadOnly));
    const QString said = QString::fromUtf8(journal.readAll());
    const qsizetype lost = said.indexOf("串口已断开 " + link), back = said.indexOf("已重新连接 " + link);
    QVERIFY2(lost > 0 && back > lost, qPrintable(said));

    // Unplugged again, then closed by the operator: the return is not taken.
    gauge.kill();
    QVERIFY(gauge.waitForFinished());
    QTRY_VERIFY(!c.form->imgOn->isVisible());
    c.click("btnOpen");
    QVERIFY(!c.form->PortOpen);
    QCOMPARE(c.panel(0), QStringLiteral("状态"));
    QVERIFY(StartSimulate(gauge, link));
    QTest::qWait(3 * TComm::RetryMs);
    QVERIFY(!c.form->imgOn->isVisible());
    QCOMPARE(c.form->btnOpen->text(), QStringLiteral("打开串口"));
    c.open(); // free for the operator's own open
    QVERIFY(c.form->imgOn->isVisible());
    gauge.terminate();
    QVERIFY(gauge.waitForFinished());
    SetExtraPortName({});
}

void TestFaults::badChunksOverThePort()
{
    Console c;
    c.open();
    const QByteArray frame = MakeReply("RFV", "01", "056.78");
    // Whole chunks of noise, NUL bytes, and a valid frame inside 4096 bytes.
    QByteArray big(4096, 'x');
    big.replace(100, 16, frame);
    for (const QByteArray &chunk : {big, QByteArray(4096, '\0'), QByteArray(126, '\0'), QByteArray(16, '\0')}) {
        QVERIFY(c.peer->write(chunk));
        QTest::qWait(120); // a pause ends the chunk
    }
    QCOMPARE(c.form->RxCount, 0);
    QCOMPARE(c.form->PointCount, 0);
    QCOMPARE(c.form->lblID->text(), QString());
    // The port still carries good frames after all that.
    QVERIFY(c.peer->write(QByteArray(20, '\0') + frame));
    QTRY_COMPARE(c.form->PointCount, 1);
    QCOMPARE(c.form->lblValue->text(), LocalText("56.78 %"));
}

void TestFaults::everyByteFlipped()
{
    Console c(false);
    const QByteArray frame = MakeReply("RFV", "01", "056.78");
    int shown = 0;
    for (int at = 0; at < frame.size(); ++at)
        for (const char mask : {'\x01', '\x20', '\x80', '\xFF'}) {
            QByteArray bad = frame;
            bad[at] = char(bad[at] ^ mask);
            const int before = c.form->RxCount;
            c.receive(bad);
            const bool valid = c.form->RxCount != before;
            // Only CR LF are never examined; any other change makes the frame invalid,
            // unless the sum still matches (a flipped value digit and checksum cannot both move).
            if (at >= 14)
                QVERIFY2(valid, qPrintable(QStringLiteral("byte %1").arg(at)));
            else
                QVERIFY2(!valid, qPrintable(QStringLiteral("byte %1 mask %2").arg(at).arg(int(uchar(mask)))));
            shown += valid;
        }
    QCOMPARE(shown, 8);
    QVERIFY(EveryRxLineHoldsAFrame(c.form->edtInfo));
    QVERIFY(c.prompts.failures.isEmpty());
}

void TestFaults::randomChunks()
{
    // Random chunks of every length a port can deliver: whatever is shown is a valid frame.
    Console c(false);
    auto *rng = QRandomGenerator::global();
    const QByteArray frame = MakeReply("RFV", "01", "011.00");
    for (int i = 0; i < 3000; ++i) {
        QByteArray chunk(i % 3 ? rng->bounded(1, 127) : rng->bounded(1, 4097), '\0');
        for (char &b : chunk)
            b = char(rng->bounded(256));
        if (i % 5 == 0 && chunk.size() >= 16)
            chunk.replace(int(rng->bounded(chunk.size() - 15)), 16, frame);
        if (chunk.isEmpty())
            continue;
        c.receive(chunk);
        if (c.form->LogLineCount() > 1500) {
            QVERIFY(EveryRxLineHoldsAFrame(c.form->edtInfo));
            c.form->btnClearClick();
        }
    }
    QVERIFY(EveryRxLineHoldsAFrame(c.form->edtInfo));
    QVERIFY(c.form->PointCount > 0);
}

void TestFaults::saveToReadOnlyFolder()
{
    Console c(false);
    QTemporaryDir dir;
    level::CmdLength = 10;
    c.form->LogTx(true);
    if (::geteuid() == 0) {
        // Root writes through permission bits: a read-only file system stops it.
        if (!Mount(dir.path(), QStringLiteral("ro,size=64k")))
            QSKIP("cannot mount a read-only tmpfs here");
    } else {
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    }
    c.prompts.saveAs = dir.filePath("log.txt");
    c.click("btnSave");
    if (::geteuid() == 0)
        QProcess::execute("umount", {dir.path()});
    QCOMPARE(c.prompts.failures.size(), 1);
    QVERIFY(c.prompts.messages.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath("log.txt")));
    QCOMPARE(c.form->LogLineCount(), 1);
}

void TestFaults::saveToFullDisk()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    Console c(false);
    QTemporaryDir dir;
    if (!Mount(dir.path(), QStringLiteral("size=16k")))
        QSKIP("cannot mount a tmpfs here");
    level::CmdLength = 10;
    for (int i = 0; i < 500; ++i)
        c.form->LogTx(true); // some 30 KB of RTF
    c.prompts.saveAs = dir.filePath("log.txt");
    c.click("btnSave");
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QProcess::execute("umount", {dir.path()});
    QCOMPARE(c.prompts.failures.size(), 1);
    QVERIFY2(c.prompts.failures[0].contains(QStringLiteral("：No space left on device")),
             qPrintable(c.prompts.failures[0]));
    QVERIFY(c.prompts.messages.isEmpty());
    QCOMPARE(left, QStringList()); // neither the file nor a half-written temporary
    QCOMPARE(c.form->LogLineCount(), 500);
}

void TestFaults::saveOverReadOnlyFolderFile()
{
    // A file the operator may write, in a folder that takes no new file: no
    // temporary can be made beside it, so it is written directly.
    Console c(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    QVERIFY(WriteFile(path, "old"));
    const bool root = ::geteuid() == 0;
    if (root) {
        // Root creates files whatever the folder's bits: the save runs as
        // nobody, who owns the file but not the folder.
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    } else {
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    }
    LogReadRequest(c);
    c.prompts.saveAs = path;
    if (root)
        QVERIFY(::setegid(65534) == 0 && ::seteuid(65534) == 0);
    c.click("btnSave");
    if (root)
        QVERIFY(::seteuid(0) == 0 && ::setegid(0) == 0);
    else
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(c.prompts.failures.isEmpty(), qPrintable(c.prompts.failures.value(0)));
    QCOMPARE(c.prompts.messages, QStringList{QStringLiteral("保存完毕")});
    const QByteArray saved = Content(path);
    QVERIFY2(saved.startsWith("{\\rtf1") && saved.contains("24 21 44 4F"), saved.left(60).constData());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"log.txt"});
}

void TestFaults::saveRefusesWhatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo" << QStringLiteral("它是命名管道（FIFO），不是普通文件，未作改动");
    QTest::newRow("device node") << "device" << QStringLiteral("它是设备，不是普通文件，未作改动");
    QTest::newRow("socket") << "socket" << QStringLiteral("它是套接字，不是普通文件，未作改动");
    QTest::newRow("directory") << "directory" << QStringLiteral("它是文件夹，不是普通文件，未作改动");
    QTest::newRow("link to a FIFO") << "link" << QStringLiteral("它是命名管道（FIFO），不是普通文件，未作改动");
}

void TestFaults::saveRefusesWhatIsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("target");
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0644), 0);
    } else if (kind == "link") { // the save follows the link and finds the FIFO
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0644), 0);
        QVERIFY(QFile::link(dir.filePath("fifo"), path));
    } else if (kind == "device") {
        if (::geteuid() != 0)
            QSKIP("making a device node needs root");
        QCOMPARE(::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)), 0); // as /dev/null
    } else if (kind == "socket") {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        QVERIFY(size_t(name.size()) < sizeof addr.sun_path);
        std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    } else {
        QVERIFY(QDir(dir.path()).mkdir("target"));
    }
    const struct stat before = Stat(path);
    const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);

    Console c(false);
    LogReadRequest(c);
    c.prompts.saveAs = path;
    c.click("btnSave");
    if (fd >= 0)
        ::close(fd);
    QCOMPARE(c.prompts.messages, QStringList());
    QCOMPARE(c.prompts.failures.size(), 1);
    QVERIFY2(c.prompts.failures[0].contains(path) && c.prompts.failures[0].contains(reason),
             qPrintable(c.prompts.failures[0]));
    const struct stat after = Stat(path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden), entries);
}

void TestFaults::saveKeepsLinksOwnerMode_data()
{
    // A file shared through another name or owned by someone else is
    // rewritten where it stands; one's own single file is replaced whole.
    QTest::addColumn<bool>("hardLink");
    QTest::addColumn<bool>("otherOwner");
    QTest::newRow("own file") << false << false;
    QTest::newRow("hard link") << true << false;
    QTest::newRow("other owner") << false << true;
}

void TestFaults::saveKeepsLinksOwnerMode()
{
    QFETCH(bool, hardLink);
    QFETCH(bool, otherOwner);
    if (otherOwner && ::geteuid() != 0)
        QSKIP("giving a file to another owner needs root");
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    const QString other = dir.filePath("other name.txt");
    // Longer than the new content: none of it may be left behind that.
    QVERIFY(WriteFile(path, QByteArray("old content ").repeated(10000)));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    if (hardLink)
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    if (otherOwner)
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    const struct stat before = Stat(path);

    Console c(false);
    LogReadRequest(c);
    c.prompts.saveAs = path;
    c.click("btnSave");
    QCOMPARE(c.prompts.failures, QStringList());
    QCOMPARE(c.prompts.messages, QStringList{QStringLiteral("保存完毕")});
    const QByteArray saved = Content(path);
    QVERIFY(saved.startsWith("{\\rtf1") && saved.contains("24 21 44 4F") && !saved.contains("old content"));
    const struct stat after = Stat(path);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_nlink, before.st_nlink);
    if (hardLink)
        QCOMPARE(Content(other), saved);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), hardLink ? 2 : 1);
}

void TestFaults::rewriteThatDoesNotFit_data()
{
    // Each way a file is rewritten where it stands, through each button
    // that saves, on a disk without room for the new content.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    struct Save {
        const char *caption, *button, *name;
    };
    for (const char *kind : {"hard link", "other owner", "read-only folder"})
        for (const Save &s : {Save{"保存", "btnSave", "log.txt"}, Save{"导出曲线", "btnExportChart", "history.csv"},
                              Save{"生成报告", "btnReport", "report.pdf"}})
            QTest::addRow("%s, %s", kind, s.caption) << kind << s.button << s.name;
}

void TestFaults::rewriteThatDoesNotFit()
{
    QFETCH(QString, kind);
    QFETCH(QString, button);
    QFETCH(QString, name);
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs and giving files away needs root");
    QTemporaryDir dir;
    if (!Mount(dir.path(), QStringLiteral("size=1m,mode=0755")))
        QSKIP("cannot mount a tmpfs here");
    auto unmount = qScopeGuard([&] { QProcess::execute("umount", {dir.path()}); });
    const QString path = dir.filePath(name);
    const QString other = dir.filePath("other name");
    const QByteArray old = QByteArray("old content ").repeated(300); // one page of the tmpfs
    QVERIFY(WriteFile(path, old));
    if (kind == "hard link")
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    else // the folder is root's: nobody, who owns the file, can make no new one beside it
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    // The rest of the disk taken.
    QFile filler(dir.filePath("filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    while (filler.write(QByteArray(4096, 'f')) == 4096) {
    }
    filler.close();
    const QStringList entries = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    Console c(false);
    for (int i = 0; i < 500; ++i) { // some 30 KB of RTF and of CSV
        LogReadRequest(c);
        c.receive(MakeReply("RFV", "01", "056.78"));
    }
    c.prompts.saveAs = c.prompts.exportAs = c.prompts.reportAs = path;
    auto click = [&] {
        const bool asNobody = kind == "read-only folder";
        if (asNobody)
            QVERIFY(::setegid(65534) == 0 && ::seteuid(65534) == 0);
        c.click(button.toLatin1().constData());
        if (asNobody)
            QVERIFY(::seteuid(0) == 0 && ::setegid(0) == 0);
    };
    click();
    QCOMPARE(c.prompts.messages, QStringList());
    QCOMPARE(c.prompts.failures.size(), 1);
    QVERIFY2(c.prompts.failures[0].startsWith(QStringLiteral("无法保存文件 \"%1\"：").arg(path)) &&
                 c.prompts.failures[0].contains(QStringLiteral("No space left on device")),
             qPrintable(c.prompts.failures[0]));
    QCOMPARE(Content(path), old); // whole, not cut short nor half new
    if (kind == "hard link")
        QCOMPARE(Content(other), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), entries);
    QCOMPARE(Stat(path).st_uid, kind == "hard link" ? 0u : 65534u);

    // With room again the same file takes the new content, the old gone.
    QVERIFY(filler.remove());
    click();
    QCOMPARE(c.prompts.failures.size(), 1);
    QCOMPARE(c.prompts.messages.size(), 1);
    const QByteArray saved = Content(path);
    QVERIFY2(saved.size() > old.size() && !saved.contains("old content"), saved.left(60).constData());
    if (kind == "hard link")
        QCOMPARE(Content(other), saved);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
