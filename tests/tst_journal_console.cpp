// The console's journal on real files: a scripted session, what the log's
// own clears take away, a folder or disk that takes nothing or stalls, and a
// console ended from outside or killed in the middle of periodic reading.
#include "console_fixture.h"
#include "journal_files.h"
#include "sim.h"
#include "stalled_folder.h"

#include <QHelpEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolTip>

#include <csignal>
#include <unistd.h>

namespace {

// Each test has a journal folder of its own.
struct JournalDir {
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("journals"));
    JournalDir() { qputenv("LEVEL_JOURNAL_DIR", folder.toLocal8Bit()); }
    ~JournalDir() { qunsetenv("LEVEL_JOURNAL_DIR"); }
};

QString HexText(const QByteArray &bytes) { return QString::fromLatin1(Hex(bytes)); }

QByteArray RequestFrame(const char *keyword, int id, int damping = 1, int interval = 0)
{
    level::BuildRequest(keyword, id, damping, interval);
    return QByteArray(reinterpret_cast<const char *>(level::CmdBuffer), level::CmdLength);
}

// The child: the console reading every 100 ms from a simulated gauge, as
// level-console --simulate runs it, until it is killed.
int RunConsole(char *program)
{
    char *argv[] = {program, nullptr};
    int argc = 1;
    LevelApplication app(argc, argv);
    GaugeThread gauge; // before the window, so that the port closes first
    if (!gauge.start(nullptr))
        return 2;
    SetExtraPortName(gauge.portPath());
    TForm2 form;
    ThelpForm help;
    form.show();
    form.cbbCom->setCurrentIndex(form.cbbCom->findText(gauge.portPath()));
    form.btnOpen->click();
    if (!form.PortOpen)
        return 3;
    form.chkTmrRead->setChecked(true);
    form.seReadInterval->setText(QStringLiteral("100"));
    form.btnRead->click();
    return app.exec();
}

} // namespace

class TestJournalConsole : public QObject {
    Q_OBJECT

private slots:
    void scriptedSession();
    void keepsWhatTheWindowClears();
    void failures_data();
    void failures();
    void endWhileTheJournalStalls_data();
    void endWhileTheJournalStalls();
    void endedFromOutside_data();
    void endedFromOutside();
    void killed();
};

void TestJournalConsole::scriptedSession()
{
    JournalDir jd;
    Console c;
    c.form->cbbBaud->setCurrentIndex(c.form->cbbBaud->findText(QStringLiteral("19200")));
    QVERIFY(c.form->StatusBar1->toolTip().contains(QDir::toNativeSeparators(jd.folder)));
    c.open();
    const QString port = c.peer->portPath();
    QTRY_VERIFY(c.form->StatusBar1->toolTip().startsWith(QStringLiteral("调试日志：")));
    const QString path = c.form->Journal1->path();
    QCOMPARE(JournalFiles(jd.folder), QStringList{path});
    // Over any panel, as the operator hovers it.
    QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), c.form->StatusPanels[2]->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(c.form->StatusPanels[2], &hover);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("调试日志：") + QDir::toNativeSeparators(path));

    // Text mode in the log; the journal has hex whatever the log shows.
    c.form->chkHexRx->setChecked(false);
    c.click("btnRead");
    QCOMPARE(c.sent(10), RequestFrame("read", 1));
    const QByteArray level = MakeReply("RFV", "01", "056.78");
    c.receive(level);
    c.form->cbb1->setCurrentIndex(1);
    c.form->seDamping->setText(QStringLiteral("5"));
    c.click("btnSet");
    QCOMPARE(c.sent(10), RequestFrame("setDamping", 1, 5));
    const QByteArray echo = MakeReply("SZN", "01", "000005");
    c.receive(echo);
    c.form->cbb1->setCurrentIndex(2);
    c.form->seUploadInterval->setText(QStringLiteral("7"));
    c.click("btnSet");
    QCOMPARE(c.sent(10), RequestFrame("setUploadTimer", 1, 1, 7));
    QTRY_COMPARE_WITH_TIMEOUT(c.panel(0), QStringLiteral("设置无应答"), 3000);
    c.click("btnClear");
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    c.form->edtInfo->setFocus();
    QTest::keyClick(c.form->edtInfo, Qt::Key_Delete);
    c.receive(level);
    c.click("btnClearChart");
    c.peer->close();                                                 // the adapter is pulled out
    QTRY_VERIFY(JournalEvents(path).contains("串口已断开 " + port)); // written in the journal's own time
    c.click("btnOpen");
    QVERIFY(!c.form->PortOpen);
    c.form->Journal1->flush();

    QStringList events = JournalEvents(path);
    QVERIFY2(events.value(0).startsWith(QStringLiteral("调试日志 ")), qPrintable(events.value(0)));
    QCOMPARE(events.mid(1), (QStringList{
                                "打开串口 " + port + " 波特率 19200",
                                "TX " + HexText(RequestFrame("read", 1)),
                                "RX " + HexText(level),
                                "设置 阻尼系数 5",
                                "TX " + HexText(RequestFrame("setDamping", 1, 5)),
                                "RX " + HexText(echo),
                                "应答 SZN ID 01 值 000005 已确认",
                                "设置 自动上传间隔 7",
                                "TX " + HexText(RequestFrame("setUploadTimer", 1, 1, 7)),
                                "设置无应答",
                                "清空通信记录 按钮 txCount 3 rxCount 2",
                                "清空通信记录 Delete键 txCount 0 rxCount 0",
                                "RX " + HexText(level),
                                "清空曲线 按钮 点数 2",
                                "串口已断开 " + port,
                                "关闭串口 " + port,
                            }));
    // The next open is a session of its own, in a file of its own.
    PseudoTerminal next;
    QVERIFY(next.open(nullptr));
    SetExtraPortName(next.portPath());
    c.form->RefreshPortList();
    c.form->cbbCom->setCurrentIndex(c.form->cbbCom->findText(next.portPath()));
    c.open();
    QTRY_COMPARE(JournalFiles(jd.folder).size(), 2);
    QCOMPARE(JournalLines(path).size(), events.size()); // the first one is left alone
}

void TestJournalConsole::keepsWhatTheWindowClears()
{
    JournalDir jd;
    Console c;
    c.open();
    // The 2000-line rule empties the log more than once; the journal keeps every line.
    const QByteArray reply = MakeReply("RFV", "01", "012.34");
    const int n = 4100;
    for (int i = 0; i < n; ++i)
        c.receive(reply);
    QVERIFY(c.logLines().size() <= TForm2::MaxLogLines + 1);
    // A full history starts anew: both clears are recorded with their cause.
    c.form->PointCount = TForm2::MaxHistoryPoints;
    c.receive(reply);
    c.form->Journal1->flush();
    const QStringList events = JournalEvents(c.form->Journal1->path());
    QCOMPARE(events.filter(QRegularExpression("^RX ")).size(), n + 1);
    QCOMPARE(events.filter(QStringLiteral("清空通信记录 超过2000行")),
             (QStringList{"清空通信记录 超过2000行 txCount 0 rxCount 2001",
                          "清空通信记录 超过2000行 txCount 0 rxCount 4002"}));
    QCOMPARE(
        events.mid(events.size() - 3),
        (QStringList{"RX " + HexText(reply), "清空通信记录 曲线满86400点 txCount 0 rxCount " + QString::number(n + 1),
                     "清空曲线 曲线满86400点 点数 86400"}));
}

void TestJournalConsole::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder below a file") << "file";
    if (geteuid() == 0)
        QTest::newRow("full tmpfs") << "tmpfs";
}

void TestJournalConsole::failures()
{
    QFETCH(QString, kind);
    JournalDir jd;
    QString where;
    auto unmount = qScopeGuard([&] {
        if (kind == QLatin1String("tmpfs"))
            QProcess::execute(QStringLiteral("umount"), {where});
    });
    if (kind == QLatin1String("file")) {
        QFile blocker(jd.dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        where = blocker.fileName() + QStringLiteral("/journals");
    } else {
        where = jd.dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(where));
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=8k", "tmpfs", where}) != 0)
            QSKIP("cannot mount a tmpfs here");
    }
    qputenv("LEVEL_JOURNAL_DIR", where.toLocal8Bit());
    Console c;
    QSignalSpy failed(c.form->Journal1, &Journal::failed);
    c.open();
    const QByteArray reply = MakeReply("RFV", "01", "012.34");
    for (int i = 0; i < 300; ++i) // 8 KiB hold about 100 lines
        c.receive(reply);
    QTRY_COMPARE(c.panel(0), QStringLiteral("调试日志无法写入"));
    c.form->StatusPanels[0]->setText(QStringLiteral("状态"));
    for (int i = 0; i < 300; ++i)
        c.receive(reply);
    c.click("btnRead");
    QCOMPARE(c.sent(10).size(), 10);
    c.form->Journal1->flush();
    QTest::qWait(50); // the queued report, if there were another
    QCOMPARE(failed.size(), 1);
    QCOMPARE(c.panel(0), QStringLiteral("状态")); // said once
    QVERIFY2(c.form->StatusBar1->toolTip().contains(where), qPrintable(c.form->StatusBar1->toolTip()));
    QCOMPARE(c.prompts.messages, QStringList());
    QCOMPARE(c.prompts.failures, QStringList());
    // The console goes on.
    QCOMPARE(c.panel(1), QStringLiteral("txCount: 1"));
    QCOMPARE(c.panel(2), QStringLiteral("rxCount: 600"));
    if (kind == QLatin1String("tmpfs")) {
        const QStringList files = JournalFiles(where);
        QCOMPARE(files.size(), 1);
        const QStringList events = JournalEvents(files[0]);
        QVERIFY(events.size() > 50);
        QCOMPARE(events.last(), "RX " + HexText(reply)); // whole lines up to the last that fitted
    }
}

void TestJournalConsole::endWhileTheJournalStalls_data()
{
    QTest::addColumn<bool>("exitButton");
    QTest::newRow("退出") << true;
    QTest::newRow("window closed") << false;
}

// A journal folder on a share that has stopped answering: the console still
// ends at once, and says how much of the journal was lost.
void TestJournalConsole::endWhileTheJournalStalls()
{
    QFETCH(bool, exitButton);
    JournalDir jd;
    QVERIFY(QDir().mkpath(jd.folder));
    StalledFolder stall(jd.folder);
    if (!stall.holding())
        QSKIP("holding a folder's opens (fanotify) needs root");
    Console c;
    QSignalSpy failed(c.form->Journal1, &Journal::failed);
    c.open();
    for (int i = 0; i < 10; ++i)
        c.receive(MakeReply("RFV", "01", "012.34"));
    QVERIFY(ReturnsWithin(
        5000,
        [&] {
            if (exitButton)
                c.click("btnClose");
            else
                c.form->close();
            c.form.reset();
        },
        [&] { stall.release(); }));
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("写入停滞，有 11 条记录未能写入")),
             qPrintable(failed.at(0).at(0).toString()));
}

void TestJournalConsole::endedFromOutside_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// Ended by the system or the terminal, the console ends as after 退出: the
// port closed and the journal's last line says why.
void TestJournalConsole::endedFromOutside()
{
    QFETCH(int, signal);
    JournalDir jd;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LEVEL_JOURNAL_DIR"), jd.folder);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--console")});
    QVERIFY(child.waitForStarted());
    auto reap = qScopeGuard([&] {
        child.kill();
        child.waitForFinished();
    });
    auto replies = [&] {
        const QStringList files = JournalFiles(jd.folder);
        return files.size() == 1 ? JournalEvents(files[0]).filter(QRegularExpression("^RX ")).size() : 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(replies() >= 5, 10000);
    ::kill(pid_t(child.processId()), signal);
    QVERIFY(child.waitForFinished(5000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QStringList events = JournalEvents(JournalFiles(jd.folder).value(0));
    const QString port = events.value(1).section(QLatin1Char(' '), 1, 1);
    QVERIFY2(port.startsWith(QStringLiteral("/dev/")), qPrintable(events.value(1)));
    const char *name = signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "SIGINT";
    QCOMPARE(events.last(), QStringLiteral("关闭串口 %1（收到 %2）").arg(port, QLatin1String(name)));
}

void TestJournalConsole::killed()
{
    JournalDir jd;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LEVEL_JOURNAL_DIR"), jd.folder);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--console")});
    QVERIFY(child.waitForStarted());
    auto reap = qScopeGuard([&] {
        child.kill();
        child.waitForFinished();
    });
    // On disk while the console runs, not only at its end.
    auto replies = [&] {
        const QStringList files = JournalFiles(jd.folder);
        return files.size() == 1 ? JournalEvents(files[0]).filter(QRegularExpression("^RX ")).size() : 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(replies() >= 15, 10000);
    QTest::qWait(300);
    const QDateTime killedAt = QDateTime::currentDateTime();
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const QStringList files = JournalFiles(jd.folder);
    QCOMPARE(files.size(), 1);
    const QStringList lines = JournalLines(files[0]);
    for (const QString &l : lines)
        QVERIFY2(JournalStamp.match(l).hasMatch(), qPrintable(l));
    const QStringList events = JournalEvents(files[0]);
    QVERIFY2(events[1].startsWith(QStringLiteral("打开串口 /dev/")), qPrintable(events[1]));
    // Requests and their replies, none lost: a reply never comes before its
    // request, and the last requests may have been killed before theirs.
    const QString read = "TX " + HexText(RequestFrame("read", 1));
    const QRegularExpression rfv(QStringLiteral("^RX 2A 52 46 56 30 31( [0-9A-F]{2}){8} 0D 0A$"));
    int tx = 0, rx = 0;
    for (const QString &e : events.mid(2)) {
        if (e == read)
            ++tx;
        else if (rfv.match(e).hasMatch())
            ++rx;
        else
            QFAIL(qPrintable("unexpected: " + e));
        QVERIFY(rx <= tx);
    }
    QVERIFY2(tx - rx <= 2, qPrintable(QStringLiteral("%1 requests, %2 replies").arg(tx).arg(rx)));
    // At most the last second is missing.
    const QDateTime last = QDateTime::fromString(lines.last().left(23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    QVERIFY2(last.msecsTo(killedAt) <= 1000, qPrintable(lines.last()));
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--console") == 0)
        return RunConsole(argv[0]);
    QApplication app(argc, argv);
    TestJournalConsole test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_journal_console.moc"
