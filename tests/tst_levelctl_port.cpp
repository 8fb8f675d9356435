// The simulated gauge, and levelctl talking to it over a real pseudo-terminal.
#include "protocol.h"
#include "replies.h"
#include "sim.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray Frame(const char *keyword, int id, int damping = 1, int interval = 0)
{
    level::ClearCmdBuffer();
    level::BuildCommand(keyword, id, damping, interval);
    return QByteArray(reinterpret_cast<const char *>(level::CmdBuffer), 10);
}

struct Run {
    int code;
    QByteArray out;
    QByteArray err;
};

// Runs levelctl while this thread's event loop keeps the gauge answering.
Run Levelctl(const QStringList &args, int timeoutMs = 10000)
{
    QProcess p;
    QSignalSpy finished(&p, &QProcess::finished);
    p.start(qEnvironmentVariable("LEVELCTL"), args);
    if (!finished.wait(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, p.readAllStandardOutput(), p.readAllStandardError()};
    }
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

bool ValidReply(const QByteArray &r)
{
    int n = 0;
    level::ScanChunk(reinterpret_cast<const std::uint8_t *>(r.constData()), std::uint16_t(r.size()),
                     [&](const level::ReplyFrame &) { ++n; });
    return n == 1 && r.size() == 16 && r.endsWith("\r\n");
}

} // namespace

class TestLevelctlPort : public QObject {
    Q_OBJECT

private slots:
    void model_data();
    void model();
    void modelKeepsSplitFrames();
    void readAndSet();
    void watch();
    void watchCsvAndHangUp();
    void noAnswer();
    void openFailures();
    void simulateCommand();
    void simulateNobodyReads_data();
    void simulateNobodyReads();
    void gaugeNobodyReads();
    void gaugeKeepsOnlyRecentBytes();
};

void TestLevelctlPort::model_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("replyStart"); // "" when ignored
    QTest::newRow("read") << Frame("read", 1) << QByteArray("*RFV01");
    QTest::newRow("read filtered") << Frame("readAD", 1) << QByteArray("*CFV01");
    QTest::newRow("read, other ID") << Frame("read", 2) << QByteArray();
    QTest::newRow("bad checksum") << QByteArray("$!DO0138\r\n") << QByteArray();
    QTest::newRow("unknown code") << QByteArray(10, '\0') << QByteArray();
    QTest::newRow("set ID 7") << Frame("setID", 7) << QByteArray("*SID07000007");
    QTest::newRow("damping 3") << Frame("setDamping", 1, 3) << QByteArray("*SZN01000003");
    QTest::newRow("damping, other ID") << Frame("setDamping", 4, 3) << QByteArray();
    QTest::newRow("upload 5, any ID") << Frame("setUploadTimer", 42, 1, 5) << QByteArray("*SZN01000005");
    QTest::newRow("stray bytes around") << "xx$" + Frame("read", 1) + "!!" << QByteArray("*RFV01");
}

void TestLevelctlPort::model()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, replyStart);
    GaugeModel gauge(1);
    const auto replies = gauge.receive(request, 1.0);
    if (replyStart.isEmpty()) {
        QVERIFY(replies.empty());
        return;
    }
    QCOMPARE(replies.size(), std::size_t(1));
    QVERIFY(replies[0].frame.startsWith(replyStart));
    QVERIFY(ValidReply(replies[0].frame));
    const double lv = level::DecodeRfvLevel(replies[0].frame.mid(6, 6).toStdString(), '.');
    QVERIFY(lv >= 0 && lv <= 100);
}

void TestLevelctlPort::modelKeepsSplitFrames()
{
    GaugeModel gauge(1);
    const QByteArray f = Frame("setDamping", 1, 9);
    QVERIFY(gauge.receive(f.left(4), 0).empty());
    QCOMPARE(gauge.receive(f.mid(4), 0).size(), std::size_t(1));
    QCOMPARE(gauge.damping(), 9);
    QVERIFY(gauge.receive(Frame("setUploadTimer", 1, 1, 12), 0).size() == 1);
    QCOMPARE(gauge.uploadInterval(), 12);
}

void TestLevelctlPort::readAndSet()
{
    SimulatedGauge gauge;
    QVERIFY(gauge.start(nullptr));
    const QString port = gauge.portPath();

    Run r = Levelctl({"read", "--port", port});
    QCOMPARE(r.code, 0);
    QVERIFY2(QRegularExpression(R"(^offset=0 id=01 code=RFV value=\d{3}\.\d\d level=[\d.]+ text="[ \d]\d\.\d\d %"\n$)")
                 .match(QString::fromLatin1(r.out)).hasMatch(),
             r.out.constData());

    r = Levelctl({"read", "--port", port, "--ad", "--json", "--baud", "115200"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith("{\"offset\":0,\"id\":\"01\",\"code\":\"CFV\""), r.out.constData());

    r = Levelctl({"set", "damping", "3", "--port", port});
    QCOMPARE(r.out, QByteArray("offset=0 id=01 code=SZN value=000003\n"));
    QCOMPARE(gauge.model().damping(), 3);

    r = Levelctl({"set", "upload", "0", "--port", port, "--id", "55"});
    QCOMPARE(r.out, QByteArray("offset=0 id=01 code=SZN value=000000\n"));

    r = Levelctl({"set", "id", "7", "--port", port});
    QCOMPARE(r.out, QByteArray("offset=0 id=07 code=SID value=000007\n"));
    QCOMPARE(gauge.model().id(), 7);

    // The exact frames the gauge received, in order.
    QCOMPARE(Hex(gauge.received()),
             Hex(Frame("read", 1) + Frame("readAD", 1) + Frame("setDamping", 1, 3) +
                 Frame("setUploadTimer", 55, 1, 0) + Frame("setID", 7)));
}

void TestLevelctlPort::watch()
{
    SimOptions opt;
    opt.noise = 3; // stray bytes between frames are skipped
    opt.splitMs = 20;
    SimulatedGauge gauge(opt);
    QVERIFY(gauge.start(nullptr));
    const Run r = Levelctl({"watch", "--port", gauge.portPath(), "--interval", "100", "--count", "3"});
    QCOMPARE(r.code, 0);
    const QStringList lines = QString::fromLatin1(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    for (const QString &l : lines)
        QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} offset=3 id=01 code=RFV value=)").match(l).hasMatch(),
                 qPrintable(l));
}

void TestLevelctlPort::watchCsvAndHangUp()
{
    SimOptions opt;
    opt.hangupAfter = 2;
    SimulatedGauge gauge(opt);
    QVERIFY(gauge.start(nullptr));
    const Run r = Levelctl({"watch", "--port", gauge.portPath(), "--interval", "100", "--csv", "--ad"});
    QCOMPARE(r.code, 5);
    const QStringList lines = QString::fromLatin1(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("time,id,code,value,level"));
    QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3},01,CFV,[0-9A-F]{6},[\d.]+$)").match(lines[1]).hasMatch(),
             qPrintable(lines[1]));
    QCOMPARE(r.err, QByteArray("levelctl: the port hung up\n"));
}

void TestLevelctlPort::noAnswer()
{
    SimulatedGauge gauge; // answers ID 1 only
    QVERIFY(gauge.start(nullptr));
    Run r = Levelctl({"read", "--port", gauge.portPath(), "--id", "5", "--timeout", "300"});
    QCOMPARE(r.code, 3);
    QCOMPARE(r.err, QByteArray("levelctl: no reply within 300 ms\n"));
    QCOMPARE(r.out, QByteArray());

    r = Levelctl({"set", "damping", "2", "--port", gauge.portPath(), "--id", "5", "--timeout", "200"});
    QCOMPARE(r.code, 3);
}

void TestLevelctlPort::openFailures()
{
    Run r = Levelctl({"read", "--port", "/dev/no-such-port"});
    QCOMPARE(r.code, 4);
    QVERIFY2(r.err.startsWith("串口打开失败: /dev/no-such-port does not exist"), r.err.constData());

    SimulatedGauge gauge;
    QVERIFY(gauge.start(nullptr));
    QProcess holder; // a watch holds the port
    holder.start(qEnvironmentVariable("LEVELCTL"), {"watch", "--port", gauge.portPath()});
    QVERIFY(holder.waitForStarted());
    QTRY_VERIFY(gauge.received().size() >= 10);
    r = Levelctl({"read", "--port", gauge.portPath()});
    QCOMPARE(r.code, 4);
    QVERIFY2(r.err.contains("in use"), r.err.constData());
    holder.terminate(); // SIGTERM ends a watch normally
    QVERIFY(holder.waitForFinished());
    QCOMPARE(holder.exitCode(), 0);

    for (const char *baud : {"300", "230400", "fast"})
        QCOMPARE(Levelctl({"read", "--port", gauge.portPath(), "--baud", baud}).code, 2);
    QCOMPARE(Levelctl({"read"}).code, 2);
    QCOMPARE(Levelctl({"set", "colour", "3", "--port", gauge.portPath()}).code, 2);
}

void TestLevelctlPort::simulateCommand()
{
    const QString link = QDir::temp().filePath(QStringLiteral("tst_gauge_%1").arg(QCoreApplication::applicationPid()));
    QProcess sim;
    sim.start(qEnvironmentVariable("LEVELCTL"), {"simulate", "--id", "3", "--link", link});
    QVERIFY(sim.waitForReadyRead(5000));
    const QString path = QString::fromLatin1(sim.readLine()).trimmed();
    QVERIFY(path.startsWith("/dev/"));
    QCOMPARE(QFileInfo(link).symLinkTarget(), path);

    const Run r = Levelctl({"read", "--port", link, "--id", "3"});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.startsWith("offset=0 id=03 code=RFV"));

    sim.terminate();
    QVERIFY(sim.waitForFinished());
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(sim.readAllStandardError().contains("rx 24 21 44 4F 30 33"));
}

void TestLevelctlPort::simulateNobodyReads_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestLevelctlPort::simulateNobodyReads()
{
    // Noise at a rate no line carries, and nobody on the port: the gauge
    // drops what does not fit and still answers a signal.
    QFETCH(int, signal);
    QProcess sim;
    sim.start(qEnvironmentVariable("LEVELCTL"), {"simulate", "--noise-rate", "1000000"});
    QVERIFY(sim.waitForReadyRead(5000));
    QByteArray err;
    QElapsedTimer t;
    t.start();
    sim.setReadChannel(QProcess::StandardError);
    while (!err.contains("nobody reads the line: dropping what does not fit") && t.elapsed() < 3000) {
        sim.waitForReadyRead(100);
        err += sim.readAll();
    }
    QTest::qWait(500); // the line stays full
    ::kill(pid_t(sim.processId()), signal);
    const bool ended = sim.waitForFinished(10000);
    if (!ended)
        sim.kill();
    QVERIFY(ended);
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY2(err.contains("dropping"), err.constData());
}

void TestLevelctlPort::gaugeNobodyReads()
{
    SimOptions opt;
    opt.noiseRate = 100000;
    SimulatedGauge gauge(opt);
    QVERIFY(gauge.start(nullptr));
    QSignalSpy log(&gauge, &SimulatedGauge::log);
    QTRY_VERIFY_WITH_TIMEOUT(gauge.dropped() > 10000, 10000); // and this event loop runs meanwhile
    QCOMPARE(log.size(), 1);

    // Read again, the gauge says so and goes on.
    const int fd = ::open(QFile::encodeName(gauge.portPath()).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    auto drain = [fd] {
        char buf[4096];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(log.size() == 2 || drain(), 10000);
    ::close(fd);
    QVERIFY(log.at(1).at(0).toString().startsWith("the line is read again; "));
}

void TestLevelctlPort::gaugeKeepsOnlyRecentBytes()
{
    SimulatedGauge gauge;
    QVERIFY(gauge.start(nullptr));
    const int fd = ::open(QFile::encodeName(gauge.portPath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    // A megabyte without a frame in it, the last bytes told apart.
    QByteArray bytes(1 << 20, 'x');
    bytes.replace(bytes.size() - 10, 10, "0123456789");
    qsizetype done = 0;
    QElapsedTimer t;
    t.start();
    while (done < bytes.size() && t.elapsed() < 30000) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(std::min<qsizetype>(4096, bytes.size() - done)));
        if (n > 0)
            done += n;
        else
            QTest::qWait(1);
    }
    QCOMPARE(done, bytes.size());
    QTRY_VERIFY_WITH_TIMEOUT(gauge.received().endsWith("x0123456789"), 10000);
    ::close(fd);
    QVERIFY2(gauge.received().size() <= 64 * 1024, QByteArray::number(gauge.received().size()).constData());
}

QTEST_GUILESS_MAIN(TestLevelctlPort)
#include "tst_levelctl_port.moc"
