// Faults and bad input: a gauge that hangs up and comes back, bytes that
// are no frames, and saves that cannot be written.
#include "console_fixture.h"
#include "locale_mark.h"
#include "rx_lines.h"
#include "sim.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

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
};

void TestFaults::hangUpDuringReadingAndReturn()
{
    Console c(false);
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    SimOptions opt;
    opt.hangupAfter = 3;
    auto gauge = std::make_unique<SimulatedGauge>(opt);
    QVERIFY(gauge->start(nullptr));
    SetExtraPortName(gauge->portPath());
    c.click("btn4");
    c.form->cbbCom->setCurrentIndex(c.form->cbbCom->findText(gauge->portPath()));
    c.open();
    c.startPeriodicReading();
    QSignalSpy hung(gauge.get(), &SimulatedGauge::hungUp);
    QVERIFY(hung.wait(3000));
    QTRY_COMPARE(c.form->PointCount, 3);

    // Unreported, as for an unplugged adapter: the window stays open and reading goes on.
    QTest::qWait(400);
    QVERIFY(c.form->PortOpen);
    QCOMPARE(c.form->btnOpen->text(), QStringLiteral("关闭串口"));
    QVERIFY(c.form->tmrRead->isActive());
    QCOMPARE(c.form->PointCount, 3);
    QVERIFY(c.prompts.messages.isEmpty() && c.prompts.failures.isEmpty());

    // The gauge comes back on another pseudo-terminal: close, refresh, open.
    gauge = std::make_unique<SimulatedGauge>();
    QVERIFY(gauge->start(nullptr));
    SetExtraPortName(gauge->portPath());
    c.click("btnOpen");
    QVERIFY(!c.form->PortOpen);
    c.click("btn4");
    c.form->cbbCom->setCurrentIndex(c.form->cbbCom->findText(gauge->portPath()));
    c.open();
    QTRY_VERIFY_WITH_TIMEOUT(c.form->PointCount >= 6, 3000);
    QVERIFY(EveryRxLineHoldsAFrame(c.form->edtInfo));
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
    QTest::newRow("FIFO") << "fifo"
                          << "it is a FIFO (named pipe), not a regular file";
    QTest::newRow("device node") << "device"
                                 << "it is a device, not a regular file";
    QTest::newRow("socket") << "socket"
                            << "it is a socket, not a regular file";
    QTest::newRow("directory") << "directory"
                               << "it is a directory, not a regular file";
    QTest::newRow("link to a FIFO") << "link"
                                    << "it is a FIFO (named pipe), not a regular file";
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
    QVERIFY(WriteFile(path, "old content"));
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
    QVERIFY(saved.startsWith("{\\rtf1") && saved.contains("24 21 44 4F"));
    const struct stat after = Stat(path);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_nlink, before.st_nlink);
    if (hardLink)
        QCOMPARE(Content(other), saved);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), hardLink ? 2 : 1);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
