// The session on a real pseudo-terminal: which request each reply answers,
// how long it took, and whether an echo confirms its setting. The test is
// the gauge: it writes each reply into the line at a time it sets on the
// session's clock, so the table's times are exact.
#include "gaugesession.h"
#include "pty.h"
#include "replies.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

class TestSession : public QObject {
    Q_OBJECT

private slots:
    void pairing_data();
    void pairing();
    void unpairedIsJournalled();
    void hangUpLeavesNothingOpen();
    void chunkRules();
};

namespace {

struct Line {
    PseudoTerminal gauge;
    GaugeSession session;
    GaugeSession::Clock::time_point now{};

    bool open()
    {
        QString why;
        if (!gauge.open(&why))
            return false;
        session.setClock([this] { return now; });
        session.listen();
        session.comm().CommName = gauge.portPath();
        return session.open(&why);
    }
    void at(int ms) { now = GaugeSession::Clock::time_point{} + std::chrono::milliseconds(ms); }
};

QString Token(const DecodedReply &r)
{
    using M = level::RequestPairing::Match;
    QString t = r.answer.kind == M::Paired     ? QStringLiteral("P%1").arg(std::lround(r.answer.ms))
                : r.answer.kind == M::Unpaired ? QStringLiteral("U")
                                               : QStringLiteral("-");
    if (r.answer.verdict == level::EchoVerdict::Confirmed)
        t += QStringLiteral("=C");
    else if (r.answer.verdict == level::EchoVerdict::Differs)
        t += QStringLiteral("=D");
    return t;
}

} // namespace

void TestSession::pairing_data()
{
    // Steps at times in ms on the session's clock: "send KEYWORD ID [VALUE]",
    // a reply "CODE ID VALUE" written into the line, or "expire".
    // Per reply: Pn paired after n ms, U unpaired, - no answer; =C or =D an
    // echo's verdict. Per request timed out: X, and X=U for a setting.
    // The line is a pseudo-terminal: a reply can come 50 ms after its request.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("results");
    QTest::addColumn<QString>("summary"); // paired/unpaired/unanswered
    // clang-format off
    QTest::newRow("one") << "0 send read 5; 60 RFV 05 050.00" << "P60" << "1/0/0";
    QTest::newRow("nothing asked") << "60 RFV 05 050.00" << "-" << "0/0/0";
    QTest::newRow("sooner than a reply can be") << "0 send read 5; 30 RFV 05 050.00" << "-" << "0/0/0";
    QTest::newRow("answered once") << "0 send read 5; 60 RFV 05 050.00; 70 RFV 05 050.00" << "P60 -" << "1/0/0";
    QTest::newRow("another ID") << "0 send read 5; 60 RFV 01 050.00; 1001 expire" << "- X" << "0/0/1";
    QTest::newRow("a raw level for a read") << "0 send read 5; 60 CFV 05 001234" << "-" << "0/0/0";
    QTest::newRow("a raw read") << "0 send readAD 5; 60 CFV 05 001234" << "P60" << "1/0/0";
    QTest::newRow("late gauge, asked again meanwhile")
        << "0 send read 5; 200 send read 5; 350 RFV 05 050.00; 400 send read 5; 550 RFV 05 050.00"
        << "U U" << "0/2/0";
    QTest::newRow("the newer request too young") << "0 send read 5; 100 send read 5; 130 RFV 05 050.00" << "P130" << "1/0/0";
    QTest::newRow("past the timeout") << "0 send read 5; 1001 RFV 05 050.00; 1001 expire" << "- X" << "0/0/1";
    QTest::newRow("at the timeout") << "0 send read 5; 1000 RFV 05 050.00" << "P1000" << "1/0/0";
    QTest::newRow("damping 5") << "0 send setDamping 1 5; 60 SZN 01 000005" << "P60=C" << "1/0/0";
    QTest::newRow("damping, blanks in front") << "0 send setDamping 1 5; 60 SZN 01      5" << "P60=C" << "1/0/0";
    QTest::newRow("damping, other value") << "0 send setDamping 1 5; 60 SZN 01 000007" << "P60=D" << "1/0/0";
    QTest::newRow("damping, other ID") << "0 send setDamping 1 5; 60 SZN 03 000005; 1001 expire" << "- X=U" << "0/0/1";
    QTest::newRow("damping, SID") << "0 send setDamping 1 5; 60 SID 01 000005" << "-" << "0/0/0";
    QTest::newRow("new ID 7") << "0 send setID 7; 60 SID 07 000007" << "P60=C" << "1/0/0";
    QTest::newRow("new ID, from the old one") << "0 send setID 7; 60 SID 01 000007" << "P60=D" << "1/0/0";
    QTest::newRow("upload, any ID") << "0 send setUploadTimer 5 12; 60 SZN 01 000012" << "P60=C" << "1/0/0";
    QTest::newRow("two dampings, the echo tells which")
        << "0 send setDamping 1 3; 10 send setDamping 1 5; 70 SZN 01 000005; 80 SZN 01 000003"
        << "P60=C P80=C" << "2/0/0";
    QTest::newRow("two dampings, the echo fits neither")
        << "0 send setDamping 1 3; 10 send setDamping 1 5; 70 SZN 01 000007" << "U=D" << "0/1/0";
    QTest::newRow("damping and upload together") << "0 send setDamping 1 5; 10 send setUploadTimer 1 7; 70 SZN 01 000007"
                                                 << "P60=C" << "1/0/0";
    QTest::newRow("no echo") << "0 send setDamping 1 5; 1001 expire" << "X=U" << "0/0/1";
    QTest::newRow("a read while the echo waits")
        << "0 send setDamping 1 5; 20 send read 1; 80 RFV 01 050.00; 90 SZN 01 000005" << "P60 P90=C" << "2/0/0";
    // clang-format on
}

void TestSession::pairing()
{
    QFETCH(QString, script);
    QFETCH(QString, results);
    QFETCH(QString, summary);
    Line line;
    QVERIFY(line.open());
    QStringList got;
    QObject::connect(&line.session, &GaugeSession::received, [&](const ReceivedChunk &c) {
        for (const DecodedReply &r : c.replies)
            got << Token(r);
    });
    QObject::connect(&line.session, &GaugeSession::unanswered,
                     [&](const level::RequestPairing::Open &o) { got << (o.request.setting ? "X=U" : "X"); });
    QList<level::EchoVerdict> settled;
    QObject::connect(&line.session, &GaugeSession::settingSettled,
                     [&](const SettingRecord &r) { settled << r.outcome; });
    for (const QString &step : script.split(QStringLiteral("; "))) {
        const QStringList w = step.split(QLatin1Char(' '));
        line.at(w[0].toInt());
        if (w[1] == QLatin1String("send")) {
            const int value = w.size() > 4 ? w[4].toInt() : 1;
            QVERIFY(line.session.send(w[2].toStdString(), w[3].toInt(), value, value));
        } else if (w[1] == QLatin1String("expire")) {
            line.session.expire();
        } else {
            QSignalSpy received(&line.session, &GaugeSession::received);
            const QByteArray value = step.section(QLatin1Char(' '), 3).toLatin1();
            QVERIFY(line.gauge.write(MakeReply(w[1].toLatin1(), w[2].toLatin1(), value)));
            QVERIFY(received.wait(2000));
        }
    }
    QCOMPARE(got.join(QLatin1Char(' ')), results);
    const level::ReplyTimeSummary s = line.session.pairing().summary();
    QCOMPARE(QStringLiteral("%1/%2/%3").arg(s.paired).arg(s.unpaired).arg(s.unanswered), summary);
    // Each echo's verdict settles its setting, and a timed-out one is unanswered.
    int verdicts = 0;
    for (const QString &t : got)
        verdicts += t.contains(QLatin1Char('='));
    QCOMPARE(int(settled.size()), verdicts);
}

void TestSession::unpairedIsJournalled()
{
    QTemporaryDir dir;
    Line line;
    line.session.setJournalFile(dir.filePath(QStringLiteral("j.txt")));
    QVERIFY(line.open());
    QSignalSpy received(&line.session, &GaugeSession::received);
    line.at(0);
    line.session.send("read", 5);
    line.at(200);
    line.session.send("read", 5);
    line.at(350);
    QVERIFY(line.gauge.write(MakeReply("RFV", "05", "050.00")));
    QVERIFY(received.wait(2000));
    line.session.journal().flush();
    QFile f(line.session.journal().path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY2(text.contains(QStringLiteral("RX 2A 52 46 56 30 35")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("应答未配对 RFV ID 05 可能的请求 2 个")), qPrintable(text));
}

// A request that went out before the line hung up is answered by nobody:
// the line that comes back is a new one, and its first reply must not fit it.
void TestSession::hangUpLeavesNothingOpen()
{
    Line line;
    QVERIFY(line.open());
    QSignalSpy unanswered(&line.session, &GaugeSession::unanswered);
    QSignalSpy lost(&line.session, &GaugeSession::linkLost);
    line.session.send("read", 1);
    line.session.send("setDamping", 1, 5);
    line.gauge.close();
    QVERIFY(lost.wait(2000));
    QCOMPARE(unanswered.size(), 2);
    QVERIFY(line.session.pairing().open().empty());
    QCOMPARE(line.session.settings().back().outcome, level::EchoVerdict::Unanswered);
    QCOMPARE(line.session.pairing().summary().unanswered, std::size_t(2));
}

void TestSession::chunkRules()
{
    Line line;
    QVERIFY(line.open());
    QSignalSpy received(&line.session, &GaugeSession::received);
    // Scanned once: stray bytes around, two frames, and the scan stops behind
    // a raw value that is not hexadecimal.
    QVERIFY(line.gauge.write("xx" + MakeReply("RFV", "01", "056.78") + MakeReply("CFV", "02", "00G123") +
                             MakeReply("RFV", "03", "001.00")));
    QVERIFY(received.wait(2000));
    const ReceivedChunk c = received.at(0).at(0).value<ReceivedChunk>();
    QCOMPARE(int(c.replies.size()), 2);
    QCOMPARE(c.replies[0].offset, std::size_t(2));
    QCOMPARE(c.replies[0].id, std::string("01"));
    QCOMPARE(*c.replies[0].level, 56.78);
    QCOMPARE(c.replies[1].levelError, std::string("'$00G123' is not a valid integer value"));
    // A chunk longer than the longest looked at is not read at all.
    received.clear();
    QByteArray many;
    while (many.size() <= GaugeSession::MaxChunkLength)
        many += MakeReply("RFV", "01", "056.78");
    QCOMPARE(line.session.receive(many.constData(), quint16(many.size())).replies.size(), std::size_t(0));
    QCOMPARE(line.session.receive(many.constData(), quint16(GaugeSession::MaxChunkLength)).replies.size(),
             std::size_t(7));
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
