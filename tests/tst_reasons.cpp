// Failures keep their reason: each library writes why to its logging
// category, debug messages only when QT_LOGGING_RULES asks for them, and
// words it in the program's language from one table.
#include "console_fixture.h"
#include "reasons.h"

#include <QLoggingCategory>
#include <QMutex>

namespace {

// Every message while it lives, as "category: text". The port's reader
// thread logs too, so the lines are taken under a lock.
class Capture {
public:
    Capture() : previous_(qInstallMessageHandler(&Capture::handle))
    {
        QMutexLocker lock(&mutex());
        lines().clear();
    }
    ~Capture() { qInstallMessageHandler(previous_); }

    bool has(const QString &category, const QString &part) const
    {
        for (const QString &l : taken())
            if (l.startsWith(category + QStringLiteral(": ")) && l.contains(part))
                return true;
        return false;
    }
    QString all() const { return taken().join(QLatin1Char('\n')); }

private:
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList taken()
    {
        QMutexLocker lock(&mutex());
        return lines();
    }
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        const QString line =
            QString::fromLatin1(context.category ? context.category : "default") + QStringLiteral(": ") + text;
        QMutexLocker lock(&mutex());
        lines() << line;
    }
    QtMessageHandler previous_;
};

// The rules hold for the whole process, and each call replaces those of the call before, so false
// takes back what true added.
void DebugOn(bool on) { QLoggingCategory::setFilterRules(on ? QStringLiteral("level.*.debug=true") : QString()); }

} // namespace

class TestReasons : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { DebugOn(false); }
    void serialReasons();
    void debugIsOffByDefault();
    void consoleReasons();
    void oneTableTwoLanguages();
};

void TestReasons::serialReasons()
{
    // The refusals below are debug messages; without this rule the log would stay empty, as
    // debugIsOffByDefault shows.
    DebugOn(true);
    Capture log;
    TComm comm;
    comm.CommName = QStringLiteral("/nonexistent/ttyGauge");
    QVERIFY_THROWS_EXCEPTION(CommError, comm.OpenPort());
    QVERIFY2(log.has("level.serial", "/nonexistent/ttyGauge 不存在"), qPrintable(log.all()));
    QVERIFY(!comm.WriteBytes("x", 1));
    QVERIFY2(log.has("level.serial", "refused: the port is closed"), qPrintable(log.all()));

    // Held by pointer so that the test can destroy the terminal while comm still has its port
    // open.
    auto peer = std::make_unique<PseudoTerminal>();
    QVERIFY(peer->open(nullptr));
    comm.CommName = peer->portPath();
    comm.OpenPort();
    // The port is open now, so the length of 0 is the only reason left for a refusal.
    QVERIFY(!comm.WriteBytes("x", 0));
    QVERIFY2(log.has("level.serial", "refused: nothing to send"), qPrintable(log.all()));
    // The spy has to exist before the peer goes, or the signal could pass uncounted.
    QSignalSpy hung(&comm, &TComm::PortHungUp);
    peer.reset(); // the adapter is unplugged
    QTRY_COMPARE(hung.size(), 1);
    QVERIFY2(log.has("level.serial", "stops reading"), qPrintable(log.all()));
    QVERIFY2(log.has("level.serial", "hung up"), qPrintable(log.all()));
    // A hung-up port gives its own reason, distinct from the closed port above.
    QVERIFY(!comm.WriteBytes("x", 1));
    QVERIFY2(log.has("level.serial", "refused: the port hung up"), qPrintable(log.all()));
}

void TestReasons::debugIsOffByDefault()
{
    Capture log;
    TComm comm;
    comm.CommName = QStringLiteral("/nonexistent/ttyGauge");
    QVERIFY_THROWS_EXCEPTION(CommError, comm.OpenPort());
    QVERIFY(!comm.WriteBytes("x", 1));
    QVERIFY2(!log.has("level.serial", ""), qPrintable(log.all()));
    QVERIFY(QLoggingCategory("level.ui").isWarningEnabled());
}

void TestReasons::consoleReasons()
{
    Capture log;
    Console c(false);
    c.form->cbbCom->addItem(QStringLiteral("/nonexistent/ttyGauge"));
    c.form->cbbCom->setCurrentIndex(c.form->cbbCom->count() - 1);
    c.click("btnOpen");
    QCOMPARE(c.prompts.messages, QStringList{QStringLiteral("串口打开失败")});
    // The box says only that the port did not open; status panel 0 and
    // stderr say why, even with debug messages off.
    QVERIFY2(log.has("level.ui", "串口打开失败: /nonexistent/ttyGauge 不存在"), qPrintable(log.all()));
    QCOMPARE(c.panel(0), QStringLiteral("串口打开失败：/nonexistent/ttyGauge 不存在"));
    const QLabel *panel = c.form->StatusPanels[0];
    QVERIFY(panel->fontMetrics().horizontalAdvance(panel->text()) <= panel->contentsRect().width());
    // A reason longer than the bar's room ends in an ellipsis; the window keeps its size.
    const QSize size = c.form->size();
    c.form->cbbCom->addItem(QStringLiteral("/nonexistent/") + QString(300, u'x'));
    c.form->cbbCom->setCurrentIndex(c.form->cbbCom->count() - 1);
    c.click("btnOpen");
    QVERIFY2(c.panel(0).startsWith(QStringLiteral("串口打开失败：/nonexistent/xxx")) && c.panel(0).endsWith(u'…'),
             qPrintable(c.panel(0)));
    QTest::qWait(50);
    QCOMPARE(c.form->size(), size);
    // An open that works clears it.
    PseudoTerminal peer;
    QVERIFY(peer.open(nullptr));
    c.form->cbbCom->addItem(peer.portPath());
    c.form->cbbCom->setCurrentIndex(c.form->cbbCom->count() - 1);
    c.click("btnOpen");
    QVERIFY(c.form->PortOpen);
    QCOMPARE(c.panel(0), QStringLiteral("已打开 %1 9600 8-N-1").arg(peer.portPath()));

    DebugOn(true);
    c.receive(QByteArray(127, '*'));
    QVERIFY2(log.has("level.ui", "dropped a chunk of 127 bytes"), qPrintable(log.all()));
    c.receive(QByteArray(126, '*'));
    QVERIFY(!log.has("level.ui", "dropped a chunk of 126"));
}

void TestReasons::oneTableTwoLanguages()
{
    using level::Language;
    using level::Why;
    // Every reason has both wordings, each in its own language, and both
    // take the same arguments.
    static const QRegularExpression han(QStringLiteral("\\p{Han}")), argument(QStringLiteral("%[1-9]"));
    auto arguments = [](const QString &text) {
        QStringList found;
        for (auto it = argument.globalMatch(text); it.hasNext();)
            found << it.next().captured();
        found.sort();
        found.removeDuplicates();
        return found;
    };
    for (int i = 0; i < int(Why::Count); ++i) {
        const QString zh = level::ReasonText(Why(i), Language::Chinese);
        const QString en = level::ReasonText(Why(i), Language::English);
        QVERIFY2(han.match(zh).hasMatch(), qPrintable(QStringLiteral("%1: %2").arg(i).arg(zh)));
        QVERIFY2(!en.isEmpty() && !han.match(en).hasMatch(), qPrintable(QStringLiteral("%1: %2").arg(i).arg(en)));
        QCOMPARE(arguments(en), arguments(zh));
    }
    // An argument goes in as it is, whatever it holds.
    QCOMPARE(level::ReasonText(Why::PortCannotSetUp, Language::English, {"COM%2", "%1"}),
             QStringLiteral("COM%2 cannot be set up: %1"));

    // The serial component words its reason in the language the program chose.
    QCOMPARE(level::ReasonLanguage(), Language::Chinese);
    const auto restore = qScopeGuard([] { level::SetReasonLanguage(Language::Chinese); });
    for (const Language language : {Language::English, Language::Chinese}) {
        level::SetReasonLanguage(language);
        TComm comm;
#ifdef Q_OS_WIN
        comm.CommName = QStringLiteral("COM199");
#else
        comm.CommName = QStringLiteral("/nonexistent/ttyGauge");
#endif
        try {
            comm.OpenPort();
            QFAIL("opened");
        } catch (const CommError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), level::ReasonText(Why::PortMissing, language, {comm.CommName}));
        }
    }
}

QTEST_MAIN(TestReasons)
#include "tst_reasons.moc"
