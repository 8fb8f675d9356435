#include "chunkcutter.h"
#include "paced_peer.h"
#include "porttrail.h"
#include "process_usage.h"
#include "pty.h"
#include "serial.h"

#include <QComboBox>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <termios.h>

using namespace std::chrono_literals;

using Writes = QList<QPair<int, int>>;           // (time in ms, byte count)
using PtyWrites = QList<QPair<int, QByteArray>>; // (pause before in ms, bytes)

namespace {

// Chunks as the receive event hands them over.
struct Receiver {
    explicit Receiver(TComm &comm)
    {
        QObject::connect(&comm, &TComm::OnReceiveData,
                         [this](QObject *, const char *b, quint16 n) { chunks.append(QByteArray(b, n)); });
    }
    QList<QByteArray> chunks;
};

// A port opened on a fresh pseudo-terminal, with its chunks recorded.
struct OpenLink {
    // The members are built before this body runs, so rx is already connected when OpenPort is
    // called and no early chunk can be missed. A QVERIFY here would only leave the constructor and
    // let the test go on without a peer, hence qFatal.
    explicit OpenLink(qint32 baud = 9600)
    {
        if (!peer.open(nullptr))
            qFatal("no pseudo-terminal");
        comm.CommName = peer.portPath();
        comm.BaudRate = baud;
        comm.OpenPort();
    }
    // The order of these members matters twice: they are destroyed in reverse, so the port goes
    // before its peer, and the tests unpack them by position as peer, comm, rx.
    PseudoTerminal peer;
    TComm comm;
    Receiver rx{comm};
};

void Pause(int ms)
{
    // The peer's writes happen on this thread; TComm cuts on its own.
    QThread::msleep(static_cast<unsigned long>(ms));
}

// Holds the values 0 to 255 in order. Among them are NUL, CR, LF and the XON/XOFF characters,
// which a terminal line not in raw mode would change or swallow.
QByteArray AllBytes()
{
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    return all;
}

} // namespace

// Qt Test runs the private slots in the order declared here, and runs a test with a _data partner
// once for each row of its table.
class TestSerial : public QObject {
    Q_OBJECT

private slots:
    void cutter_data();
    void cutter();
    void cutterDeadline();
    void chunksOverPty_data();
    void chunksOverPty();
    void allBytesBothWays();
    void writeRefused();
    void secondOpenFails();
    void missingPortFails();
    void closeAndReopen();
    void busyReceiverLosesNothing();
    void edgeUnderLoad();
    void hangUp();
    void reconnectUnderSameName();
    void closeEndsTheWait();
    void pseudoTerminalNumberIsNoReturn();
    void trail_data();
    void trail();
    void sortAndFill();
    void collectNames_data();
    void collectNames();
    void fillCombo_data();
    void fillCombo();
};

void TestSerial::cutter_data()
{
    // (time in ms, bytes) writes, and the chunk sizes they must give.
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<QList<int>>("chunks");
    // clang-format off
    QTest::newRow("one write") << Writes{{0, 10}} << QList<int>{10};
    QTest::newRow("30 ms pause joins") << Writes{{0, 10}, {30, 6}} << QList<int>{16};
    QTest::newRow("80 ms pause splits") << Writes{{0, 10}, {80, 6}} << QList<int>{10, 6};
    // This row and the next pin the limit: a silence of 50 ms still joins, and only a longer one
    // cuts.
    QTest::newRow("exactly 50 ms joins") << Writes{{0, 10}, {50, 6}} << QList<int>{16};
    QTest::newRow("51 ms splits") << Writes{{0, 10}, {51, 6}} << QList<int>{10, 6};
    // The last byte comes 120 ms after the first, yet each gap is 40 ms. Silence is counted from
    // the latest write, not from the start of the chunk.
    QTest::newRow("gaps add up") << Writes{{0, 1}, {40, 1}, {80, 1}, {120, 1}} << QList<int>{4};
    // A chunk of exactly the maximum size must not be followed by an empty one.
    QTest::newRow("4096 at once") << Writes{{0, 4096}} << QList<int>{4096};
    QTest::newRow("5000 at once") << Writes{{0, 5000}} << QList<int>{4096, 904};
    // A chunk holds at most 4096 bytes: 96 bytes of the second write fill the first chunk and the
    // other 104 begin the next.
    QTest::newRow("fills across writes") << Writes{{0, 4000}, {10, 200}} << QList<int>{4096, 104};
    // clang-format on
}

// Feeds each write at its made-up time and collects the sizes of the chunks it completes, whether
// a gap or the size limit ended them. No real time passes.
void TestSerial::cutter()
{
    QFETCH(Writes, writes);
    QFETCH(QList<int>, chunks);
    ChunkCutter c;
    const auto t0 = ChunkCutter::Clock::time_point{};
    QList<int> got;
    for (const auto &[ms, n] : writes) {
        const QByteArray bytes(n, 'x');
        for (const QByteArray &chunk : c.feed(t0 + std::chrono::milliseconds(ms), bytes.constData(), n))
            got.append(int(chunk.size()));
    }
    // The last bytes have no later write to push them out. An hour is beyond any gap in the table,
    // so this poll ends whatever is still held.
    if (auto last = c.poll(t0 + 1h))
        got.append(int(last->size()));
    QCOMPARE(got, chunks);
}

// Checks what a reader needs to sleep correctly: no deadline while nothing is held, a deadline
// strictly after the 50 ms that still join, and none again once the chunk is taken.
void TestSerial::cutterDeadline()
{
    ChunkCutter c;
    const auto t0 = ChunkCutter::Clock::time_point{} + 1s;
    QVERIFY(!c.deadline());
    c.feed(t0, "abc", 3);
    QVERIFY(*c.deadline() > t0 + 50ms);
    QVERIFY(!c.poll(t0 + 50ms));
    // A poll at the deadline itself must already give the chunk. If it needed a later time, a
    // reader waking exactly then would get nothing and have to wait again.
    QCOMPARE(*c.poll(*c.deadline()), QByteArray("abc"));
    QVERIFY(!c.deadline());
}

void TestSerial::chunksOverPty_data()
{
    QTest::addColumn<PtyWrites>("writes"); // pause before, bytes
    QTest::addColumn<QList<QByteArray>>("chunks");
    // The frame is 16 bytes long, so left(10) and mid(10) below give the pieces of 10 and 6 bytes
    // that the row names speak of.
    const QByteArray frame = "*RFV01056.78B1\r\n";
    // clang-format off
    QTest::newRow("frame in one write") << PtyWrites{{0, frame}} << QList<QByteArray>{frame};
    QTest::newRow("10, 30 ms, 6") << PtyWrites{{0, frame.left(10)}, {30, frame.mid(10)}}
                                  << QList<QByteArray>{frame};
    QTest::newRow("10, 80 ms, 6") << PtyWrites{{0, frame.left(10)}, {80, frame.mid(10)}}
                                  << QList<QByteArray>{frame.left(10), frame.mid(10)};
    // Chunks follow silence, not line ends: two complete frames without a pause arrive as one
    // chunk of 32 bytes.
    QTest::newRow("two frames back to back") << PtyWrites{{0, frame}, {0, frame}}
                                             << QList<QByteArray>{frame + frame};
    QTest::newRow("NUL bytes") << PtyWrites{{0, QByteArray(20, '\0')}}
                               << QList<QByteArray>{QByteArray(20, '\0')};
    // clang-format on
}

void TestSerial::chunksOverPty()
{
    QFETCH(PtyWrites, writes);
    QFETCH(QList<QByteArray>, chunks);
    OpenLink link;
    auto &[peer, comm, rx] = link;
    for (const auto &[pause, bytes] : writes) {
        Pause(pause);
        QVERIFY(peer.write(bytes));
    }
    // Waiting for the count first lets the chunks arrive. The wait after it is longer than the 50
    // ms limit, so a surplus chunk would show up before the contents are compared.
    QTRY_COMPARE_WITH_TIMEOUT(rx.chunks.size(), chunks.size(), 2000);
    QTest::qWait(150); // nothing more may follow
    QCOMPARE(rx.chunks, chunks);
}

void TestSerial::allBytesBothWays()
{
    OpenLink link(115200);
    auto &[peer, comm, rx] = link;

    const QByteArray all = AllBytes();
    QVERIFY(peer.write(all));
    QTRY_COMPARE(rx.chunks.size(), 1);
    QCOMPARE(rx.chunks[0], all);

    QVERIFY(comm.WriteBytes(all.constData(), quint16(all.size())));
    QByteArray got;
    // The peer may hand over the bytes in pieces, and the macro evaluates its expression
    // repeatedly, so each try must append to got instead of replacing it. The comparison after it
    // catches surplus bytes.
    QTRY_VERIFY((got += peer.readAvailable()).size() >= all.size());
    QCOMPARE(got, all);
}

// A write is refused with false, not an exception, while the port is closed or when the length is
// zero. The peer is read as well, to show that refused bytes never reached the line.
void TestSerial::writeRefused()
{
    PseudoTerminal peer;
    QVERIFY(peer.open(nullptr));
    TComm comm;
    comm.CommName = peer.portPath();
    // The array has 11 elements with its terminating NUL; the length of 10 used below leaves that
    // out.
    const char frame[] = "$!DO0139\r\n";
    QVERIFY(!comm.WriteBytes(frame, 10)); // before any open
    comm.OpenPort();
    QVERIFY(!comm.WriteBytes(frame, 0));
    QVERIFY(comm.WriteBytes(frame, 10));
    QByteArray got;
    QTRY_COMPARE(got += peer.readAvailable(), QByteArray(frame, 10)); // the one accepted write only
    comm.ClosePort();
    QVERIFY(!comm.WriteBytes(frame, 10)); // after close
    QTest::qWait(50);
    QCOMPARE(peer.readAvailable(), QByteArray());
}

void TestSerial::secondOpenFails()
{
    PseudoTerminal peer;
    QVERIFY(peer.open(nullptr));
    TComm first, second;
    first.CommName = peer.portPath();
    first.OpenPort();
    QVERIFY_THROWS_EXCEPTION(CommError, first.OpenPort()); // already open

    // The same device by another name is the same port.
    const QString link =
        QDir::temp().filePath(QStringLiteral("tst_serial_link_%1").arg(QCoreApplication::applicationPid()));
    QFile::remove(link);
    QVERIFY(QFile::link(peer.portPath(), link));
    for (const QString &name : {peer.portPath(), link}) {
        second.CommName = name;
        QVERIFY_THROWS_EXCEPTION(CommError, second.OpenPort());
        QVERIFY(!second.WriteBytes("x", 1)); // left closed
    }
    first.ClosePort();
    second.OpenPort(); // free again
    QFile::remove(link);
}

void TestSerial::missingPortFails()
{
    PseudoTerminal peer;
    QVERIFY(peer.open(nullptr));
    const QString gone = peer.portPath();
    peer.close(); // the device vanishes
    // A pair made meanwhile, by any program, must not take its number and
    // so be reached under the vanished name.
    PseudoTerminal other;
    QVERIFY(other.open(nullptr));
    QVERIFY(other.portPath() != gone);
    QCOMPARE(peer.lineSpeed(), 0);
    TComm comm;
    // One TComm goes through all the names, so each failed open must also leave it ready for the
    // next attempt.
    for (const QString &name : {gone, QStringLiteral("/dev/no-such-port"), QStringLiteral("")}) {
        comm.CommName = name;
        QVERIFY_THROWS_EXCEPTION(CommError, comm.OpenPort());
        QVERIFY(!comm.WriteBytes("x", 1));
    }
}

void TestSerial::closeAndReopen()
{
    PseudoTerminal peer;
    QVERIFY(peer.open(nullptr));
    TComm comm;
    comm.CommName = peer.portPath();
    // Connected once, outside the loop: the connection must survive closing and reopening, and the
    // chunks add up over the rounds, hence round + 1.
    Receiver rx(comm);
    for (int round = 0; round < 3; ++round) {
        comm.OpenPort();
        QVERIFY(peer.write("ping"));
        QTRY_COMPARE(rx.chunks.size(), round + 1);
        // Bytes in flight when the port closes are dropped, not delivered later.
        QVERIFY(peer.write("late"));
        // The port closes within the 50 ms of silence that would complete this chunk. The wait of
        // 120 ms then gives a late delivery time to show itself.
        comm.ClosePort();
        QTest::qWait(120);
        QCOMPARE(rx.chunks.size(), round + 1);
        peer.readAvailable();
    }
    QCOMPARE(rx.chunks, (QList<QByteArray>{"ping", "ping", "ping"}));
}

// Each pause exceeds 50 ms, but the event loop does not run until all three writes are done. If
// cutting depended on this thread, the pieces would come out joined.
void TestSerial::busyReceiverLosesNothing()
{
    OpenLink link;
    auto &[peer, comm, rx] = link;
    // The receiving thread is busy for the whole exchange; the reader goes
    // on cutting chunks behind its back.
    QVERIFY(peer.write("first"));
    Pause(100);
    QVERIFY(peer.write("second"));
    Pause(100);
    QVERIFY(peer.write("third"));
    Pause(100);
    QTRY_COMPARE(rx.chunks.size(), 3);
    QCOMPARE(rx.chunks, (QList<QByteArray>{"first", "second", "third"}));
}

void TestSerial::edgeUnderLoad()
{
    // 10 ms either side of the edge while the port's threads share their
    // core with a real-time thread that takes it for 13 ms of every 17:
    // the cut must follow the line, not how late the reader got to run.
    const paced::OneCore core; // the port's threads start within
    // Without a shared core the hog would not delay the port's threads and the test would prove
    // nothing, so it is skipped, not passed.
    if (!core.pinned())
        QSKIP("cannot keep the threads on one core");
    OpenLink link(115200);
    auto &[peer, comm, rx] = link;
    const std::vector<long> pauses = paced::Alternating(40, 40, 60);
    paced::PeerRun run;
    {
        const paced::Hog hog(13, 4);
        if (!hog.realTime())
            QSKIP("no real-time priority here");
        // The peer writes from its own thread because this one has to run the event loop
        // meanwhile. The result in run may be read only after wait() has returned.
        QThread *writer = QThread::create([&] { run = paced::WritePieces(int(peer.handle()), pauses); });
        writer->start();
        QTRY_VERIFY_WITH_TIMEOUT(writer->isFinished(), 30000);
        writer->wait();
        delete writer;
    }
    QTest::qWait(150);
    // The chunks are judged by the pauses the peer reports, not by those asked for, since the load
    // can delay the peer too.
    const paced::Judgement j = paced::Judge(rx.chunks, run.pausesMs);
    QVERIFY(j.allBytes);
    QVERIFY2(j.unjudged < 8, "the peer could not keep its time");
    QByteArray cut = QByteArray::number(j.joinedRight) + " of " + QByteArray::number(j.joins) +
                     " short pauses joined, " + QByteArray::number(j.splitRight) + " of " +
                     QByteArray::number(j.splits) + " long ones split; wrong:";
    for (int i : j.wrong)
        cut += ' ' + QByteArray::number(i);
    // A single wrong cut fails the test; the message lists the positions of the wrong ones.
    QVERIFY2(j.joinedRight == j.joins && j.splitRight == j.splits, cut.constData());
}

void TestSerial::hangUp()
{
    auto peer = std::make_unique<PseudoTerminal>();
    QVERIFY(peer->open(nullptr));
    TComm comm;
    comm.CommName = peer->portPath();
    comm.OpenPort();
    Receiver rx(comm);
    QSignalSpy hung(&comm, &TComm::PortHungUp);
    QVERIFY(peer->write("bye"));
    // Much shorter than the 50 ms limit, so "bye" is still an unfinished chunk when the peer goes.
    // The hang-up must deliver it, not drop it.
    Pause(10);
    peer.reset(); // the adapter is unplugged
    QTRY_COMPARE(hung.size(), 1);
    QTRY_COMPARE(rx.chunks, QList<QByteArray>{"bye"}); // what came before is kept

    // No busy loop after the hang-up.
    const double cpu0 = CpuSeconds();
    QTest::qWait(1000);
    // A thread spinning on the dead line would use up nearly the whole second of waiting; 0.2 s
    // leaves room for the event loop's own work.
    QVERIFY2(CpuSeconds() - cpu0 < 0.2, "the port spins after a hang-up");
    QCOMPARE(hung.size(), 1);
    // Writing is refused from the hang-up on, even though ClosePort has not been called yet.
    QVERIFY(!comm.WriteBytes("x", 1));

    // Close and open another port: all as new.
    comm.ClosePort();
    PseudoTerminal next;
    QVERIFY(next.open(nullptr));
    comm.CommName = next.portPath();
    comm.OpenPort();
    QVERIFY(next.write("again"));
    QTRY_COMPARE(rx.chunks.size(), 2);
    QCOMPARE(rx.chunks[1], QByteArray("again"));
    QVERIFY(comm.WriteBytes("ok", 2));
}

// A link stands for the device path that comes and goes with the adapter.
bool Relink(const QString &link, const QString &target)
{
    // Removing a symbolic link leaves its target alone. It has to come first because QFile::link
    // does not replace an existing name; with an empty target the removal is all that is wanted.
    QFile::remove(link);
    return target.isEmpty() || QFile::link(target, link);
}

// Runs the unplug and return twice, since a port that came back must be able to hang up and come
// back again. Signals and chunks are counted over both rounds.
void TestSerial::reconnectUnderSameName()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyGauge");
    auto peer = std::make_unique<PseudoTerminal>();
    QVERIFY(peer->open(nullptr));
    QVERIFY(Relink(link, peer->portPath()));
    TComm comm;
    comm.CommName = link;
    comm.BaudRate = 19200;
    comm.Reconnect = true;
    comm.OpenPort();
    Receiver rx(comm);
    QSignalSpy hung(&comm, &TComm::PortHungUp);
    QSignalSpy back(&comm, &TComm::PortReopened);
    for (int round = 1; round <= 2; ++round) {
        peer.reset(); // unplugged
        QVERIFY(Relink(link, {}));
        QTRY_COMPARE(hung.size(), round);
        QVERIFY(!comm.WriteBytes("x", 1));
        QVERIFY_THROWS_EXCEPTION(CommError, comm.OpenPort()); // still open as far as the caller knows
        // With the link gone, several retries must pass without success: the count of reopenings
        // still stands at that of the earlier rounds.
        QTest::qWait(3 * TComm::RetryMs);
        QCOMPARE(back.size(), round - 1);

        peer = std::make_unique<PseudoTerminal>();
        QVERIFY(peer->open(nullptr));
        QVERIFY(Relink(link, peer->portPath()));
        QTRY_COMPARE_WITH_TIMEOUT(back.size(), round, 1000);
        QCOMPARE(hung.size(), round);
        // Both ways again, at the same settings (the pair shares one set).
        termios line{};
        QCOMPARE(tcgetattr(int(peer->handle()), &line), 0);
        // Nothing else in the test sets the speed of the new pair, so 19200 here shows that the
        // reopening applied the port's settings again.
        QCOMPARE(cfgetospeed(&line), speed_t(B19200));
        QVERIFY(comm.WriteBytes("ping", 4));
        QByteArray got;
        QTRY_COMPARE((got += peer->readAvailable()), QByteArray("ping"));
        QVERIFY(peer->write("pong"));
        QTRY_COMPARE(rx.chunks.size(), round);
        QCOMPARE(rx.chunks.back(), QByteArray("pong"));
    }
}

// A port that hung up stays down in two cases: ClosePort was called during the wait, or Reconnect
// was never set. Both must look the same once the device is back.
void TestSerial::closeEndsTheWait()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyGauge");
    for (const bool reconnect : {true, false}) {
        auto peer = std::make_unique<PseudoTerminal>();
        QVERIFY(peer->open(nullptr));
        QVERIFY(Relink(link, peer->portPath()));
        TComm comm;
        comm.CommName = link;
        comm.Reconnect = reconnect;
        comm.OpenPort();
        QSignalSpy hung(&comm, &TComm::PortHungUp);
        QSignalSpy back(&comm, &TComm::PortReopened);
        peer.reset();
        QTRY_COMPARE(hung.size(), 1);
        if (reconnect)
            comm.ClosePort();
        // The port returns: nobody waits for it any more, or nobody ever did.
        peer = std::make_unique<PseudoTerminal>();
        QVERIFY(peer->open(nullptr));
        QVERIFY(Relink(link, peer->portPath()));
        // Four retry periods are enough for a wait that was still running to find the link and
        // report a reopening.
        QTest::qWait(4 * TComm::RetryMs);
        QCOMPARE(back.size(), 0);
        QVERIFY(!comm.WriteBytes("x", 1));
        // With Reconnect set this is the second close in a row, which must do no harm.
        comm.ClosePort();
        comm.OpenPort(); // the returned port is free
        QVERIFY(comm.WriteBytes("x", 1));
    }
}

void TestSerial::pseudoTerminalNumberIsNoReturn()
{
    // The next pseudo-terminal made, by anyone, may get the number of the
    // one that hung up: neither its own path nor a link left standing that
    // leads there brings the port back. Only a link made anew does.
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyGauge"), hop = dir.filePath("hop");
    auto first = std::make_unique<PseudoTerminal>();
    QVERIFY(first->open(nullptr));
    QVERIFY(Relink(hop, first->portPath()) && Relink(link, hop));
    const PortTrail byNumber = TrailOf(first->portPath()), byLink = TrailOf(link);
    QVERIFY(byNumber.pseudoTerminal && byLink.pseudoTerminal);
    // A pseudo-terminal carries bytes at once: no line time to pair replies by.
    QVERIFY(!byNumber.timedLine && !byLink.timedLine);
    first.reset();
    PseudoTerminal next;
    QVERIFY(next.open(nullptr));
    QVERIFY(Relink(hop, next.portPath())); // the old link now leads to another one
    QCOMPARE(ReturnedPort(byNumber), QString());
    QCOMPARE(ReturnedPort(byLink), QString());
    QVERIFY(Relink(link, hop)); // made anew, as a gauge started again makes it
    QCOMPARE(ReturnedPort(byLink), link);
    QCOMPARE(ReturnedPort(Retraced(byLink)), QString());
}

// Without an alias, a name that exists is enough. With one, the alias decides: if it is gone
// nothing is opened, and the name is preferred only while it leads to the same device as the
// alias.
void TestSerial::trail_data()
{
    // The port opened as "name" (a link to device A, with or without a
    // stable alias to A); then the world after a replug. The result names
    // which of name and alias is opened, or nothing.
    QTest::addColumn<bool>("aliased");
    QTest::addColumn<QString>("nameThen"); // "A", "B" or "" (gone)
    QTest::addColumn<QString>("aliasThen");
    QTest::addColumn<QString>("opened");
    // clang-format off
    QTest::newRow("no alias, back") << false << "B"
                                    << ""
                                    << "name";
    QTest::newRow("no alias, gone") << false << ""
                                    << ""
                                    << "";
    QTest::newRow("alias, same node") << true << "A"
                                      << "A"
                                      << "name";
    QTest::newRow("alias, new node") << true << ""
                                     << "B"
                                     << "alias";
    // The name works, but it leads to B while the alias of the opened adapter is missing, so
    // opening it would reach the wrong device.
    QTest::newRow("another adapter took the name") << true << "B"
                                                   << ""
                                                   << "";
    // Name and alias now lead to different devices; the alias wins because it stays with the
    // adapter.
    QTest::newRow("name and alias part") << true << "B"
                                         << "A"
                                         << "alias";
    QTest::newRow("both gone") << true << ""
                               << ""
                               << "";
    // clang-format on
}

void TestSerial::trail()
{
    QFETCH(bool, aliased);
    QFETCH(QString, nameThen);
    QFETCH(QString, aliasThen);
    QFETCH(QString, opened);
    QTemporaryDir dir;
    const QString a = dir.filePath("ttyUSB0"), b = dir.filePath("ttyUSB1");
    for (const QString &device : {a, b}) {
        QFile f(device);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkdir("by-id"));
    const QString byId = dir.filePath("by-id");
    const QString name = dir.filePath("port");
    const QString alias = byId + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    QVERIFY(Relink(name, a));
    QVERIFY(Relink(byId + "/usb-Other_Adapter_0001-if00-port0", b));
    if (aliased)
        QVERIFY(Relink(alias, a));
    const PortTrail t = TrailOf(name, byId);
    QCOMPARE(t.alias, aliased ? alias : QString());
    // A UART behind a USB bridge carries bytes at the baud rate; a gauge's
    // own USB port may not.
    QVERIFY(t.timedLine);
    const QString acm = dir.filePath("ttyACM0");
    QVERIFY(QFile(acm).open(QIODevice::WriteOnly));
    QVERIFY(!TrailOf(acm, byId).timedLine);

    const auto device = [&](const QString &which) { return which == "A" ? a : which == "B" ? b : QString(); };
    QVERIFY(Relink(name, device(nameThen)));
    if (aliased)
        QVERIFY(Relink(alias, device(aliasThen)));
    QCOMPARE(ReturnedPort(t), opened == "name" ? name : opened == "alias" ? alias : QString());
}

void TestSerial::sortAndFill()
{
    QStringList names{"COM2", "COM10", "COM1", "com3", "COM1"};
    SortPortNames(names);
    // The order is that of text, not of numbers, so COM10 comes before COM2. Duplicates are kept.
    QCOMPARE(names, (QStringList{"COM1", "COM1", "COM10", "COM2", "com3"}));

    SetExtraPortName(QStringLiteral("/dev/pts/simulated"));
    QStringList list{"stale"};
    CollectSerialPortNames(list);
    // The real ports of the machine may be listed too, so only the presence of the extra name and
    // the absence of the old entry can be checked.
    QVERIFY(list.contains("/dev/pts/simulated"));
    QVERIFY(!list.contains("stale"));
    SetExtraPortName({});
}

void TestSerial::collectNames_data()
{
    QTest::addColumn<QStringList>("platform");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QStringList>("names"); // the list held {"stale"} before
    // clang-format off
    QTest::newRow("ports and the simulated one") << QStringList{"COM2", "/dev/ttyS0"} << true << "/dev/pts/9"
                                                 << QStringList{"/dev/pts/9", "/dev/ttyS0", "COM2"};
    QTest::newRow("no port") << QStringList{} << true << "" << QStringList{};
    QTest::newRow("no port but the simulated one")
        << QStringList{} << true << "/dev/pts/9" << QStringList{"/dev/pts/9"};
    // When the source reports failure, the list keeps its old content, and neither the names found
    // so far nor the extra one is added.
    QTest::newRow("unreadable: left as it was") << QStringList{"COM1"} << false << "/dev/pts/9"
                                                << QStringList{"stale"};
    // clang-format on
}

void TestSerial::collectNames()
{
    QFETCH(QStringList, platform);
    QFETCH(bool, readable);
    QFETCH(QString, extra);
    QFETCH(QStringList, names);
    // A failing QCOMPARE returns at once, so the reset has to sit in a guard. The source set below
    // refers to local variables and must be replaced before they go; the guard, declared after
    // them, is destroyed first.
    const auto restore = qScopeGuard([] {
        SetPortNameSource({});
        SetExtraPortName({});
    });
    SetPortNameSource([&](QStringList &list) {
        list += platform;
        return readable;
    });
    SetExtraPortName(extra);
    QStringList list{"stale"};
    CollectSerialPortNames(list);
    QCOMPARE(list, names);
}

void TestSerial::fillCombo_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("selected");
    // clang-format off
    QTest::newRow("first selected") << QStringList{"COM1", "COM10", "COM2"} << 0 << 0;
    // With one entry the only valid index is 0. An index of 1 selects nothing, which Qt reports as
    // -1.
    QTest::newRow("index beyond") << QStringList{"COM1"} << 1 << -1;
    QTest::newRow("empty") << QStringList{} << 0 << -1;
    // clang-format on
}

void TestSerial::fillCombo()
{
    QFETCH(QStringList, list);
    QFETCH(int, index);
    QFETCH(int, selected);
    QComboBox combo;
    // Old entries with the second one selected, so that a leftover item or selection would be
    // noticed.
    combo.addItems({"old1", "old2"});
    combo.setCurrentIndex(1);
    FillPortCombo(&combo, list, index);
    QCOMPARE(combo.count(), list.size());
    QCOMPARE(combo.currentIndex(), selected);
    QCOMPARE(combo.currentText(), selected >= 0 ? list[selected] : QString());
}

// The combo box needs a QApplication, which this macro creates when the test is built with the
// widgets module.
QTEST_MAIN(TestSerial)
#include "tst_serial.moc"
