// TComm, the port list and the console on Windows, over real COM ports; the
// console's session ended by a logoff, and a save over a hard-linked file.
//
// scripts/windows --test runs this under Wine: HKLM\Software\Wine\Ports maps
// COM ports to the pseudo-terminals of simulated gauges (levelctl simulate
// on the Linux side), and Wine's serial driver does the rest: the 50 ms
// read interval time-out, the line settings, the hang-up as a failed read.
//
// What makes serial I/O work under Wine is the plain Win32 API of TComm's
// Windows back end: an overlapped ReadFile with ReadIntervalTimeout 50, which
// Wine serves by polling the pty. QSerialPort waits for EV_RXCHAR with
// WaitCommEvent instead; on a pty Wine ends that wait at once without the
// event (TIOCMGET fails, a pty has no modem lines), so it never reads.
//
// LEVEL_TEST_PORTS names three gauges: "plain,split20,split150", e.g.
// COM10,COM2,COM3; LEVEL_TEST_TEXT_PORT one that sends "液位" in code page 936
// before each reply; LEVEL_TEST_HANGUP_PORT one that hangs up after a reply.
#include "console_fixture.h"
#include "endrequests.h"
#include "journal_files.h"
#include "protocol.h"
#include "serial.h"

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

namespace {

QStringList TestPorts()
{
    const QStringList ports = qEnvironmentVariable("LEVEL_TEST_PORTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    return ports.size() == 3 ? ports : QStringList{};
}

QByteArray ReadFrame(int id = 1)
{
    level::BuildRequest("read", id, 1, 0);
    return QByteArray(reinterpret_cast<const char *>(level::CmdBuffer), 10);
}

struct Receiver {
    explicit Receiver(TComm &comm)
    {
        QObject::connect(&comm, &TComm::OnReceiveData,
                         [this](QObject *, const char *b, quint16 n) { chunks.append(QByteArray(b, n)); });
    }
    QList<QByteArray> chunks;
};

// The registry key of the port list, replaced for one test and put back.
class SerialCommKey {
public:
    static constexpr const wchar_t *Path = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

    SerialCommKey()
    {
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            wchar_t data[256];
            DWORD nameSize = 256, dataSize = sizeof data;
            if (RegEnumValueW(key, i, name, &nameSize, nullptr, nullptr, reinterpret_cast<BYTE *>(data), &dataSize) !=
                ERROR_SUCCESS)
                break;
            saved_.append({QString::fromWCharArray(name), QString::fromWCharArray(data)});
        }
        RegCloseKey(key);
    }
    ~SerialCommKey() { set(saved_); }

    // False when the key cannot be written (no administrator on Windows).
    bool set(const QList<QPair<QString, QString>> &values)
    {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, Path);
        HKEY key;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Path, 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return false;
        for (const auto &[name, data] : values)
            RegSetValueExW(key, reinterpret_cast<LPCWSTR>(name.utf16()), 0, REG_SZ,
                           reinterpret_cast<const BYTE *>(data.utf16()), DWORD((data.size() + 1) * 2));
        RegCloseKey(key);
        return true;
    }
    bool remove() { return RegDeleteKeyW(HKEY_LOCAL_MACHINE, Path) == ERROR_SUCCESS; }

private:
    QList<QPair<QString, QString>> saved_;
};

QStringList &Messages()
{
    static QStringList m;
    return m;
}

void Keep(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    Messages() << QString::fromLatin1(context.category ? context.category : "default") + QStringLiteral(": ") + text;
}

} // namespace

class TestSerialWin : public QObject {
    Q_OBJECT

private slots:
    void portList();
    void readOverComPorts_data();
    void readOverComPorts();
    void chunksEndAtTheGap_data();
    void chunksEndAtTheGap();
    void openFailures();
    void writesRefusedWhenClosed();
    void hangUp();
    void consoleOverComPort();
    void consoleEndedByALogoff();
    void saveKeepsOtherNames();
};

void TestSerialWin::portList()
{
    SerialCommKey key;
    if (!key.set({{"\\Device\\Serial1", "COM2"}, {"\\Device\\Serial9", "COM10"}, {"\\Device\\Serial0", "COM1"}}))
        QSKIP("HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM is not writable here");
    QStringList names;
    CollectSerialPortNames(names);
    QCOMPARE(names, (QStringList{"COM1", "COM10", "COM2"})); // text order, not numeric
    QComboBox combo;
    FillPortCombo(&combo, names, 0);
    QCOMPARE(combo.currentText(), QStringLiteral("COM1"));

    QVERIFY(key.set({}));
    QStringList empty{"kept"};
    CollectSerialPortNames(empty);
    QCOMPARE(empty, QStringList{}); // a key with no values: no ports

    QVERIFY(key.remove());
    QStringList untouched{"kept"};
    CollectSerialPortNames(untouched);
    QCOMPARE(untouched, QStringList{"kept"}); // no key: the list is left as it was
}

void TestSerialWin::readOverComPorts_data()
{
    QTest::addColumn<QString>("port");
    const QStringList ports = TestPorts();
    if (ports.isEmpty())
        QSKIP("LEVEL_TEST_PORTS names no simulated gauges");
    for (const QString &p : ports)
        QTest::newRow(qPrintable(p)) << p; // COM10 and above open too
}

void TestSerialWin::readOverComPorts()
{
    QFETCH(QString, port);
    for (int round = 0; round < 2; ++round) { // closing releases the port for the next open
        TComm comm;
        Receiver rx(comm);
        comm.CommName = port;
        comm.BaudRate = 9600;
        comm.OpenPort();
        const QByteArray frame = ReadFrame();
        QVERIFY(comm.WriteBytes(frame.constData(), quint16(frame.size())));
        QTRY_VERIFY_WITH_TIMEOUT(!rx.chunks.isEmpty(), 5000);
        QTest::qWait(300); // a split reply's second half
        const QByteArray all = rx.chunks.join();
        int valid = 0;
        level::ScanChunk(reinterpret_cast<const std::uint8_t *>(all.constData()), quint16(all.size()),
                         [&](const level::ReplyFrame &f) {
                             QCOMPARE(level::ReplyCodeOf(f), level::ReplyCode::RFV);
                             ++valid;
                         });
        QCOMPARE(valid, 1);
        comm.ClosePort();
    }
}

void TestSerialWin::chunksEndAtTheGap_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("chunks");
    const QStringList ports = TestPorts();
    if (ports.isEmpty())
        QSKIP("LEVEL_TEST_PORTS names no simulated gauges");
    QTest::newRow("no pause") << ports[0] << 1;
    QTest::newRow("20 ms inside the reply") << ports[1] << 1;
    QTest::newRow("150 ms inside the reply") << ports[2] << 2;
}

void TestSerialWin::chunksEndAtTheGap()
{
    QFETCH(QString, port);
    QFETCH(int, chunks);
    TComm comm;
    Receiver rx(comm);
    comm.CommName = port;
    comm.OpenPort();
    const QByteArray frame = ReadFrame();
    QVERIFY(comm.WriteBytes(frame.constData(), quint16(frame.size())));
    QTRY_COMPARE_WITH_TIMEOUT(rx.chunks.join().size(), 16, 5000);
    QTest::qWait(200);
    QCOMPARE(rx.chunks.size(), chunks);
    if (chunks == 2)
        QCOMPARE(rx.chunks[0].size(), 8);
}

void TestSerialWin::openFailures()
{
    TComm missing;
    missing.CommName = QStringLiteral("COM199");
    QVERIFY_THROWS_EXCEPTION(CommError, missing.OpenPort());

    const QStringList ports = TestPorts();
    if (ports.isEmpty())
        QSKIP("LEVEL_TEST_PORTS names no simulated gauges");
    TComm first, second;
    first.CommName = second.CommName = ports[0];
    first.OpenPort();
    QVERIFY_THROWS_EXCEPTION(CommError, second.OpenPort()); // held: refused, and stays closed
    QVERIFY(!second.WriteBytes("x", 1));
    QVERIFY_THROWS_EXCEPTION(CommError, first.OpenPort()); // already open
    first.ClosePort();
    second.OpenPort();
}

void TestSerialWin::writesRefusedWhenClosed()
{
    TComm comm;
    QVERIFY(!comm.WriteBytes("x", 1));
    const QStringList ports = TestPorts();
    if (ports.isEmpty())
        QSKIP("LEVEL_TEST_PORTS names no simulated gauges");
    comm.CommName = ports[0];
    comm.OpenPort();
    QVERIFY(!comm.WriteBytes("x", 0));
    comm.ClosePort();
    QVERIFY(!comm.WriteBytes("x", 1));
    comm.ClosePort(); // nothing when closed
}

void TestSerialWin::hangUp()
{
    const QString port = qEnvironmentVariable("LEVEL_TEST_HANGUP_PORT");
    if (port.isEmpty())
        QSKIP("LEVEL_TEST_HANGUP_PORT names no gauge that hangs up");
    QLoggingCategory::setFilterRules(QStringLiteral("level.serial.debug=true"));
    Messages().clear();
    const QtMessageHandler previous = qInstallMessageHandler(Keep);
    auto restore = qScopeGuard([previous] {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules({});
    });
    TComm comm;
    Receiver rx(comm);
    QSignalSpy hung(&comm, &TComm::PortHungUp);
    comm.CommName = port;
    comm.OpenPort();
    const QByteArray frame = ReadFrame();
    QVERIFY(comm.WriteBytes(frame.constData(), quint16(frame.size())));
    QTRY_COMPARE_WITH_TIMEOUT(rx.chunks.join().size(), 16, 5000); // the last reply is read
    QTRY_COMPARE_WITH_TIMEOUT(hung.size(), 1, 5000);
    QVERIFY(!comm.WriteBytes("x", 1));
    const QString log = Messages().join(QLatin1Char('\n'));
    QVERIFY2(log.contains(QStringLiteral("level.serial: \"%1\" stops reading").arg(port)), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("hung up")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("refused: the port hung up")), qPrintable(log));
}

void TestSerialWin::consoleOverComPort()
{
    const QString port = qEnvironmentVariable("LEVEL_TEST_TEXT_PORT");
    if (port.isEmpty())
        QSKIP("LEVEL_TEST_TEXT_PORT names no gauge");
    Console c(false);
    c.form->cbbCom->setCurrentIndex(c.form->cbbCom->findText(port));
    QCOMPARE(c.form->cbbCom->currentText(), port);
    {
        TComm holder; // another program has the port
        holder.CommName = port;
        holder.OpenPort();
        c.click("btnOpen");
        QCOMPARE(c.prompts.messages, QStringList{QStringLiteral("串口打开失败")});
        QVERIFY(!c.form->PortOpen);
    }
    c.open();
    c.form->chkHexRx->setChecked(false);
    c.click("btnRead");
    QTRY_VERIFY_WITH_TIMEOUT(c.form->lblValue->text().endsWith(QLatin1String(" %")), 5000);
    // Text mode reads the gauge's bytes in code page 936.
    const QStringList lines = c.logLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral(" TX: $!DO0139"));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^  液位\\*RFV01\\d{3}\\.\\d\\d[0-9A-F]{2}$")).match(lines[1]).hasMatch(),
        qPrintable(lines[1]));
}

// Windows may end the process as soon as WM_ENDSESSION is handled: the
// session has ended, the journal's closing line on disk, before it returns.
void TestSerialWin::consoleEndedByALogoff()
{
    const QStringList ports = TestPorts();
    if (ports.isEmpty())
        QSKIP("LEVEL_TEST_PORTS names no gauges");
    QTemporaryDir journals;
    qputenv("LEVEL_JOURNAL_DIR", journals.path().toLocal8Bit());
    const auto unset = qScopeGuard([] { qunsetenv("LEVEL_JOURNAL_DIR"); });
    Console c(false);
    c.form->cbbCom->setCurrentIndex(c.form->cbbCom->findText(ports[0]));
    c.open();
    c.click("btnRead");
    QTRY_VERIFY_WITH_TIMEOUT(c.form->lblValue->text().endsWith(QLatin1String(" %")), 5000);
    // As the console's application object has it.
    QSignalSpy asked(&EndRequests::instance(), &EndRequests::requested);
    QObject::connect(&EndRequests::instance(), &EndRequests::requested, c.form.get(),
                     [&](const QString &cause) { c.form->EndSession(cause); });
    // The message as the window system hands it to Qt's event dispatcher.
    MSG msg{};
    msg.message = WM_ENDSESSION;
    msg.wParam = TRUE;
    msg.lParam = ENDSESSION_LOGOFF;
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &msg, &result);
    QCOMPARE(asked.size(), 1);
    QVERIFY(!c.form->PortOpen);
    const QStringList events = JournalEvents(JournalFiles(journals.path()).value(0));
    QCOMPARE(events.last(), QStringLiteral("关闭串口 %1（用户注销）").arg(ports[0]));
    // Another one is not taken twice.
    QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &msg, &result);
    QCOMPARE(asked.size(), 1);
}

// A file with a second name is rewritten where it stands: both names show
// the new log, and nothing of the longer old content is left.
void TestSerialWin::saveKeepsOtherNames()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt"), other = dir.filePath("other name.txt");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("old content ").repeated(10000));
    }
    QVERIFY(CreateHardLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(other).utf16()),
                            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), nullptr));
    Console c(false);
    level::BuildRequest("read", 1, 0, 0);
    c.form->LogTx(true);
    c.prompts.saveAs = path;
    c.click("btnSave");
    QCOMPARE(c.prompts.failures, QStringList());
    QFile saved(path), linked(other);
    QVERIFY(saved.open(QIODevice::ReadOnly) && linked.open(QIODevice::ReadOnly));
    const QByteArray content = saved.readAll();
    QVERIFY2(content.startsWith("{\\rtf1") && !content.contains("old content"), content.left(60).constData());
    QCOMPARE(linked.readAll(), content);
}

QTEST_MAIN(TestSerialWin)
#include "tst_serial_win.moc"
