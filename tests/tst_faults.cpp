// Faults and bad input: a gauge that hangs up and comes back, bytes that
// are no frames, and saves that cannot be written.
#include "console_fixture.h"
#include "locale_mark.h"
#include "sim.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// Every RX line must show a chunk that holds a valid frame.
bool EveryRxLineHoldsAFrame(const Console &c)
{
    for (const QString &line : c.logLines()) {
        if (line.startsWith(" TX: "))
            continue;
        const QByteArray bytes = QByteArray::fromHex(line.trimmed().toLatin1());
        int frames = 0;
        level::ScanChunk(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::uint16_t(bytes.size()),
                         [&](const level::ReplyFrame &) { ++frames; });
        if (frames == 0)
            return false;
    }
    return true;
}

bool Mount(const QString &dir, const QString &options)
{
    return QProcess::execute("mount", {"-t", "tmpfs", "-o", options, "tmpfs", dir}) == 0;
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
    void saveToFullDisk();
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
    QVERIFY(EveryRxLineHoldsAFrame(c));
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
    QVERIFY(EveryRxLineHoldsAFrame(c));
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
            QVERIFY(EveryRxLineHoldsAFrame(c));
            c.form->btnClearClick();
        }
    }
    QVERIFY(EveryRxLineHoldsAFrame(c));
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
    QVERIFY(c.prompts.messages.isEmpty());
    QCOMPARE(left, QStringList()); // neither the file nor a half-written temporary
    QCOMPARE(c.form->LogLineCount(), 500);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
