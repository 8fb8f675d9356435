// The simulated gauge, and levelctl talking to it over a real pseudo-terminal.
#include "fixed_peer.h"
#include "journal_files.h"
#include "locale_mark.h"
#include "pdf_pages.h"
#include "protocol.h"
#include "replies.h"
#include "sim.h"
#include "stalled_folder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// BuildRequest leaves its result in level::CmdBuffer, one buffer shared by every request, so the
// ten bytes are copied out at once. That lets a test join several frames in one expression, as
// readAndSet() does, without a later call changing an earlier frame. The interval is the fourth
// argument, so a caller that wants one has to give a damping too: Frame("setUploadTimer", 42, 1,
// 5) asks for 5.
QByteArray Frame(const char *keyword, int id, int damping = 1, int interval = 0)
{
    level::BuildRequest(keyword, id, damping, interval);
    return QByteArray(reinterpret_cast<const char *>(level::CmdBuffer), 10);
}

// What one run of levelctl left behind. The code is the process's exit code, or -1 when the run
// was killed at its time limit. No test here expects -1, so a hang shows up as a wrong code
// wherever the code is compared.
struct Run {
    int code;
    QByteArray out;
    QByteArray err;
};

// Runs levelctl while this thread's event loop keeps the gauge answering.
Run Levelctl(const QStringList &args, int timeoutMs = 10000, const QString &program = qEnvironmentVariable("LEVELCTL"),
             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    // The program is a parameter because permissionAdvice() has to start levelctl through another
    // program, and the environment is one because reasonsInEnglish() changes the locale. Other
    // callers take the path from the LEVELCTL environment variable.
    QProcess p;
    p.setProcessEnvironment(env);
    // The spy has to exist before start(), or a very short run could finish unseen. Its wait()
    // spins the event loop, which a simulated gauge in this thread needs to read requests and send
    // replies. QProcess::waitForFinished() in its place would block that loop, and each read would
    // end in a timeout.
    QSignalSpy finished(&p, &QProcess::finished);
    p.start(program, args);
    if (!finished.wait(timeoutMs)) {
        // After the kill, waitForFinished() reaps the process and collects what is left in its
        // pipes, so a run that timed out still hands its partial output to the failure message.
        p.kill();
        p.waitForFinished();
        return {-1, p.readAllStandardOutput(), p.readAllStandardError()};
    }
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// Echoes a setting as a gauge at any ID would: the value it was sent.
QByteArray EchoOf(const QByteArray &frame)
{
    // Bytes 4 and 5 of a request hold two digits whose meaning depends on the command in bytes 2
    // and 3: the new ID for "ID", the interval for "ST", the addressed gauge otherwise. Setting ID
    // 7 sends "07" there, and the echo becomes SID, ID 07, value 000007.
    const QByteArray field = frame.mid(4, 2);
    if (frame.mid(2, 2) == "ID")
        return MakeReply("SID", field, "0000" + field);
    // An upload request has no ID in it, so the echo has to invent one and takes 01. An interval
    // of 99 comes back as value 000099.
    if (frame.mid(2, 2) == "ST")
        return MakeReply("SZN", "01", "0000" + field);
    // Damping is a single digit right behind the Z, at byte 3, which leaves bytes 4 and 5 free for
    // the ID. Damping 9 for ID 7 is echoed as SZN, ID 07, value 000009.
    if (frame[2] == 'Z')
        return MakeReply("SZN", field, "00000" + frame.mid(3, 1));
    // Whatever is not a setting is answered as a read, with a fixed level. This lets the accepted
    // "read --id 99" row of valueRanges() end with exit code 0 against the same peer.
    return MakeReply("RFV", field, "050.00");
}

bool ValidReply(const QByteArray &r)
{
    // The scanner reports through a callback, so counting the calls tells how many frames it
    // accepted. One frame alone would not rule out stray bytes around it; the length of 16 and the
    // closing CR LF do that.
    int n = 0;
    level::ScanChunk(reinterpret_cast<const std::uint8_t *>(r.constData()), std::uint16_t(r.size()),
                     [&](const level::ReplyFrame &) { ++n; });
    return n == 1 && r.size() == 16 && r.endsWith("\r\n");
}

} // namespace

// QtTest runs the private slots in the order they are declared. A slot whose name ends in _data is
// no test: it fills a table, and the slot of the same name without the ending runs once per row.
// The class has no fields, so each test builds its own gauge or peer and can be run alone. The
// program under test comes from the LEVELCTL environment variable.
class TestLevelctlPort : public QObject {
    Q_OBJECT

private slots:
    void model_data();
    void model();
    void modelKeepsSplitFrames();
    void readAndSet();
    void watch();
    void watchCsvAndHangUp();
    void watchResumes();
    void watchShowsKnownCodes();
    void watchCountsMissingReplies();
    void onlyWhatTheLineProves();
    void bus();
    void replyTimeIncludesTheLine();
    void scan_data();
    void scan();
    void scanWaitsForASlowGauge();
    void scanUsage_data();
    void scanUsage();
    void watchGoesOnAfterCfvErrors_data();
    void watchGoesOnAfterCfvErrors();
    void setConfirmedByEcho_data();
    void setConfirmedByEcho();
    void valueRanges_data();
    void valueRanges();
    void permissionAdvice_data();
    void permissionAdvice();
    void noAnswer();
    void journal();
    void journalOfAScan();
    void journalThatCannotBeWritten();
    void journalThatIsNoFile_data();
    void journalThatIsNoFile();
    void endedWhileTheJournalStalls_data();
    void endedWhileTheJournalStalls();
    void report();
    void openFailures();
    void reasonsInEnglish_data();
    void reasonsInEnglish();
    void simulateCommand();
    void simulateLinkTakesNothing();
    void simulateNobodyReads_data();
    void simulateNobodyReads();
    void gaugeNobodyReads();
    void gaugeKeepsOnlyRecentBytes();
    void watchSeveral();
    void simulateLine();
    void commissionAutomatically();
    void commissionByEnter_data();
    void commissionByEnter();
    void commissionRefuses_data();
    void commissionRefuses();
};

void TestLevelctlPort::model_data()
{
    // Requests go to a model with ID 1, so this table fixes which requests such a gauge answers
    // and which it must leave alone. The expected text stops before the measured value in the read
    // rows, because that value is the model's own and not known here.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("replyStart"); // "" when ignored
    // clang-format off
    QTest::newRow("read") << Frame("read", 1) << QByteArray("*RFV01");
    QTest::newRow("read filtered") << Frame("readAD", 1) << QByteArray("*CFV01");
    QTest::newRow("read, other ID") << Frame("read", 2) << QByteArray();
    QTest::newRow("bad checksum") << QByteArray("$!DO0138\r\n") << QByteArray();
    QTest::newRow("unknown code") << QByteArray(10, '\0') << QByteArray();
    // The echo already carries the new ID in its ID field, not the ID the gauge had when it was
    // asked. A setting of ID 7 is therefore answered from 07.
    QTest::newRow("set ID 7") << Frame("setID", 7) << QByteArray("*SID07000007");
    QTest::newRow("damping 3") << Frame("setDamping", 1, 3) << QByteArray("*SZN01000003");
    QTest::newRow("damping, other ID") << Frame("setDamping", 4, 3) << QByteArray();
    // The ID argument 42 is not the model's, yet an answer is due: an upload request is not
    // addressed, and the reply names the gauge's own ID 01.
    QTest::newRow("upload 5, any ID") << Frame("setUploadTimer", 42, 1, 5) << QByteArray("*SZN01000005");
    // The stray dollar sign is also the first byte of a frame, so it looks like a start and is
    // directly followed by the real one. The model has to give up the false start without losing
    // the true one.
    QTest::newRow("stray bytes around") << "xx$" + Frame("read", 1) + "!!" << QByteArray("*RFV01");
    // clang-format on
}

void TestLevelctlPort::model()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, replyStart);
    GaugeModel gauge(1);
    // The model is driven directly, without a port or an event loop, so replies come back as the
    // return value and not over a line.
    const auto replies = gauge.receive(request, 1.0);
    if (replyStart.isEmpty()) {
        QVERIFY(replies.empty());
        return;
    }
    QCOMPARE(replies.size(), std::size_t(1));
    QVERIFY(replies[0].frame.startsWith(replyStart));
    QVERIFY(ValidReply(replies[0].frame));
    // Bytes 6 to 11 are the value field. This check runs on the settings' echoes too, not just on
    // reads: for "*SID07000007" it decodes 000007. A result that is not a number would fail as
    // well, since both comparisons are then false.
    const double lv = level::DecodeRfvLevel(replies[0].frame.mid(6, 6).toStdString());
    QVERIFY(lv >= 0 && lv <= 100);
}

void TestLevelctlPort::modelKeepsSplitFrames()
{
    GaugeModel gauge(1);
    // The ten-byte frame is cut after four bytes. The first part must give no reply, and the
    // second must complete it, which works only if the model keeps unfinished input between calls.
    // The damping is then read back to show that the joined frame was carried out and not merely
    // answered.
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

    // The steps build on one gauge, whose settings and record of received bytes carry over from
    // one command to the next. The comparison at the end covers them all, so a new command
    // inserted here needs its frame added there, in the same place.
    Run r = Levelctl({"read", "--port", port});
    QCOMPARE(r.code, 0);
    // The gauge's full stop is read whatever the locale; the text shows the locale's mark.
    const QString mark = QRegularExpression::escape(DecimalMark());
    // The decimal mark was escaped because a plain full stop would match any character in the
    // expression. The level has to start with a digit from 1 to 9, so a level that decodes to zero
    // fails here even when the rest of the line is well formed.
    QVERIFY2(QRegularExpression(R"(^offset=0 id=01 code=RFV value=\d{3}\.\d\d level=[1-9][\d.]* text="[ \d]\d)" + mark +
                                R"(\d\d %" reply_ms=\d+\n$)")
                 .match(QString::fromLatin1(r.out))
                 .hasMatch(),
             r.out.constData());

    r = Levelctl({"read", "-p", port, "--ad", "--json", "-b", "115200"});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    // QJsonObject returns its keys sorted, so the expected list is in alphabetical order and says
    // nothing of the order in the output. A new key in levelctl's JSON has to be put at its sorted
    // place here.
    QCOMPARE(o.keys(), (QStringList{"code", "id", "level", "offset", "reply_ms", "text", "value"}));
    QCOMPARE(o["code"].toString(), "CFV");
    QCOMPARE(o["id"].toString(), "01");
    // Parsing alone would accept reply_ms as a string or JSON spread over several lines. The
    // expression demands a bare number and one object on exactly one line, which is what a reader
    // working line by line relies on.
    QVERIFY2(QRegularExpression(R"(^\{[^\n]*"reply_ms":\d+[,}][^\n]*\n$)").match(QString::fromLatin1(r.out)).hasMatch(),
             r.out.constData());

    r = Levelctl({"set", "damping", "3", "--port", port});
    QCOMPARE(r.out, QByteArray("offset=0 id=01 code=SZN value=000003\n"));
    QCOMPARE(gauge.model().damping(), 3);

    // The ID given is 55 but the echo comes from 01: the request is taken by whatever gauge is on
    // the line, and the output shows who answered, not who was asked.
    r = Levelctl({"set", "upload", "0", "--port", port, "--id", "55"});
    QCOMPARE(r.out, QByteArray("offset=0 id=01 code=SZN value=000000\n"));

    // The ID is changed last because the gauge stops answering requests for ID 1 from here on. The
    // comparison of received bytes after it also shows that levelctl sent nothing extra, such as a
    // repeated request.
    r = Levelctl({"set", "id", "7", "--port", port});
    QCOMPARE(r.out, QByteArray("offset=0 id=07 code=SID value=000007\n"));
    QCOMPARE(gauge.model().id(), 7);

    // The exact frames the gauge received, in order.
    QCOMPARE(Hex(gauge.received()), Hex(Frame("read", 1) + Frame("readAD", 1) + Frame("setDamping", 1, 3) +
                                        Frame("setUploadTimer", 55, 1, 0) + Frame("setID", 7)));
}

void TestLevelctlPort::watch()
{
    SimOptions opt;
    opt.noise = 3; // stray bytes between frames are skipped
    opt.splitMs = 20;
    SimulatedGauge gauge(opt);
    QVERIFY(gauge.start(nullptr));
    // The count makes the watch end by itself with code 0, so the blocking helper can be used.
    // Without it the watch would run until a signal or a lost port ends it.
    const Run r = Levelctl({"watch", "--port", gauge.portPath(), "--interval", "100", "--count", "3"});
    QCOMPARE(r.code, 0);
    const QStringList lines = QString::fromLatin1(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    // The offset tells where in the received bytes the frame began. With three stray bytes set in
    // the options it has to be 3 on every line, so bytes left over from one reply must not add to
    // the offset of the next.
    for (const QString &l : lines)
        QVERIFY2(QRegularExpression(
                     R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} offset=3 id=01 code=RFV value=.* reply_ms=\d+$)")
                     .match(l)
                     .hasMatch(),
                 qPrintable(l));
    // Both ends of the expression are anchored, so the summary has to be the whole of stderr. A
    // warning about the skipped noise would fail here.
    QVERIFY2(
        QRegularExpression(
            R"(^levelctl: 3 replies paired, 0 unpaired, 0 requests unanswered; reply time min \d+ ms, median \d+ ms, max \d+ ms\n$)")
            .match(QString::fromLatin1(r.err))
            .hasMatch(),
        r.err.constData());
}

void TestLevelctlPort::watchCsvAndHangUp()
{
    SimOptions opt;
    opt.hangupAfter = 2;
    SimulatedGauge gauge(opt);
    QVERIFY(gauge.start(nullptr));
    // No count is given, so the only thing that ends this watch is the port going away after two
    // replies. That has its own exit code, 5, which a script can tell from a watch that ended as
    // asked.
    const Run r = Levelctl({"watch", "--port", gauge.portPath(), "--interval", "100", "--csv", "--ad"});
    QCOMPARE(r.code, 5);
    const QStringList lines = QString::fromLatin1(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("point,time,level,id,code,value,reply_ms"));
    for (int i = 1; i <= 2; ++i)
        QVERIFY2(QRegularExpression(QString::number(i) +
                                    R"(,\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3},[\d.]+,01,CFV,[0-9A-F]{6},\d+$)")
                     .match(lines[i])
                     .hasMatch(),
                 qPrintable(lines[i]));
    // Only the start of the summary is compared. Whether a third request was already under way
    // when the port hung up depends on timing, so the number of unanswered requests is not fixed.
    QVERIFY2(r.err.startsWith("levelctl: the port hung up\nlevelctl: 2 replies paired, "), r.err.constData());
}

// `levelctl simulate --link PATH`: the gauge as a process of its own.
bool StartSimulate(QProcess &sim, const QString &link)
{
    // The first line on stdout is taken as the sign that the simulator is up, so the link can be
    // opened once this returns true. --replace lets a caller use one link name again and again,
    // even if an earlier process left it behind.
    sim.start(qEnvironmentVariable("LEVELCTL"), {"simulate", "--link", link, "--replace"});
    return sim.waitForReadyRead(5000) && !sim.readLine().isEmpty();
}

void TestLevelctlPort::watchResumes()
{
    QTemporaryDir dir;
    // The watch opens the port by this link, not by the terminal's own path. The second simulator
    // is a new process with a terminal of its own, and the fixed name is what lets the watch find
    // it again.
    const QString link = dir.filePath("ttyGauge");
    QProcess gauge;
    QVERIFY(StartSimulate(gauge, link));
    QProcess watch;
    watch.start(qEnvironmentVariable("LEVELCTL"), {"watch", "--resume", "--port", link, "--interval", "100"});
    QByteArray out;
    // Reading the output also empties it, so each call adds to what was collected before counting.
    // The macro below calls this over and over while it waits, and lines read on an early try
    // would otherwise be lost.
    const auto lines = [&] { return (out += watch.readAllStandardOutput()).count('\n'); };
    QTRY_VERIFY(lines() >= 2);

    gauge.terminate(); // unplugged
    QVERIFY(gauge.waitForFinished());
    QByteArray err;
    QTRY_VERIFY((err += watch.readAllStandardError()).contains("the port hung up; waiting for it to come back\n"));
    QTest::qWait(500);
    // The count is taken after half a second without a gauge, so output still in the pipe at the
    // loss is already included. The three further lines asked for below can then come only from
    // the second simulator.
    const qsizetype before = lines();
    QCOMPARE(watch.state(), QProcess::Running);

    QVERIFY(StartSimulate(gauge, link));
    QTRY_VERIFY_WITH_TIMEOUT(lines() >= before + 3, 3000);
    // A watch that is resuming has no end of its own, so it is stopped with SIGTERM, which counts
    // as a normal end and gives code 0.
    watch.terminate();
    QVERIFY(watch.waitForFinished());
    QCOMPARE(watch.exitCode(), 0);
    err += watch.readAllStandardError();
    const QString stamp = R"(levelctl: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )";
    // Nothing is sent while the port is gone, so nothing goes unanswered
    // but the requests in flight at the loss.
    const QRegularExpressionMatch m =
        QRegularExpression(
            "^" + stamp + "the port hung up; waiting for it to come back\n" + stamp +
            "the port is back\nlevelctl: \\d+ replies paired, 0 unpaired, (\\d+) requests? unanswered; [^\n]*\n$")
            .match(QString::fromUtf8(err));
    QVERIFY2(m.hasMatch(), err.constData());
    // The limit allows for the request under way when the gauge went and one more before the loss
    // was noticed. At one request every 100 ms, a watch that kept sending during the pause of 500
    // ms would add about five.
    QVERIFY2(m.captured(1).toInt() <= 2, err.constData());
    // The notes on the loss and the return belong on stderr. Each line on stdout has to be a
    // reading, so a program that reads the output sees a gap in time but no foreign text.
    for (const QString &l : QString::fromLatin1(out).split('\n', Qt::SkipEmptyParts))
        QVERIFY2(l.contains("code=RFV"), qPrintable(l));
    gauge.terminate();
    QVERIFY(gauge.waitForFinished());
}

void TestLevelctlPort::watchShowsKnownCodes()
{
    // Line noise can make a valid frame of no known code.
    FixedPeer peer(MakeReply("XYZ", "01", "000000") + MakeReply("RFV", "01", "050.00"));
    // Each request gets 32 bytes back: the unknown frame at offset 0 and the level at offset 16.
    // Without --all the first is left out and does not count, so two requests are needed for the
    // two lines, both at offset 16.
    const QStringList watch{"watch", "--port", peer.port(), "--interval", "100", "--count", "2"};
    Run r = Levelctl(watch);
    QCOMPARE(r.code, 0);
    QStringList lines = QString::fromLatin1(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    for (const QString &l : lines)
        QVERIFY2(l.contains(" offset=16 id=01 code=RFV value=050.00 "), qPrintable(l));

    // With --all the unknown frame is printed and counts towards the limit. The same count of 2 is
    // now used up by one answer, which is why the lines show offsets 0 and 16 instead of 16 twice.
    r = Levelctl(watch + QStringList{"--all"});
    QCOMPARE(r.code, 0);
    lines = QString::fromLatin1(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // The line ends at the value: a frame of no known code has no level, no text and no reply
    // time. The dash stands where the code would be.
    QVERIFY2(lines[0].endsWith(" offset=0 id=01 code=- value=000000"), qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(" offset=16 id=01 code=RFV "), qPrintable(lines[1]));

    r = Levelctl({"watch", "-p", peer.port(), "--interval", "100", "--count", "1", "--json"});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o.keys(), (QStringList{"code", "id", "level", "offset", "reply_ms", "text", "time", "value"}));
    // The default of -1 is no possible offset, so a missing or non-numeric field fails here
    // instead of passing as zero.
    QCOMPARE(o["offset"].toInteger(-1), 16);
    QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$)").match(o["time"].toString()).hasMatch(),
             r.out.constData());
}

void TestLevelctlPort::watchCountsMissingReplies()
{
    SimulatedGauge gauge; // ID 1 only
    QVERIFY(gauge.start(nullptr));
    QProcess watch;
    // The process is started directly because this watch prints nothing and has no end of its own.
    // The test has to follow it through the bytes the gauge receives and then stop it by signal.
    watch.start(qEnvironmentVariable("LEVELCTL"),
                {"watch", "--port", gauge.portPath(), "--id", "5", "--interval", "100", "--timeout", "150"});
    QVERIFY(watch.waitForStarted());
    QTRY_VERIFY(gauge.receivedTotal() >= 60); // six requests
    watch.terminate();
    QVERIFY(watch.waitForFinished(5000));
    QCOMPARE(watch.exitCode(), 0);
    QCOMPARE(watch.readAllStandardOutput(), QByteArray());
    // The requests older than the timeout at the end are unanswered, the
    // last ones may still have been waiting.
    const QString err = QString::fromLatin1(watch.readAllStandardError());
    const auto m =
        QRegularExpression(R"(^levelctl: 0 replies paired, 0 unpaired, (\d+) requests unanswered\n$)").match(err);
    QVERIFY2(m.hasMatch(), qPrintable(err));
    // With a request every 100 ms and a timeout of 150 ms, the sixth goes out about 500 ms after
    // the first. At that moment those sent at 0, 100, 200 and 300 ms are overdue and the last two
    // may still be waiting, hence at least 4. Each request is ten bytes, so the bytes received
    // divided by ten give the upper limit.
    QVERIFY2(m.captured(1).toInt() >= 4 && m.captured(1).toInt() <= int(gauge.receivedTotal() / 10), qPrintable(err));
}

// Three gauges on one line: each answers its own ID, keeps its own settings
// and shows a level of its own.
void TestLevelctlPort::bus()
{
    SimOptions opt;
    opt.ids = {3, 7, 12};
    SimulatedGauge gauge(opt);
    QVERIFY(gauge.start(nullptr));
    const QString port = gauge.portPath();
    // The three readings are gathered in a set, which drops equal values. A size of 3 at the end
    // shows that no two gauges gave the same level, and so that the answers did not all come from
    // one model.
    QSet<QString> levels;
    for (const char *id : {"3", "7", "12"}) {
        const Run r = Levelctl({"read", "--port", port, "--id", id, "--json"});
        QCOMPARE(r.code, 0);
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        // The ID is padded to the two digits a frame carries: 3 becomes 03 and 12 stays as it is.
        QCOMPARE(o["id"].toString(), QStringLiteral("%1").arg(id, 2, QChar('0')));
        QCOMPARE(o["code"].toString(), "RFV");
        levels << o["value"].toString();
    }
    QCOMPARE(levels.size(), 3);
    QCOMPARE(Levelctl({"read", "--port", port, "--id", "5", "--timeout", "300"}).code, 3);

    // The models stand in the order of the IDs in the options, so index 1 is ID 7. The other two
    // must still have a damping of 1, which shows that an addressed setting does not spread over
    // the line.
    QCOMPARE(Levelctl({"set", "damping", "4", "--port", port, "--id", "7"}).out,
             QByteArray("offset=0 id=07 code=SZN value=000004\n"));
    QCOMPARE(gauge.models().at(0).damping(), 1);
    QCOMPARE(gauge.models().at(1).damping(), 4);
    QCOMPARE(gauge.models().at(2).damping(), 1);

    // The interval's frame carries no ID: every gauge takes it.
    QCOMPARE(Levelctl({"set", "upload", "30", "--port", port}).code, 0);
    for (const GaugeModel &m : gauge.models())
        QCOMPARE(m.uploadInterval(), 30);
    // An ID given twice, and --ids together with --id, are usage errors. The simulator must leave
    // at once with code 2; if it started instead, it would run until the limit of 5 seconds and
    // give -1.
    QCOMPARE(Levelctl({"simulate", "--ids", "3,3"}, 5000).code, 2);
    QCOMPARE(Levelctl({"simulate", "--ids", "3", "--id", "4"}, 5000).code, 2);
}

// At 9600 baud a read's 10 bytes and the reply's 16 take 27 ms on the line;
// with the gauge's 10 ms and the 50 ms pause no reply comes sooner than 87 ms.
void TestLevelctlPort::replyTimeIncludesTheLine()
{
    SimOptions opt;
    // A byte takes ten bits on the line with its start and stop bit, so the 26 bytes of request
    // and reply need 260 / 9600 s, about 27 ms. A pseudo-terminal has no such delay of its own, so
    // the gauge has to add it.
    opt.baud = 9600;
    SimulatedGauge gauge(opt);
    QVERIFY(gauge.start(nullptr));
    Run r = Levelctl({"read", "--port", gauge.portPath()});
    QCOMPARE(r.code, 0);
    const auto m = QRegularExpression(R"( reply_ms=(\d+)\n$)").match(QString::fromLatin1(r.out));
    QVERIFY2(m.hasMatch(), r.out.constData());
    // The lower limit is the sum of the fixed delays and must hold whatever the load. The upper
    // one is loose, since a busy machine may add to the time but cannot take from it.
    QVERIFY2(m.captured(1).toInt() >= 87 && m.captured(1).toInt() < 300, r.out.constData());
    // Sent at another rate, the gauge does not understand it.
    r = Levelctl({"read", "--port", gauge.portPath(), "--baud", "4800", "--timeout", "300"});
    QCOMPARE(r.code, 3);
}

void TestLevelctlPort::scan_data()
{
    // The IDs on the bus are given out of order in the first row while the expected lines run 03,
    // 07, 12. The output follows the order of the scan, not that of the gauges.
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<int>("gaugeBaud"); // 0: any
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("lines"); // regular expressions, in order
    QTest::addColumn<int>("code");
    // clang-format off
    QTest::newRow("three on the bus")
        << QList<int>{12, 3, 7} << 0 << QStringList{"--ids", "2-13"}
        << QStringList{R"(^id=03 baud=9600 level=[\d.]+ reply_ms=\d+$)", R"(^id=07 baud=9600 level=[\d.]+ reply_ms=\d+$)",
                       R"(^id=12 baud=9600 level=[\d.]+ reply_ms=\d+$)"}
        << 0;
    QTest::newRow("json, filtered")
        << QList<int>{5} << 0 << QStringList{"--ids", "4,5", "--json", "--ad"}
        << QStringList{R"(^\{"baud":9600,"id":"05","level":[\d.]+,"reply_ms":\d+\}$)"} << 0;
    // The scan goes through all its baud rates, but the gauge understands just 19200. It has to be
    // listed once, with the rate at which it answered.
    QTest::newRow("every baud rate, the gauge's only")
        << QList<int>{2} << 19200 << QStringList{"--ids", "2,3", "--baud", "all"}
        << QStringList{R"(^id=02 baud=19200 level=[\d.]+ reply_ms=\d+$)"} << 0;
    // The gauge is on the line and its ID is in the range, yet without --baud the scan asks at
    // 9600 only and finds nobody. Code 3 is the same as for an empty line.
    QTest::newRow("another baud rate") << QList<int>{2} << 19200 << QStringList{"--ids", "1-3"} << QStringList{} << 3;
    QTest::newRow("nobody there") << QList<int>{40} << 0 << QStringList{"--ids", "1-3"} << QStringList{} << 3;
    // clang-format on
}

void TestLevelctlPort::scan()
{
    QFETCH(QList<int>, ids);
    QFETCH(int, gaugeBaud);
    QFETCH(QStringList, args);
    QFETCH(QStringList, lines);
    QFETCH(int, code);
    SimOptions opt;
    opt.ids.assign(ids.begin(), ids.end());
    opt.baud = gaugeBaud;
    SimulatedGauge gauge(opt);
    QVERIFY(gauge.start(nullptr));
    // The helper's usual 10 seconds are raised to 30 because a scan waits out its time for each ID
    // that stays silent, and with every baud rate those waits multiply.
    const Run r = Levelctl(QStringList{"scan", "--port", gauge.portPath()} + args, 30000);
    QCOMPARE(r.code, code);
    const QStringList out = QString::fromLatin1(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(out.size(), lines.size());
    // The comparison of sizes above leaves the test when it fails, so the index stays inside both
    // lists here.
    for (qsizetype k = 0; k < lines.size(); ++k)
        QVERIFY2(QRegularExpression(lines[k]).match(out[k]).hasMatch(), qPrintable(out[k]));
    // The text stops after "gauge" so that one pattern fits 0, 1 and 3 of them. The summary goes
    // to stderr and is there even when nothing was found.
    QVERIFY2(r.err.contains(QStringLiteral("levelctl: %1 gauge").arg(lines.size()).toLatin1()), r.err.constData());
}

// A gauge slower than the first wait answers on the next ID's turn: it is
// still found, the next ID is asked again and the wait grows to fit.
void TestLevelctlPort::scanWaitsForASlowGauge()
{
    SimOptions opt;
    opt.ids = {1, 2, 3};
    // The delay is longer than the scan's first wait, so the reply to ID 1 arrives after ID 2 has
    // been asked. ID 4 is scanned as well but has no gauge, so even the last real gauge has a turn
    // behind it.
    opt.delayMs = 120;
    SimulatedGauge gauge(opt);
    QVERIFY(gauge.start(nullptr));
    const Run r = Levelctl({"scan", "--port", gauge.portPath(), "--ids", "1-4"}, 30000);
    QCOMPARE(r.code, 0);
    const QStringList out = QString::fromLatin1(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(out.size(), 3);
    int reasked = 0;
    for (int k = 0; k < 3; ++k) {
        const auto m =
            QRegularExpression(QStringLiteral(R"(^id=0%1 baud=9600 level=[\d.]+ reply_ms=(\d+|-)$)").arg(k + 1))
                .match(out[k]);
        QVERIFY2(m.hasMatch(), qPrintable(out[k]));
        // An ID asked again while a slow gauge answered on its turn has more
        // than one request its reply fits: no time the line can prove.
        const int asked = int(gauge.received().count(Frame("read", k + 1)));
        // A dash is accepted only if the gauge's record shows at least two requests for that ID.
        // Otherwise the time must be at least 170 ms, the gauge's 120 ms and the 50 ms pause, so a
        // late reply credited to the wrong request would show up as too short a time.
        if (m.captured(1) == QLatin1String("-"))
            QVERIFY(asked >= 2);
        else
            QVERIFY2(m.captured(1).toInt() >= 170 && m.captured(1).toInt() < 400, qPrintable(out[k]));
        // Only requests beyond the first count. If IDs 1 and 3 were asked once and ID 2 twice, the
        // sum is 1, which is the least the check below accepts.
        reasked += asked - 1;
    }
    QVERIFY2(reasked >= 1, "a slow gauge answers on the next ID's turn, which is asked again");
}

void TestLevelctlPort::scanUsage_data()
{
    // The expected text is the whole of stderr, so each mistake gives one line that names the
    // option and the part at fault, with no usage text behind it.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("err");
    // clang-format off
    QTest::newRow("ID 0") << QStringList{"--ids", "0-5"} << QByteArray("levelctl: --ids: 0 is outside 1 to 99\n");
    QTest::newRow("ID 100") << QStringList{"--ids", "100"} << QByteArray("levelctl: --ids: 100 is outside 1 to 99\n");
    QTest::newRow("backwards") << QStringList{"--ids", "9-3"} << QByteArray("levelctl: --ids: '9-3' runs backwards\n");
    // The repeated ID is hidden in a range: 1-5 already contains 3. Ranges therefore have to be
    // expanded before the check for duplicates.
    QTest::newRow("twice") << QStringList{"--ids", "1-5,3"} << QByteArray("levelctl: --ids: 3 is given twice\n");
    QTest::newRow("empty item") << QStringList{"--ids", "3,,4"}
                                << QByteArray("levelctl: --ids: not a 32-bit integer: ''\n");
    QTest::newRow("baud") << QStringList{"--baud", "some"}
                          << QByteArray("levelctl: --baud: not a 32-bit integer: 'some'\n");
    // clang-format on
}

// Bad usage sends nothing.
void TestLevelctlPort::scanUsage()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, err);
    FixedPeer peer(MakeReply("RFV", "01", "050.00"));
    const Run r = Levelctl(QStringList{"scan", "--port", peer.port()} + args);
    QCOMPARE(r.err, err);
    QCOMPARE(r.code, 2);
    // The peer would answer whatever reached it, so an empty record means that levelctl gave up
    // before its first request and not that a request went unheard.
    QCOMPARE(peer.received(), QByteArray());
}

void TestLevelctlPort::watchGoesOnAfterCfvErrors_data()
{
    QTest::addColumn<QString>("format"); // "" plain
    QTest::addColumn<QString>("line");   // each error line, TIME for its time
    // clang-format off
    QTest::newRow("plain") << ""
                           << R"(TIME error: '$\x1B[2J\x07\x0A' is not a valid integer value)";
    QTest::newRow("csv") << "--csv"
                         << R"(levelctl: '$\x1B[2J\x07\x0A' is not a valid integer value)";
    QTest::newRow("json") << "--json"
                          << R"({"error":"'$\u001b[2J\u0007\n' is not a valid integer value","time":"TIME"})";
    // clang-format on
}

// A gauge whose every reply is a CFV value with terminal controls in it.
void TestLevelctlPort::watchGoesOnAfterCfvErrors()
{
    QFETCH(QString, format);
    QFETCH(QString, line);
    // The value is exactly six bytes long: escape, bracket, 2, J, bell and line feed. The frame is
    // therefore well formed and passes as a reply, and only turning its value into a number fails.
    FixedPeer peer(MakeReply("CFV", "01", "\x1B[2J\a\n"));
    QStringList args{"watch", "--port", peer.port(), "--interval", "100", "--count", "3", "--ad"};
    if (!format.isEmpty())
        args << format;
    const Run r = Levelctl(args);
    // The watch runs to its full count in spite of the errors, and each failed reply counts
    // towards it. The exit code 1 tells afterwards that readings could not be decoded.
    QCOMPARE(r.code, 1);
    // The errors go to stderr beside CSV rows, else to stdout.
    QStringList lines = QString::fromLatin1(format == "--csv" ? r.err : r.out).split('\n', Qt::SkipEmptyParts);
    // Each answered its request; the summary closes stderr.
    QVERIFY2(r.err.endsWith("\n") && r.err.split('\n')
                                         .at(r.err.count('\n') - 1)
                                         .startsWith("levelctl: 3 replies paired, 0 unpaired, 0 requests unanswered; "),
             r.err.constData());
    // In CSV mode the lines were taken from stderr, where the summary stands behind the errors. It
    // is dropped so that the same three-line check fits all formats.
    if (format == "--csv")
        lines.removeLast();
    QCOMPARE(lines.size(), 3);
    // The loop takes a copy of each line because replace() changes it in place. With the time
    // swapped for a fixed word, the rest can be compared as exact text.
    for (QString l : lines)
        QCOMPARE(l.replace(QRegularExpression(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})"), "TIME"), line);
    // The cast matters where char is signed: bytes of 0x80 and above would be negative and fail
    // the comparison though they are no controls. Only the line feed is let through, so an escape
    // sequence from the gauge can never reach a terminal.
    for (char c : r.out + r.err)
        QVERIFY(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
}

void TestLevelctlPort::setConfirmedByEcho_data()
{
    // Three outcomes are told apart by code: 0 when the echo repeats the setting, 6 when an echo
    // came but differs, and 3 when nothing that counts as an echo came in time.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("err");
    // clang-format off
    QTest::newRow("damping 5") << QStringList{"damping", "5"} << MakeReply("SZN", "01", "000005") << 0 << QByteArray();
    QTest::newRow("damping, other value")
        << QStringList{"damping", "5"} << MakeReply("SZN", "01", "000007") << 6
        << QByteArray("levelctl: the echo does not confirm the setting: sent 000005 to ID 01, echo SZN 000007 from ID 01\n");
    // Damping is addressed: another gauge's echo is no answer.
    QTest::newRow("damping, other ID")
        << QStringList{"damping", "5", "--id", "4", "--timeout", "300"} << MakeReply("SZN", "03", "000005") << 3
        << QByteArray("levelctl: reply from ID 03, not 04\nlevelctl: no reply within 300 ms\n");
    // The value is the right one, yet the ID field still shows 01. An echo of a new ID has to
    // carry it in both places, otherwise the setting counts as not confirmed.
    QTest::newRow("new ID, old ID field")
        << QStringList{"id", "7"} << MakeReply("SID", "01", "000007") << 6
        << QByteArray("levelctl: the echo does not confirm the setting: sent 000007 to ID 07, echo SID 000007 from ID 01\n");
    // The echo comes from 09 although 5 was given, and it still confirms. An upload request has no
    // address, so the value alone decides.
    QTest::newRow("upload, any ID") << QStringList{"upload", "12", "--id", "5"} << MakeReply("SZN", "09", "000012")
                                    << 0 << QByteArray();
    QTest::newRow("upload, other value")
        << QStringList{"upload", "12"} << MakeReply("SZN", "01", "000021") << 6
        << QByteArray("levelctl: the echo does not confirm the setting: sent 000012 to any ID, echo SZN 000021 from ID 01\n");
    // clang-format on
    // A level is no echo; the echo behind it decides.
    // clang-format off
    QTest::newRow("level, then the echo")
        << QStringList{"damping", "5"} << MakeReply("RFV", "01", "050.00") + MakeReply("SZN", "01", "000005") << 0
        << QByteArray();
    // The level is neither an echo nor an error. It is passed over without a word, and the run
    // ends as if nothing had been heard.
    QTest::newRow("only a level") << QStringList{"damping", "5", "--timeout", "300"}
                                  << MakeReply("RFV", "01", "050.00") << 3
                                  << QByteArray("levelctl: no reply within 300 ms\n");
    // clang-format on
}

// The echo is printed in every case; the exit code says whether it confirms.
void TestLevelctlPort::setConfirmedByEcho()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, reply);
    QFETCH(int, code);
    QFETCH(QByteArray, err);
    FixedPeer peer(reply);
    const Run r = Levelctl(QStringList{"set"} + args + QStringList{"--port", peer.port()});
    QCOMPARE(r.err, err);
    QCOMPARE(r.code, code);
    // The echo is the last 16 bytes of the reply, also in the row where a level stands before it.
    // There the reply is 32 bytes long, so the expected offset is 32 - 16 = 16; with the echo
    // alone it is 0.
    const QByteArray echo = reply.right(16);
    // The expected line is built from the echo's own bytes: the code from 1 to 3, the ID from 4
    // and 5, the value from 6 to 11. A row whose code is 3 had no echo to print, so stdout must be
    // empty.
    QCOMPARE(r.out, code == 3 ? QByteArray()
                              : "offset=" + QByteArray::number(reply.size() - 16) + " id=" + echo.mid(4, 2) +
                                    " code=" + echo.mid(1, 3) + " value=" + echo.mid(6, 6) + "\n");
}

void TestLevelctlPort::valueRanges_data()
{
    // Each range is tested at its edge and one step beyond. A row either has an error text and
    // nothing sent, or no error and the exact frame, so the two columns are never filled together.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("err"); // "" accepted
    QTest::addColumn<QByteArray>("sent");
    // clang-format off
    QTest::newRow("set id 99") << QStringList{"set", "id", "99"} << QByteArray() << Frame("setID", 99);
    QTest::newRow("set damping 0") << QStringList{"set", "damping", "0"} << QByteArray()
                                   << Frame("setDamping", 1, 0);
    QTest::newRow("set damping 9") << QStringList{"set", "damping", "9", "--id", "7"} << QByteArray()
                                   << Frame("setDamping", 7, 9);
    QTest::newRow("set upload 99") << QStringList{"set", "upload", "99"} << QByteArray()
                                   << Frame("setUploadTimer", 1, 1, 99);
    QTest::newRow("read --id 99") << QStringList{"read", "--id", "99"} << QByteArray() << Frame("read", 99);
    QTest::newRow("read -i 99") << QStringList{"read", "-i", "99"} << QByteArray() << Frame("read", 99);
    // The short option may carry its value without a space. The frame shows that the 7 was taken
    // as the gauge's ID and not lost.
    QTest::newRow("set -i7") << QStringList{"set", "damping", "9", "-i7"} << QByteArray()
                             << Frame("setDamping", 7, 9);
    // clang-format on
    const QByteArray none;
    // clang-format off
    QTest::newRow("set id 100") << QStringList{"set", "id", "100"}
                                << QByteArray("levelctl: set id: 100 is outside 1 to 99\n") << none;
    QTest::newRow("set id 0") << QStringList{"set", "id", "0"}
                              << QByteArray("levelctl: set id: 0 is outside 1 to 99\n") << none;
    // A VALUE that starts with a dash goes after --, as with any option parser.
    QTest::newRow("set damping -1") << QStringList{"set", "damping", "--id", "7", "--", "-1"}
                                    << QByteArray("levelctl: set damping: -1 is outside 0 to 9\n") << none;
    // Without the separator the parser takes -1 for an option named 1 and refuses it before any
    // range check. The message is therefore the parser's own, not the one about 0 to 9.
    QTest::newRow("set damping -1, no --") << QStringList{"set", "damping", "-1"}
                                           << QByteArray("levelctl: Unknown option '1'.\n") << none;
    QTest::newRow("set damping 10") << QStringList{"set", "damping", "10"}
                                    << QByteArray("levelctl: set damping: 10 is outside 0 to 9\n") << none;
    QTest::newRow("set upload 100") << QStringList{"set", "upload", "100"}
                                    << QByteArray("levelctl: set upload: 100 is outside 0 to 99\n") << none;
    QTest::newRow("set upload -1") << QStringList{"set", "upload", "--", "-1"}
                                   << QByteArray("levelctl: set upload: -1 is outside 0 to 99\n") << none;
    // The setting itself is in range here, so the row shows that the address is checked as well.
    // The message names --id and not the setting.
    QTest::newRow("set, --id 100") << QStringList{"set", "damping", "3", "--id", "100"}
                                   << QByteArray("levelctl: --id: 100 is outside 1 to 99\n") << none;
    QTest::newRow("read --id 100") << QStringList{"read", "--id", "100"}
                                   << QByteArray("levelctl: --id: 100 is outside 1 to 99\n") << none;
    QTest::newRow("read -i100") << QStringList{"read", "-i100"}
                                << QByteArray("levelctl: --id: 100 is outside 1 to 99\n") << none;
    QTest::newRow("read --id 0") << QStringList{"read", "--id", "0"}
                                 << QByteArray("levelctl: --id: 0 is outside 1 to 99\n") << none;
    QTest::newRow("watch --id 100") << QStringList{"watch", "--id", "100"}
                                    << QByteArray("levelctl: --id: 100 is outside 1 to 99\n") << none;
    // clang-format on
}

// Out of range is a usage error and nothing reaches the line.
void TestLevelctlPort::valueRanges()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, err);
    QFETCH(QByteArray, sent);
    // The peer echoes whatever it is sent, so an accepted setting is confirmed at any ID and any
    // value. One peer then serves the whole table, and code 0 needs no reply written into each
    // row.
    FixedPeer peer(EchoOf);
    // The port right after the command: after a -- it would be an argument.
    const Run r = Levelctl(QStringList{args[0], "--port", peer.port()} + args.mid(1));
    QCOMPARE(r.err, err);
    // The code follows from the error text: a row without one must succeed, any other must end as
    // a usage error with code 2.
    QCOMPARE(r.code, err.isEmpty() ? 0 : 2);
    QCOMPARE(Hex(peer.received()), Hex(sent));
}

void TestLevelctlPort::permissionAdvice_data()
{
    // The modes are octal. With 0660 the group may read and write, so joining it helps; with 0640
    // it may only read, so joining would be useless and the advice has to be another one.
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("advice");
    // clang-format off
    QTest::newRow("group dialout") << "dialout" << 0660
                                   << " (owner root, group dialout): join the group dialout"
                                      " (sudo usermod -aG dialout $USER) and log in again";
    QTest::newRow("group tty") << "tty" << 0660
                               << " (owner root, group tty): join the group tty (sudo usermod -aG tty $USER) and log in again";
    QTest::newRow("group may not write")
        << "dialout" << 0640
        << " (owner root, group dialout): the group may not read and write it; change its permissions"
           " (with a udev rule, say) or ask root to open it up";
    // clang-format on
}

// The advice names who may open the device and what helps.
void TestLevelctlPort::permissionAdvice()
{
    QFETCH(QString, group);
    QFETCH(int, mode);
    QFETCH(QString, advice);
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // Giving the file to root with a chosen group and then starting levelctl under another user
    // both need root. Without it the case could not be set up, so it is skipped and not failed.
    if (::geteuid() != 0 || setpriv.isEmpty())
        QSKIP("needs root and setpriv to run levelctl as a user without access");
    const struct group *g = ::getgrnam(qPrintable(group));
    if (!g)
        QSKIP("no such group here");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // QTemporaryDir makes a folder that only its owner can enter. Unless it is opened up, the
    // other user could not reach the file at all, and the file's own group and mode would play no
    // part.
    QVERIFY(::chmod(qPrintable(dir.path()), 0755) == 0);
    const QString device = dir.filePath(QStringLiteral("ttyX"));
    QFile f(device);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(::chown(qPrintable(device), 0, g->gr_gid) == 0);
    // The mode is set by chmod and not at creation, where the umask could take bits away from it.
    QVERIFY(::chmod(qPrintable(device), mode_t(mode)) == 0);

    // The helper starts setpriv, which changes the user and then becomes levelctl, so the exit
    // code and the output are levelctl's. Clearing the groups matters: a supplementary group kept
    // from root could open the device and no advice would be given.
    const Run r = Levelctl({"--reuid=65534", "--regid=65534", "--clear-groups", qEnvironmentVariable("LEVELCTL"),
                            "read", "--port", device},
                           10000, setpriv);
    QCOMPARE(r.code, 4);
    QCOMPARE(QString::fromUtf8(r.err),
             "levelctl: cannot open the port: no permission to open " + device + advice + "\n");
}

// A reply counts only as the answer the line proves: from the ID asked,
// and timed only where no other request could be its own.
void TestLevelctlPort::onlyWhatTheLineProves()
{
    // This peer sends the same frame whatever is asked, so a request for ID 5 gets an answer from
    // 01. levelctl has to name the stranger and go on waiting until its own time is up.
    FixedPeer asOne(MakeReply("RFV", "01", "050.00"));
    Run r = Levelctl({"read", "--port", asOne.port(), "--id", "5", "--timeout", "300"});
    QCOMPARE(r.code, 3);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.err, QByteArray("levelctl: reply from ID 01, not 05\nlevelctl: no reply within 300 ms\n"));

    FixedPeer as77(MakeReply("RFV", "77", "050.00"));
    // All twenty requests are answered by 77, which was never asked. The replies are gathered into
    // one message for the baud rate, and none of them turns a scanned ID into a find.
    r = Levelctl({"scan", "--port", as77.port(), "--ids", "1-20"}, 30000);
    QCOMPARE(r.code, 3);
    QVERIFY2(r.err.startsWith("levelctl: replies heard from ID 77, outside the IDs scanned, at 9600 baud\n"
                              "levelctl: 0 gauges answered; 20 IDs"),
             r.err.constData());

    // Asked every 200 ms, answering 350 ms late: each reply fits two
    // requests, so none is timed (and none shorter than the truth).
    SimOptions late;
    late.delayMs = 350;
    SimulatedGauge gauge(late);
    QVERIFY(gauge.start(nullptr));
    // The reply to the first request needs at least 350 ms, and by then the second has gone out at
    // 200 ms. Matching it to the latest request would show less than 150 ms, a time the gauge
    // never reached.
    r = Levelctl({"watch", "--port", gauge.portPath(), "--interval", "200", "--count", "4"});
    QCOMPARE(r.code, 0);
    const QStringList lines = QString::fromLatin1(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    for (const QString &l : lines) {
        const auto ms = QRegularExpression(R"( reply_ms=(\d+)$)").match(l);
        // A line may leave the time out, but one that shows it must not go below the gauge's
        // delay. This accepts both a cautious and a correct answer and refuses a guessed one.
        QVERIFY2(!ms.hasMatch() || ms.captured(1).toInt() >= 350, qPrintable(l));
    }
    const auto m =
        QRegularExpression(R"(levelctl: (\d+) repl(y|ies) paired, (\d+) unpaired, )").match(QString::fromLatin1(r.err));
    // The number of unpaired replies is the third group, since the choice between reply and
    // replies takes up the second. Four replies were printed, and at least three of them must have
    // stayed without a request of their own.
    QVERIFY2(m.hasMatch() && m.captured(3).toInt() >= 3, r.err.constData());
}

void TestLevelctlPort::noAnswer()
{
    SimulatedGauge gauge; // answers ID 1 only
    QVERIFY(gauge.start(nullptr));
    Run r = Levelctl({"read", "--port", gauge.portPath(), "--id", "5", "--timeout", "300"});
    QCOMPARE(r.code, 3);
    QCOMPARE(r.err, QByteArray("levelctl: no reply within 300 ms\n"));
    QCOMPARE(r.out, QByteArray());

    // A setting without an echo ends like a read without a reply, with code 3. The ID matters
    // here: damping is addressed, so the gauge at ID 1 keeps silent.
    r = Levelctl({"set", "damping", "2", "--port", gauge.portPath(), "--id", "5", "--timeout", "200"});
    QCOMPARE(r.code, 3);
}

// The file's lines without their time stamps, each run of levelctl a list of
// its own (a run starts with the head line).
QList<QStringList> JournalRuns(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty list and no message. Callers that compare the
    // number of runs first then fail on that count.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> runs;
    const QRegularExpression stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
    for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
        const auto m = stamp.match(line);
        // A line without a time stamp is kept and marked, not skipped. It then spoils the
        // comparison in the test that reads it, so a missing stamp cannot go unnoticed.
        const QString event = m.hasMatch() ? line.mid(m.capturedLength()) : "no time: " + line;
        if (event.startsWith(QStringLiteral("调试日志 levelctl ")))
            runs.append(QStringList());
        // Lines that come before any head line still need a list to go into, or back() would be
        // called on an empty one. They form a first run of their own.
        if (runs.isEmpty())
            runs.append(QStringList());
        runs.back() << event;
    }
    return runs;
}

void TestLevelctlPort::journal()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("journal.txt");
    SimulatedGauge gauge;
    QVERIFY(gauge.start(nullptr));
    const QString port = gauge.portPath();
    // Five commands write to one file in turn, and each has to add to what is there. The runs are
    // looked up by number below, so their order here must not change.
    QCOMPARE(Levelctl({"read", "--port", port, "--journal", file}).code, 0);
    QCOMPARE(Levelctl({"set", "damping", "3", "--port", port, "--journal", file, "--baud", "19200"}).code, 0);
    QCOMPARE(Levelctl({"watch", "--port", port, "--interval", "150", "--count", "2", "--journal", file}).code, 0);
    SimOptions opt;
    opt.hangupAfter = 1;
    SimulatedGauge leaving(opt);
    QVERIFY(leaving.start(nullptr));
    QCOMPARE(Levelctl({"watch", "--port", leaving.portPath(), "--interval", "100", "--journal", file}).code, 5);
    QCOMPARE(Levelctl({"set", "damping", "2", "--port", port, "--id", "5", "--timeout", "200", "--journal", file}).code,
             3);

    const QList<QStringList> runs = JournalRuns(file);
    QCOMPARE(runs.size(), 5);
    // The head line carries the version and the offset from UTC, which differ between machines, so
    // its form is checked and not its text.
    for (const QStringList &run : runs)
        QVERIFY2(QRegularExpression(R"(^调试日志 levelctl \d+\.\d+.* 时区 UTC[+-]\d\d:\d\d$)").match(run[0]).hasMatch(),
                 qPrintable(run[0]));
    // The six fixed bytes are *RFV01 in hex, followed by any eight and the closing CR LF, which
    // makes the 16 bytes of a reply. The level changes from reading to reading and so stays open.
    const QString rfv = QStringLiteral(R"(^RX 2A 52 46 56 30 31( [0-9A-F]{2}){8} 0D 0A$)");
    QCOMPARE(runs[0].size(), 5);
    QCOMPARE(runs[0][1], "打开串口 " + port + " 波特率 9600");
    QCOMPARE(runs[0][2], "TX " + Hex(Frame("read", 1)));
    QVERIFY2(QRegularExpression(rfv).match(runs[0][3]).hasMatch(), qPrintable(runs[0][3]));
    QCOMPARE(runs[0][4], "关闭串口 " + port);

    // The head line is compared with itself because its form was checked above. All the rest is
    // exact, including the order: the setting is noted before its frame is sent, and the
    // confirmation after the echo.
    QCOMPARE(runs[1],
             (QStringList{runs[1][0], "打开串口 " + port + " 波特率 19200", "设置 阻尼系数 3",
                          "TX " + Hex(Frame("setDamping", 1, 3)), "RX " + Hex(MakeReply("SZN", "01", "000003")),
                          "应答 SZN ID 01 值 000003 已确认 阻尼系数 3", "关闭串口 " + port}));

    // Every read and every reply, whatever was printed.
    const QStringList &watch = runs[2];
    QCOMPARE(watch.last(), "关闭串口 " + port);
    QCOMPARE(watch.filter(QRegularExpression(rfv)).size(), 2);
    // How many requests the watch sent depends on timing, so the number is derived. Without the
    // head, the opening, the closing and two replies, five lines in all, every remaining line has
    // to be a request.
    QCOMPARE(watch.filter(QRegularExpression("^TX ")).size(), watch.size() - 5);

    // The loss of the port is recorded before the closing, so the journal tells a port that went
    // away from one that levelctl closed by itself.
    QCOMPARE(runs[3].mid(runs[3].size() - 2),
             (QStringList{"串口已断开 " + leaving.portPath(), "关闭串口 " + leaving.portPath()}));
    // A setting nobody answers.
    QCOMPARE(runs[4].mid(1),
             (QStringList{"打开串口 " + port + " 波特率 9600", "设置 阻尼系数 2",
                          "TX " + Hex(Frame("setDamping", 5, 2)), "设置无应答 阻尼系数 2", "关闭串口 " + port}));
}

void TestLevelctlPort::journalOfAScan()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("scan.txt");
    SimOptions opt;
    opt.ids = {2};
    SimulatedGauge gauge(opt);
    QVERIFY(gauge.start(nullptr));
    const Run r = Levelctl({"scan", "--port", gauge.portPath(), "--ids", "1-3", "--journal", file}, 30000);
    QCOMPARE(r.code, 0);
    const QList<QStringList> runs = JournalRuns(file);
    QCOMPARE(runs.size(), 1);
    const QStringList &scan = runs[0];
    // Ten lines: head, opening and start of the scan, the requests to 1 and 2, the reply of 2 and
    // its find, the request to 3, then the end of the scan and the closing. IDs 1 and 3 leave no
    // line for their silence.
    QCOMPARE(scan.size(), 10);
    QCOMPARE(scan.mid(1, 4),
             (QStringList{"打开串口 " + gauge.portPath() + " 波特率 9600", "扫描 开始 ID 1-3 波特率 9600",
                          "TX " + Hex(Frame("read", 1)), "TX " + Hex(Frame("read", 2))}));
    QVERIFY2(QRegularExpression(R"(^RX 2A 52 46 56 30 32( [0-9A-F]{2}){8} 0D 0A$)").match(scan[5]).hasMatch(),
             qPrintable(scan[5]));
    QVERIFY2(
        QRegularExpression(R"(^扫描 发现 ID 02 波特率 9600 液位 \d+\.\d\d 应答用时 \d+ ms$)").match(scan[6]).hasMatch(),
        qPrintable(scan[6]));
    QCOMPARE(scan[7], "TX " + Hex(Frame("read", 3)));
    QVERIFY2(QRegularExpression(R"(^扫描 结束 发现 1 台 用时 \d+\.\d s$)").match(scan[8]).hasMatch(),
             qPrintable(scan[8]));
    QCOMPARE(scan[9], "关闭串口 " + gauge.portPath());
}

void TestLevelctlPort::journalThatCannotBeWritten()
{
    SimulatedGauge gauge;
    QVERIFY(gauge.start(nullptr));
    QTemporaryDir dir;
    // A name from outside: said escaped, as any text that is not the program's.
    const QString file = dir.filePath("no-such-folder/日志\x1b.txt");
    // Every byte outside plain text is shown as \x and two hex digits. The two Chinese characters
    // take three bytes each in UTF-8, which gives six such groups, and the escape character adds
    // \x1B.
    const QString shown = dir.filePath("no-such-folder/\\xE6\\x97\\xA5\\xE5\\xBF\\x97\\x1B.txt");
    // The command does its work; the journal's failure is said once, and
    // the exit code says it.
    Run r = Levelctl({"watch", "--port", gauge.portPath(), "--interval", "100", "--count", "3", "--journal", file});
    // The three readings are still printed, so a bad journal path costs no measurement. Code 7
    // tells a script that the work was done but not recorded.
    QCOMPARE(r.code, 7);
    QCOMPARE(QString::fromLatin1(r.out).split('\n', Qt::SkipEmptyParts).size(), 3);
    // Beside watch's summary of the replies.
    const QStringList err =
        QString::fromUtf8(r.err).split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^levelctl: (?!\\d+ repl)"));
    // Each request and reply would have been a line of the journal, so a message for every failed
    // write would fill stderr. One is enough.
    QCOMPARE(err.size(), 1);
    QVERIFY2(err[0].startsWith("levelctl: the journal cannot be written to " + shown + ": "), qPrintable(err[0]));
    QVERIFY(!r.err.contains('\x1b'));
    QVERIFY(!QFile::exists(file));
    // A command that failed keeps its own code.
    r = Levelctl({"read", "--port", gauge.portPath(), "--id", "5", "--timeout", "200", "--journal", file});
    // Two things went wrong in this run, the missing reply and the journal. The code of the reply
    // wins, while the journal's failure is still put into words.
    QCOMPARE(r.code, 3);
    QVERIFY2(r.err.contains("the journal cannot be written"), r.err.constData());
}

void TestLevelctlPort::journalThatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO that nobody reads") << "fifo" << QStringLiteral("a named pipe (FIFO)");
    QTest::newRow("device") << "device" << QStringLiteral("a device");
    QTest::newRow("folder") << "folder" << QStringLiteral("a folder");
    QTest::newRow("socket") << "socket" << QStringLiteral("a socket");
}

// Refused before a byte goes to the gauge: a FIFO would hold the command for
// ever, and a device, a folder or a socket keeps no journal.
void TestLevelctlPort::journalThatIsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString target = dir.filePath("journal");
    // The name is encoded before the device case points target elsewhere. It is used only for the
    // FIFO and the socket, which are both created at the path inside the temporary folder.
    const QByteArray name = QFile::encodeName(target);
    int sock = -1;
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == "device") {
        target = "/dev/null";
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(target));
    } else {
        sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path of a Unix socket has to fit the fixed array with a zero byte behind it, hence
        // less than and not less or equal. The zero comes from the braces that cleared the whole
        // structure.
        QVERIFY(size_t(name.size()) < sizeof addr.sun_path);
        std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
        // Binding is enough to put a socket into the folder. Nobody has to listen on it, because
        // levelctl should look at the kind of file and not try to talk to it.
        QCOMPARE(::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    }
    // QtTest's checks leave the function when they fail, so the descriptor is closed by a guard
    // instead of a line at the end. For the other kinds no socket was opened and the guard does
    // nothing.
    auto closeSocket = qScopeGuard([sock] {
        if (sock >= 0)
            ::close(sock);
    });
    FixedPeer gauge(MakeReply("RFV", "01", "050.00"));
    // The limit is 5 seconds, because opening a FIFO for writing waits until someone reads it. A
    // levelctl that tried would be killed here and give -1 instead of 7.
    const Run r = Levelctl({"read", "--port", gauge.port(), "--journal", target}, 5000);
    QCOMPARE(r.code, 7);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(QString::fromUtf8(r.err),
             QStringLiteral("levelctl: the journal cannot be written to %1: it is %2, not a regular file, and was left "
                            "alone\n")
                 .arg(target, reason));
    QCOMPARE(gauge.received(), QByteArray());
}

void TestLevelctlPort::endedWhileTheJournalStalls_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("stalled");
    QTest::newRow("SIGINT, journal stalled") << int(SIGINT) << true;
    QTest::newRow("SIGTERM, journal stalled") << int(SIGTERM) << true;
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
}

// A journal on a share that has stopped answering: the watch still ends at
// once on Ctrl-C or a termination request, with its summary and how much of
// the journal was lost. Otherwise the journal's last line says why it ended.
void TestLevelctlPort::endedWhileTheJournalStalls()
{
    QFETCH(int, signal);
    QFETCH(bool, stalled);
    QTemporaryDir dir;
    const QString file = dir.filePath("journal.txt");
    StalledFolder stall(dir.path());
    // Holding the folder can fail for lack of rights. A stalled row is then skipped, since without
    // the hold it would test an ordinary journal under a wrong name.
    if (stalled && !stall.holding())
        QSKIP("holding a folder's opens (fanotify) needs root");
    if (!stalled)
        stall.release();
    SimulatedGauge gauge;
    QVERIFY(gauge.start(nullptr));
    QProcess watch;
    // LeakSanitizer stops every thread at the exit, and the writer held by the
    // folder cannot be stopped: the sanitizer build would wait for the folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The option is added behind what the variable already holds, with the colon that separates
    // such options, so settings made by the caller stay in force.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    watch.setProcessEnvironment(env);
    watch.start(qEnvironmentVariable("LEVELCTL"),
                {"watch", "--port", gauge.portPath(), "--interval", "100", "--journal", file});
    QByteArray out;
    // In the stalled rows these three lines already show something: readings are printed although
    // not one line of the journal can be written. The signal is sent only after that, when lines
    // are waiting.
    QTRY_VERIFY_WITH_TIMEOUT((out += watch.readAllStandardOutput()).count('\n') >= 3, 5000);
    QVERIFY(::kill(pid_t(watch.processId()), signal) == 0);
    // The result is kept and checked only after the folder has been released. A failed check
    // leaves the function at once, and the held process would then stay behind.
    const bool ended = watch.waitForFinished(5000);
    stall.release(); // lets a watch that hangs go, so that the test ends
    QVERIFY2(ended, "levelctl still runs 5 s after the signal");
    // A process killed by the signal would count as crashed. A normal exit shows that levelctl
    // caught the signal and went through its own ending, which is also what writes the summary.
    QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(watch.readAllStandardError());
    QVERIFY2(err.contains(QRegularExpression("^levelctl: \\d+ replies paired", QRegularExpression::MultilineOption)),
             qPrintable(err));
    if (stalled) {
        QCOMPARE(watch.exitCode(), 7);
        const QRegularExpression lost("^levelctl: the journal cannot be written to " +
                                          QRegularExpression::escape(file) +
                                          ": the file stalled; (\\d+) lines were not written$",
                                      QRegularExpression::MultilineOption);
        const auto m = lost.match(err);
        // Three printed readings mean at least three requests and three replies, six lines. The
        // head and the opening come on top, so the number lost has to be greater than 6.
        QVERIFY2(m.hasMatch() && m.captured(1).toInt() > 3 * 2, qPrintable(err)); // each request and its reply
    } else {
        QCOMPARE(watch.exitCode(), 0);
        const QStringList run = JournalRuns(file).value(0);
        // The closing line names the signal that was received. A journal read later can then tell
        // an operator's stop from a port that was lost.
        QCOMPARE(run.last(), QStringLiteral("关闭串口 %1（收到 %2）")
                                 .arg(gauge.portPath(), QLatin1String(signal == SIGTERM ? "SIGTERM" : "SIGHUP")));
    }
}

// levelctl report: what levelctl journalled, as a report whose figures are
// the journal's; a file that is no journal; a report that is not written.
void TestLevelctlPort::report()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("journal.txt");
    SimulatedGauge gauge;
    QVERIFY(gauge.start(nullptr));
    const QString port = gauge.portPath();
    // The journal is made by levelctl itself and not written by hand, so the report is tested on
    // what the program really records: one setting, then 25 levels.
    QCOMPARE(Levelctl({"set", "damping", "4", "--port", port, "--journal", file}).code, 0);
    QCOMPARE(Levelctl({"watch", "--port", port, "--interval", "100", "--count", "25", "--journal", file}).code, 0);
    const QString pdf = dir.filePath("report.pdf");
    Run r = Levelctl({"report", file, "-o", pdf, "--customer", "华东水务", "--tag", "LT-7", "--operator", "王工"});
    QCOMPARE(r.code, 0);
    // Nothing of its own: Qt's word on a missing XDG_RUNTIME_DIR aside.
    QCOMPARE(
        QString::fromUtf8(r.err).split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^(?!QStandardPaths: )")),
        QStringList());
    const QStringList out = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(out.value(0), QStringLiteral("id=01 verdict=pass levels=25 settings=1 confirmed=1"));
    QVERIFY2(QRegularExpression("^report=" + QRegularExpression::escape(pdf) + " pages=[23] verdict=pass$")
                 .match(out.value(1))
                 .hasMatch(),
             r.out.constData());

    // The figures are worked out a second time from the journal, as pairs of time and level. The
    // report is compared with these and not with fixed numbers, because the gauge's levels are not
    // known beforehand.
    const auto levels = JournalRfvLevels({file}, "01");
    QCOMPARE(levels.size(), 25);
    double low = levels[0].second, high = low, sum = 0;
    for (const auto &l : levels) {
        low = std::min(low, l.second);
        high = std::max(high, l.second);
        sum += l.second;
    }
    const auto text = [](double v) {
        // The number goes through the same formatting as the program's and takes the locale's
        // decimal mark, so the comparison does not depend on the machine. The padding in front is
        // trimmed because only the number is looked for.
        return QString::fromStdString(level::FormatLevel(v, DecimalMark()[0].toLatin1())).trimmed();
    };
    const QString got = PdfText(pdf);
    for (const QString &w :
         {QStringLiteral("levelctl "), QStringLiteral("客户 华东水务"), QStringLiteral("位号 LT-7"),
          QStringLiteral("调试人员 王工"), QStringLiteral("串口 ") + port, QStringLiteral("结论 合格"),
          QStringLiteral("阻尼系数 4 SZN 000004 已确认"), QStringLiteral("点数 25"),
          QStringLiteral("首点时间 ") + levels.first().first, QStringLiteral("末点时间 ") + levels.last().first,
          QStringLiteral("最小值 ") + text(low), QStringLiteral("最大值 ") + text(high),
          QStringLiteral("平均值 ") + text(sum / 25), QStringLiteral("第 1 页 共 ")})
        QVERIFY2(got.contains(w), qPrintable(w + " not in:\n" + got));

    // A line of a newer program is counted, and said.
    QFile f(file);
    QVERIFY(f.open(QIODevice::Append));
    // The line has a proper time stamp but an event the report does not know. Such a line is only
    // counted: the report is still made, with code 0, and says both on stderr and in the document
    // that one line is missing from it.
    f.write("2026-12-22 09:00:00.000 总线扫描 找到 ID 07\n");
    f.close();
    r = Levelctl({"report", file, "-o", pdf});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains("levelctl: 1 journal line(s) could not be placed in the report"), r.err.constData());
    QVERIFY(PdfText(pdf).contains(QStringLiteral("有 1 行无法归入本报告")));

    // A file that is no journal: refused at its line, the report left alone.
    const QByteArray before = [&] {
        QFile p(pdf);
        return p.open(QIODevice::ReadOnly) ? p.readAll() : QByteArray();
    }();
    QVERIFY(f.open(QIODevice::Append));
    // This line has no time stamp, which makes the file no journal at all. The difference from the
    // line added before is the point: an unknown event is tolerated, an unknown form is not.
    f.write("hello\n");
    f.close();
    // The bad line was added last, so its number is the number of lines in the file. Counting it
    // keeps the test right however many requests the watch happened to send.
    const int line = int(JournalLines(file).size());
    r = Levelctl({"report", file, "-o", pdf});
    QCOMPARE(r.code, 2);
    QVERIFY2(
        r.err.endsWith(
            QStringLiteral("levelctl: %1 第 %2 行：不是调试日志的行：行首没有时间\n").arg(file).arg(line).toUtf8()),
        r.err.constData());
    QFile kept(pdf);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The earlier report has to be there byte for byte. levelctl must therefore read the whole
    // journal before it touches the target, or a refused journal would cost the user the last good
    // report.
    QCOMPARE(kept.readAll(), before);

    // A report that cannot be written: exit 8 with the reason.
    const QString other = dir.filePath("other.txt");
    QVERIFY(QFile::copy(file, other));
    QFile trimmed(other);
    // Six bytes are the length of "hello" and its line feed, so cutting them off turns the copy
    // into a readable journal again. Otherwise the next runs would stop at the bad line with code
    // 2 and never get to saving.
    QVERIFY(trimmed.resize(QFileInfo(other).size() - 6));
    // Two targets that cannot become a file: a folder that exists, and a file in a folder that
    // does not. Both have to end with code 8 and name the target.
    for (const QString &target : {dir.path(), dir.filePath("missing/report.pdf")}) {
        r = Levelctl({"report", other, "-o", target});
        QCOMPARE(r.code, 8);
        QVERIFY2(r.err.contains("levelctl: 无法保存文件 " + target.toUtf8() + "："), r.err.constData());
    }
    QCOMPARE(Levelctl({"report", other}).code, 2);
    QCOMPARE(Levelctl({"report", "-o", pdf}).code, 2);
}

void TestLevelctlPort::openFailures()
{
    // A name of its own: the serial component's lock file makes a second
    // run that opens the same missing name at once see it as in use.
    const QString missing = QStringLiteral("/dev/no-such-port-%1").arg(QCoreApplication::applicationPid());
    Run r = Levelctl({"read", "--port", missing});
    QCOMPARE(r.code, 4);
    QCOMPARE(QString::fromUtf8(r.err), "levelctl: cannot open the port: " + missing + " does not exist\n");

    SimulatedGauge gauge;
    QVERIFY(gauge.start(nullptr));
    QProcess holder; // a watch holds the port
    holder.start(qEnvironmentVariable("LEVELCTL"), {"watch", "--port", gauge.portPath()});
    QVERIFY(holder.waitForStarted());
    // Ten bytes are one whole request, so the watch must have opened the port by now. Starting the
    // read any earlier could let it win the port, and then the watch would be the one refused.
    QTRY_VERIFY(gauge.received().size() >= 10);
    r = Levelctl({"read", "--port", gauge.portPath()});
    QCOMPARE(r.code, 4);
    // Only the beginning is compared, which leaves room for levelctl to add details about the
    // program that holds the port.
    QVERIFY2(r.err.startsWith(
                 ("levelctl: cannot open the port: " + gauge.portPath() + " is held by another program").toUtf8()),
             r.err.constData());
    holder.terminate(); // SIGTERM ends a watch normally
    QVERIFY(holder.waitForFinished());
    QCOMPARE(holder.exitCode(), 0);

    // Two numbers that are no accepted rate and a word that is no number at all. All three are
    // usage errors, code 2, and not failures to open the port, code 4.
    for (const char *baud : {"300", "230400", "fast"})
        QCOMPARE(Levelctl({"read", "--port", gauge.portPath(), "--baud", baud}).code, 2);
    QCOMPARE(Levelctl({"read"}).code, 2);
    QCOMPARE(Levelctl({"set", "colour", "3", "--port", gauge.portPath()}).code, 2);
}

void TestLevelctlPort::reasonsInEnglish_data()
{
    QTest::addColumn<QStringList>("locale"); // NAME=VALUE
    QTest::newRow("C") << QStringList{"LC_ALL=C"};
    QTest::newRow("Chinese") << QStringList{"LANG=zh_CN.UTF-8", "LC_ALL=zh_CN.UTF-8"};
    QTest::newRow("German") << QStringList{"LANG=de_DE.UTF-8"};
}

// Whatever the locale, levelctl words the libraries' reasons in English,
// behind its own prefix.
void TestLevelctlPort::reasonsInEnglish()
{
    QFETCH(QStringList, locale);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All four variables are removed first, because the tester's own settings could override the
    // row's. LC_ALL, for one, goes before LANG, so the German row would otherwise test nothing.
    for (const char *name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        env.remove(QString::fromLatin1(name));
    for (const QString &pair : locale)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));

    const QString missing = QStringLiteral("/dev/no-such-port-%1").arg(QCoreApplication::applicationPid());
    Run r = Levelctl({"read", "--port", missing}, 10000, qEnvironmentVariable("LEVELCTL"), env);
    QCOMPARE(r.code, 4);
    QCOMPARE(QString::fromUtf8(r.err), "levelctl: cannot open the port: " + missing + " does not exist\n");

    SimulatedGauge gauge;
    QVERIFY(gauge.start(nullptr));
    // Under a file, not a folder: the system's own reason, which Qt does not word itself.
    QTemporaryDir dir;
    QFile file(dir.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QString journal = dir.filePath("file/journal.txt");
    // A path below a plain file makes the system refuse with its own text, which a C library may
    // translate. This has to come out in English, just like the message levelctl words itself.
    r = Levelctl({"read", "--port", gauge.portPath(), "--journal", journal}, 10000, qEnvironmentVariable("LEVELCTL"),
                 env);
    QCOMPARE(r.code, 7); // the journal could not be written
    QCOMPARE(QString::fromUtf8(r.err), "levelctl: the journal cannot be written to " + journal + ": Not a directory\n");
    // The comparison above already fixes the text. This check says plainly what the Chinese row is
    // after: no Chinese character may appear in the message.
    QVERIFY(!han.match(QString::fromUtf8(r.err)).hasMatch());
}

void TestLevelctlPort::simulateCommand()
{
    const QString link = QDir::temp().filePath(QStringLiteral("tst_gauge_%1").arg(QCoreApplication::applicationPid()));
    QProcess sim;
    // --prefix: the gauge's own text ("液位" in code page 936) before each reply.
    sim.start(qEnvironmentVariable("LEVELCTL"), {"simulate", "--id", "3", "--link", link, "--prefix", "D2BA CEBB"});
    QVERIFY(sim.waitForReadyRead(5000));
    // The simulator prints the terminal's path as its first line. The link has to point to that
    // same path, so a user can take either name for the port.
    const QString path = QString::fromLatin1(sim.readLine()).trimmed();
    QVERIFY(path.startsWith("/dev/"));
    QCOMPARE(QFileInfo(link).symLinkTarget(), path);

    const Run r = Levelctl({"read", "--port", link, "--id", "3"});
    QCOMPARE(r.code, 0);
    // The prefix is four bytes long, so the frame starts at offset 4. levelctl has to find it
    // behind bytes that belong to no frame.
    QVERIFY2(r.out.startsWith("offset=4 id=03 code=RFV"), r.out.constData());

    sim.terminate();
    QVERIFY(sim.waitForFinished());
    QCOMPARE(sim.exitCode(), 0);
    // The link is removed when the simulator ends, so no name is left that leads to a terminal
    // that is gone.
    QVERIFY(!QFileInfo(link).isSymLink());
    const QByteArray log = sim.readAllStandardError();
    QVERIFY(log.contains("rx 24 21 44 4F 30 33"));
    // The prefix and the reply stand in one log entry, in the order in which they went out. The
    // request above it begins with $!DO03, the read for ID 3.
    QVERIFY2(log.contains("tx D2 BA CE BB 2A 52 46 56 30 33"), log.constData());

    // Three hex digits make one byte and a half. The prefix is refused as a usage error instead of
    // being filled up or cut.
    const Run bad = Levelctl({"simulate", "--prefix", "D2B"});
    QCOMPARE(bad.code, 2);
    QVERIFY2(bad.err.contains("--prefix: bad hex byte"), bad.err.constData());
}

// Whatever is at the link's path is the user's: refused unless --replace,
// and a closed terminal (SIGHUP) removes the link like any other quit.
void TestLevelctlPort::simulateLinkTakesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString mine = dir.filePath(QStringLiteral("mine.txt"));
    QFile f(mine);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("keep") == 4);
    f.close();
    const QString link = dir.filePath(QStringLiteral("gauge"));
    const QString file = dir.filePath(QStringLiteral("file"));
    const QString dangling = dir.filePath(QStringLiteral("dangling"));
    // A good link, a plain file and a link that leads nowhere. The last is the subtle one: an
    // ordinary test for existence follows the link and says no, so levelctl has to look at the
    // link itself.
    QVERIFY(QFile::link(mine, link) && QFile::copy(mine, file) && QFile::link(dir.filePath("none"), dangling));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    for (const QString &taken : {link, file, dangling}) {
        const Run r = Levelctl({"simulate", "--link", taken}, 5000);
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err, ("levelctl: --link: " + taken + " exists (--replace replaces it)\n").toUtf8());
    }
    // After the three refusals each of them must still be what it was. The exit code alone would
    // not show whether something had been removed first and the refusal given afterwards.
    QCOMPARE(QFileInfo(link).symLinkTarget(), mine);
    QVERIFY(QFileInfo(dangling).isSymLink());
    QVERIFY(QFileInfo(file).isFile());
    const QString folder = dir.filePath(QStringLiteral("folder"));
    // A folder is refused even with --replace, and with another message, so the user is not told
    // of an option that would not help.
    for (const QStringList &args :
         {QStringList{"simulate", "--link", folder}, {"simulate", "--link", folder, "--replace"}}) {
        const Run r = Levelctl(args, 5000);
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err, ("levelctl: --link: " + folder + " is a directory\n").toUtf8());
    }
    QVERIFY(QFileInfo(folder).isDir());

    QProcess sim;
    // Here the link to the user's file is replaced. Only the link may be taken away, never the
    // file behind it, which is why the file is read again at the end.
    sim.start(qEnvironmentVariable("LEVELCTL"), {"simulate", "--link", link, "--replace"});
    QVERIFY(sim.waitForReadyRead(5000));
    const QString path = QString::fromLatin1(sim.readLine()).trimmed();
    QCOMPARE(QFileInfo(link).symLinkTarget(), path);
    QVERIFY(::kill(pid_t(sim.processId()), SIGHUP) == 0);
    QVERIFY(sim.waitForFinished(5000));
    // SIGHUP ends a process that does not handle it, and that would count as a crash and leave the
    // link behind. A normal exit with code 0 shows that the signal was handled.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    // Both questions are needed: isSymLink() would miss a plain file left at the path, and
    // exists() says no for a link whose target is gone.
    QVERIFY(!QFileInfo(link).isSymLink() && !QFileInfo::exists(link));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep"));
}

void TestLevelctlPort::simulateNobodyReads_data()
{
    QTest::addColumn<int>("signal");
    // clang-format off
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    // clang-format on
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
    // The port's path was announced on stdout, but the message waited for comes on stderr. Without
    // the switch, waitForReadyRead() and readAll() below would look at the wrong stream and the
    // loop would only run out of time.
    sim.setReadChannel(QProcess::StandardError);
    while (!err.contains("nobody reads the line: dropping what does not fit") && t.elapsed() < 3000) {
        sim.waitForReadyRead(100);
        err += sim.readAll();
    }
    QTest::qWait(500); // the line stays full
    ::kill(pid_t(sim.processId()), signal);
    // A simulator stuck in a write to the full line would never see the signal. The wait is
    // limited, and such a process is killed before the check fails, so that it does not outlive
    // the test.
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
    // More than 10000 bytes were dropped, yet there is just one message. The log reports the
    // change of state and not each loss, or it would grow as fast as the noise.
    QCOMPARE(log.size(), 1);

    // Read again, the gauge says so and goes on.
    const int fd = ::open(QFile::encodeName(gauge.portPath()).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    // O_NONBLOCK lets a read return when the line is empty, so the drain below comes to an end.
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test.
    QVERIFY(fd >= 0);
    auto drain = [fd] {
        char buf[4096];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        // The result is always false, so that the macro below keeps trying. Each try first looks
        // for the second message, then empties the line, and the event loop that runs in between
        // lets the gauge write again.
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(log.size() == 2 || drain(), 10000);
    ::close(fd);
    // The second entry of the spy is the second message, and its first argument is the text. Only
    // the start is compared, as the rest may hold figures that change from run to run.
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
    // The last ten bytes differ from the million before them, so a look at the end of the record
    // shows whether the newest bytes were kept and not the oldest.
    bytes.replace(bytes.size() - 10, 10, "0123456789");
    qsizetype done = 0;
    QElapsedTimer t;
    t.start();
    // The line takes only so much until the gauge has read it, and then a write fails at once
    // because the descriptor does not block. The short wait runs the event loop in which the gauge
    // reads; without it the loop would make no progress. After 30 seconds it gives up and the
    // count below fails.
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
    // A megabyte went in and at most 65536 bytes may be kept, so a gauge left running for days
    // does not fill the memory. Tests that compare the whole record have to stay below that size.
    QVERIFY2(gauge.received().size() <= 64 * 1024, QByteArray::number(gauge.received().size()).constData());
}

// The main function sets up an application without a graphical part, so no display is needed. The
// generated file included next needs only the class definition, which is why further slots can be
// defined below this point.
QTEST_GUILESS_MAIN(TestLevelctlPort)
#include "tst_levelctl_port.moc"

// Several gauges in turn: one line per reply with its ID, one summary per ID.
void TestLevelctlPort::watchSeveral()
{
    SimOptions opt;
    opt.ids = {3, 7, 12};
    SimulatedGauge gauge(opt);
    QVERIFY(gauge.start(nullptr));
    // ID 7 is on the line but not asked, and ID 40 is asked but not on the line. The first must
    // stay silent, and the second must not stop the round.
    const Run r = Levelctl({"watch", "--port", gauge.portPath(), "--ids", "12,40,3", "--interval", "100", "--timeout",
                            "200", "--count", "4", "--json"});
    QCOMPARE(r.code, 0);
    QStringList ids;
    for (const QByteArray &line : r.out.split('\n'))
        if (!line.isEmpty())
            ids << QJsonDocument::fromJson(line).object()["id"].toString();
    // The IDs come in the order in which they were given, 12 before 3, and not sorted. Only
    // replies count towards the limit of 4, so the silent 40 uses up nothing.
    QCOMPARE(ids, (QStringList{"12", "03", "12", "03"}));
    QVERIFY(!gauge.received().contains(Frame("read", 7)));
    const QList<QByteArray> err = r.err.split('\n');
    // Three summaries, each with a line feed, split into four parts with an empty one at the end.
    // They stand in the order of --ids, which the indexes below rely on.
    QCOMPARE(err.size(), 4);
    QVERIFY2(QRegularExpression(
                 R"(^levelctl: ID 12: 2 replies paired, 0 unpaired, 0 requests unanswered; reply time min \d+ ms)")
                 .match(QString::fromLatin1(err[0]))
                 .hasMatch(),
             r.err.constData());
    // Two rounds were needed for four replies from two gauges, so ID 40 was asked twice. The
    // silence is counted for it alone and does not burden the others.
    QVERIFY2(err[1].startsWith("levelctl: ID 40: 0 replies paired, 0 unpaired, 2 requests unanswered"),
             r.err.constData());
    QVERIFY2(err[2].startsWith("levelctl: ID 03: 2 replies paired"), r.err.constData());
    QCOMPARE(Levelctl({"watch", "--port", gauge.portPath(), "--ids", "3", "--id", "3"}).code, 2);
}

// A production line: each gauge comes at ID 1 and leaves once it has answered
// a read after taking an ID; the next comes a second later.
void TestLevelctlPort::simulateLine()
{
    QProcess sim;
    sim.start(qEnvironmentVariable("LEVELCTL"), {"simulate", "--line", "2"});
    QVERIFY(sim.waitForReadyRead(5000));
    const QString port = QString::fromLatin1(sim.readLine()).trimmed();
    QCOMPARE(Levelctl({"read", "--port", port, "--id", "1"}).code, 0);
    QCOMPARE(Levelctl({"set", "id", "5", "--port", port}).code, 0);
    QCOMPARE(Levelctl({"read", "--port", port, "--id", "5"}).code, 0);
    // The gauge at ID 5 has answered its read and must be gone now. The read at ID 1 before that
    // did not send it away, because it had not yet been given an ID.
    QCOMPARE(Levelctl({"read", "--port", port, "--id", "5", "--timeout", "300"}).code, 3);
    // The pause is a little longer than the second the next gauge takes to arrive. Asking at once
    // would meet an empty line and end with code 3.
    QTest::qWait(1200);
    QCOMPARE(Levelctl({"read", "--port", port, "--id", "1"}).code, 0);
    QCOMPARE(Levelctl({"set", "id", "6", "--port", port}).code, 0);
    QCOMPARE(Levelctl({"read", "--port", port, "--id", "6"}).code, 0);
    QTest::qWait(1200);
    QCOMPARE(Levelctl({"read", "--port", port, "--id", "1", "--timeout", "300"}).code, 3); // the line is empty
    sim.terminate();
    QVERIFY(sim.waitForFinished());
    const QByteArray log = sim.readAllStandardError();
    QVERIFY2(log.contains("gauge 1 of 2 leaves the line with ID 5") && log.contains("gauge 2 of 2 comes onto the line"),
             log.constData());
    // A line of gauges gives each its ID in turn, so a fixed list of IDs does not go with it. A
    // line of no gauges is refused as well.
    QCOMPARE(Levelctl({"simulate", "--line", "2", "--ids", "3,4"}).code, 2);
    QCOMPARE(Levelctl({"simulate", "--line", "0"}).code, 2);
}

// Against the simulated line as a process of its own: the check of the line,
// a row per gauge as JSON, and the rows in the journal.
void TestLevelctlPort::commissionAutomatically()
{
    QTemporaryDir dir;
    const QString plan = dir.filePath("plan.csv");
    QFile f(plan);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // An empty cell means that the setting is not made. The first gauge gets ID 21 and a damping,
    // the second ID 22 and an upload interval, so each row has two settings and one column left
    // out.
    f.write("id,damping,upload\n21,3,\n22,,5\n");
    f.close();
    QProcess sim;
    // The simulator logs on stderr and nobody here reads it, so it is sent to the null device
    // instead of being stored up in this process.
    sim.setStandardErrorFile(QProcess::nullDevice());
    sim.start(qEnvironmentVariable("LEVELCTL"), {"simulate", "--line", "2", "--baud", "115200"});
    QVERIFY(sim.waitForReadyRead(5000));
    const QString port = QString::fromLatin1(sim.readLine()).trimmed();
    const QString journal = dir.filePath("journal.txt");
    const Run r = Levelctl(
        {"commission", plan, "--port", port, "--baud", "115200", "--next", "auto", "--json", "--journal", journal},
        40000);
    // The simulator is stopped before the first check, since a check that fails would leave the
    // function with it still running.
    sim.terminate();
    sim.waitForFinished();
    QCOMPARE(r.code, 0);
    const QList<QByteArray> rows = r.out.split('\n');
    QCOMPARE(rows.size(), 3);
    QJsonObject row = QJsonDocument::fromJson(rows[0]).object();
    QCOMPARE(row["row"].toInt(), 1);
    QCOMPARE(row["line"].toInt(), 2);
    QCOMPARE(row["id"].toString(), "21");
    QCOMPARE(row["result"].toString(), QStringLiteral("合格"));
    QCOMPARE(row["read"].toString(), "ok");
    QVERIFY(row["level"].isDouble() && row["reply_ms"].toInt() >= 50);
    // The ID is set first, and the damping then goes to the gauge under its new ID. In the text
    // the keys are sorted, because that is how Qt writes a JSON object, but the array keeps the
    // order in which the settings were made.
    QCOMPARE(QJsonDocument(row["settings"].toArray()).toJson(QJsonDocument::Compact),
             QByteArray(R"([{"echo":"000021","outcome":"confirmed","setting":"setID","value":21},)"
                        R"({"echo":"000003","outcome":"confirmed","setting":"setDamping","value":3}])"));
    row = QJsonDocument::fromJson(rows[1]).object();
    QCOMPARE(row["id"].toString(), "22");
    QCOMPARE(row["settings"].toArray().at(1).toObject()["setting"].toString(), "setUploadTimer");
    QVERIFY2(r.err.contains("scanning IDs 1-99 at 115200 baud") &&
                 r.err.endsWith("levelctl: 2 rows: 2 合格, 0 不合格, 0 not done\n"),
             r.err.constData());
    QStringList bus;
    // Each event is cut to its first three words, which drops times, levels and port names but
    // keeps the order of the steps: the scan runs after the start of the job and before the first
    // row waits for its gauge.
    for (const QString &event : JournalRuns(journal).value(0))
        if (event.startsWith(QStringLiteral("批量调试")) || event.startsWith(QStringLiteral("扫描")))
            bus << event.section(QLatin1Char(' '), 0, 2);
    QCOMPARE(bus, (QStringList{"批量调试 开始 行数", "扫描 开始 ID", "扫描 发现 ID", "扫描 结束 发现",
                               "批量调试 第1行 等待仪表", "批量调试 第1行 ID", "批量调试 第2行 等待仪表",
                               "批量调试 第2行 ID", "批量调试 结束 合格"}));
}

namespace {

// Answers as one gauge would whatever ID it is sent, with another value in
// the damping echo.
QByteArray EchoWrongDamping(const QByteArray &frame)
{
    // Only a damping request has Z at this place, so the ID and the interval are still echoed
    // truly. The plan asks for damping 3 and gets 7, which makes the first row fail and leaves the
    // second alone.
    if (frame[2] == 'Z')
        return MakeReply("SZN", frame.mid(4, 2), "000007");
    return EchoOf(frame);
}

} // namespace

void TestLevelctlPort::commissionByEnter_data()
{
    QTest::addColumn<QString>("gauge"); // a simulated line, or a peer
    QTest::addColumn<int>("enters");    // lines typed, then stdin ends
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("code");
    // clang-format off
    QTest::newRow("a line") << "line" << 2
        << QByteArray("row=1 line=2 id=05 result=合格 setID=confirmed setDamping=confirmed read=ok level=N reply_ms=N\n"
                      "row=2 line=3 id=06 result=合格 setID=confirmed setUploadTimer=confirmed read=ok level=N reply_ms=N\n")
        << 0;
    // After the echo that differs, the read is not sent, and the row is closed as failed. The job
    // still goes on to the next gauge, and the code 6 reports at the end that a setting was not
    // confirmed.
    QTest::newRow("a wrong echo") << "wrong" << 2
        << QByteArray("row=1 line=2 id=05 result=不合格 setID=confirmed setDamping=differs:000007 read=not_sent level=- reply_ms=-\n"
                      "row=2 line=3 id=06 result=合格 setID=confirmed setUploadTimer=confirmed read=ok level=N reply_ms=N\n")
        << 6;
    // Once the new ID is not answered, nothing more is sent for that row, as it is not known under
    // which ID the gauge would listen. Code 3 again means that nobody replied.
    QTest::newRow("nobody answers") << "silent" << 2
        << QByteArray("row=1 line=2 id=05 result=不合格 setID=unanswered setDamping=not_sent read=not_sent level=- reply_ms=-\n"
                      "row=2 line=3 id=06 result=不合格 setID=unanswered setUploadTimer=not_sent read=not_sent level=- reply_ms=-\n")
        << 3;
    // The row that was finished is printed and counts as passed, but the plan was not done to its
    // end, so the code is not 0.
    QTest::newRow("stdin ends") << "line" << 1
        << QByteArray("row=1 line=2 id=05 result=合格 setID=confirmed setDamping=confirmed read=ok level=N reply_ms=N\n")
        << 3;
    // clang-format on
}

// The operator's Enter for each gauge, once it is on the line.
void TestLevelctlPort::commissionByEnter()
{
    QFETCH(QString, gauge);
    QFETCH(int, enters);
    QFETCH(QByteArray, out);
    QFETCH(int, code);
    QTemporaryDir dir;
    const QString plan = dir.filePath("plan.csv");
    QFile f(plan);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("id,damping,upload\n5,3,\n6,,0\n");
    f.close();
    SimOptions opt;
    opt.line = 2;
    SimulatedGauge line(opt);
    QVERIFY(line.start(nullptr));
    // Both choices turn into the same kind of function pointer, which works because the lambda
    // captures nothing. The peer is made for the "line" row too, where it is simply not used.
    FixedPeer peer(gauge == "wrong" ? EchoWrongDamping : [](const QByteArray &) { return QByteArray(); });
    // It starts at 1 because the first gauge is already on the line before the signal is
    // connected. Later changes come through the signal, which is delivered while qWait() below
    // runs the event loop.
    int onLine = 1;
    connect(&line, &SimulatedGauge::lineChanged, [&](int n) { onLine = n; });
    QProcess p;
    p.start(qEnvironmentVariable("LEVELCTL"),
            {"commission", plan, "--port", gauge == "line" ? line.portPath() : peer.port()});
    QByteArray err;
    int asked = 0;
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 20000) {
        QTest::qWait(20);
        err += p.readAllStandardError();
        // Enter is typed once for each new prompt, and on the simulated line only while a gauge is
        // there. The prompt for the second row can appear before that gauge has arrived, and an
        // Enter at that moment would start the row on an empty line.
        if (err.count("press Enter") > asked && (gauge != "line" || onLine > 0)) {
            // With enters at 1, the first prompt gets a line feed and stdin is closed right after
            // it. The second prompt then raises the counter to 2 without typing anything, and
            // levelctl finds the end of its input.
            if (asked++ < enters)
                p.write("\n");
            if (asked == enters)
                p.closeWriteChannel();
        }
    }
    err += p.readAllStandardError();
    QCOMPARE(p.state(), QProcess::NotRunning);
    QString got = QString::fromUtf8(p.readAllStandardOutput());
    // Numbers become N so that the rows can be compared as text. A dash is not matched and stays,
    // so a row that ought to have no level still has to show none.
    got.replace(QRegularExpression(R"((level|reply_ms)=[\d.]+)"), R"(\1=N)");
    QCOMPARE(got, QString::fromUtf8(out));
    QCOMPARE(p.exitCode(), code);
    QVERIFY2(err.startsWith("levelctl: row 1: put the gauge for ID 5 on the line and press Enter\n"), err.constData());
    if (enters < 2)
        QVERIFY2(err.contains("levelctl: standard input ended before row 2\n"), err.constData());
}

void TestLevelctlPort::commissionRefuses_data()
{
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("err");
    const QStringList none;
    // clang-format off
    QTest::newRow("unknown column") << QByteArray("id,dampng\n5,3\n") << none
                                    << QByteArray("PLAN line 1: unknown column 'dampng' (id, damping and upload)");
    QTest::newRow("ID 100") << QByteArray("id\n5\n100\n") << none << QByteArray("PLAN line 3: ID 100 is outside 1 to 99");
    QTest::newRow("damping 10") << QByteArray("id,damping\n5,10\n") << none
                                << QByteArray("PLAN line 2: damping 10 is outside 0 to 9");
    // The columns stand in another order here, upload before id. The 100 must be blamed on upload
    // and not on the ID, which shows that the header decides what a cell means.
    QTest::newRow("upload 100") << QByteArray("upload,id\n100,5\n") << none
                                << QByteArray("PLAN line 2: upload 100 is outside 0 to 99");
    QTest::newRow("an ID twice") << QByteArray("id\n5\n6\n5\n") << none
                                 << QByteArray("PLAN line 4: ID 5 is given on line 2 too");
    QTest::newRow("not a number") << QByteArray("id\nfive\n") << none << QByteArray("PLAN line 2: 'five' is not an integer");
    QTest::newRow("no rows") << QByteArray("id,damping,upload\n") << none << QByteArray("PLAN: no gauges in the plan");
    QTest::newRow("next") << QByteArray("id\n5\n") << QStringList{"--next", "later"}
                          << QByteArray("--next: 'later' is neither enter nor auto");
    QTest::newRow("wait") << QByteArray("id\n5\n") << QStringList{"--wait", "0"}
                          << QByteArray("--wait: 0 is outside 1 to 86400");
    // clang-format on
}

// A bad plan, or bad usage, is refused before anything is sent.
void TestLevelctlPort::commissionRefuses()
{
    QFETCH(QByteArray, plan);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, err);
    QTemporaryDir dir;
    const QString file = dir.filePath("plan.csv");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(plan);
    f.close();
    // The peer would confirm any setting, so a bad plan that slipped through would run on and be
    // seen in the record and the exit code.
    FixedPeer peer(EchoOf);
    const Run r = Levelctl(QStringList{"commission", file, "--port", peer.port()} + args);
    QCOMPARE(r.code, 2);
    QCOMPARE(r.err, "levelctl: " + err.replace("PLAN", file.toLocal8Bit()) + "\n");
    QCOMPARE(r.out, QByteArray());
    // A request sent just before the exit could still be on its way, and the peer needs the event
    // loop to read it. The short wait gives it the chance, so the empty record below means
    // something.
    QTest::qWait(100);
    QCOMPARE(peer.received(), QByteArray());
}
