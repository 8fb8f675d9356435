// Serial delivery: delay beyond the 50 ms pause, the 50 ms edge with the
// machine loaded, and CPU of an idle port.
#include "paced_peer.h"
#include "process_usage.h"
#include "pty.h"
#include "report.h"
#include "serial.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Runs the event loop for ms milliseconds without busy-waiting.
void Spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Pauses of shortMs and longMs in turn from a precise peer while busy
// threads load every core: each must be cut right, one chunk and two.
void MeasureEdge(TComm &comm, PseudoTerminal &peer, int pairs, long shortMs, long longMs)
{
    QList<QByteArray> chunks;
    auto conn = QObject::connect(&comm, &TComm::OnReceiveData,
                                 [&](QObject *, const char *b, quint16 n) { chunks.append(QByteArray(b, n)); });
    const std::vector<long> pauses = paced::Alternating(pairs, shortMs, longMs);
    paced::PeerRun run;
    int loadThreads = 0;
    {
        paced::MachineLoad load;
        loadThreads = load.threads();
        QThread *writer = QThread::create([&] { run = paced::WritePieces(int(peer.handle()), pauses); });
        writer->start();
        while (!writer->isFinished())
            Spin(50);
        writer->wait();
        delete writer;
        Spin(200);
    }
    QObject::disconnect(conn);
    const paced::Judgement j = paced::Judge(chunks, run.pausesMs);
    const std::string extra =
        "\"chunks\":" + std::to_string(chunks.size()) + ",\"all_bytes\":" + (j.allBytes ? "true" : "false") +
        ",\"peer_real_time\":" + (run.realTime ? "true" : "false") +
        ",\"peer_worst_ms\":" + std::to_string(run.worstMs) + ",\"unjudged\":" + std::to_string(j.unjudged) +
        ",\"load_threads\":" + std::to_string(loadThreads);
    // Judged by the pauses as written: one the peer could not hold counts
    // on the side of the edge it fell.
    const bool held = j.unjudged == 0 && j.allBytes;
    Report("pauses of " + std::to_string(shortMs) + " ms cut right (one chunk), machine loaded",
           "of " + std::to_string(j.joins), j.joinedRight, "all", held && j.joinedRight == j.joins, extra);
    Report("pauses of " + std::to_string(longMs) + " ms cut right (two chunks), machine loaded",
           "of " + std::to_string(j.splits), j.splitRight, "all", held && j.splitRight == j.splits, extra);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 500;

    auto peer = std::make_unique<PseudoTerminal>();
    if (!peer->open(nullptr))
        return 1;
    TComm comm;
    comm.CommName = peer->portPath();
    comm.BaudRate = 115200;
    comm.OpenPort();

    // The peer writes from a thread of its own, like a device would.
    std::atomic<Clock::rep> lastWrite{0};
    std::atomic<int> delivered{0};
    std::vector<double> delays;
    QObject::connect(&comm, &TComm::OnReceiveData, [&](QObject *, const char *, quint16) {
        const auto now = Clock::now().time_since_epoch().count();
        delays.push_back(double(now - lastWrite.load()) / 1e6 - 50.0);
        delivered.fetch_add(1);
    });
    QThread *writer = QThread::create([&] {
        const QByteArray frame = "*RFV01056.78B1\r\n";
        for (int i = 0; i < frames; ++i) {
            peer->write(frame);
            lastWrite.store(Clock::now().time_since_epoch().count());
            while (delivered.load() <= i)
                QThread::usleep(200);
            QThread::msleep(static_cast<unsigned long>(2 + i % 7));
        }
    });
    writer->start();
    while (!writer->isFinished())
        Spin(50);
    writer->wait();
    delete writer;
    const Stats s = Summarise(delays);
    Report("serial delivery delay beyond the 50 ms pause, median", "ms", s.median, "<= 2", s.median <= 2.0,
           StatsJson(s) + ",\"frames\":" + std::to_string(delays.size()));
    Report("serial delivery delay beyond the 50 ms pause, p99", "ms", s.p99, "<= 5", s.p99 <= 5.0, StatsJson(s));

    const int pairs = qEnvironmentVariableIsSet("BENCH_QUICK") ? 200 : (argc > 3 ? std::atoi(argv[3]) : 1000);
    MeasureEdge(comm, *peer, pairs, 45, 55);
    MeasureEdge(comm, *peer, pairs / 2, 48, 52); // as sharp as the peer's timing lets us judge

    const int idleMs = argc > 2 ? std::atoi(argv[2]) : 10000;
    double c0 = CpuSeconds();
    Spin(idleMs);
    const double idle = (CpuSeconds() - c0) / (idleMs / 1000.0) * 100.0;
    Report("CPU of an open, idle port", "% of a core", idle, "<= 0.5", idle <= 0.5);

    peer.reset(); // hang-up
    Spin(200);
    c0 = CpuSeconds();
    Spin(idleMs);
    const double hung = (CpuSeconds() - c0) / (idleMs / 1000.0) * 100.0;
    Report("CPU after the port hung up", "% of a core", hung, "<= 0.5", hung <= 0.5);
    comm.ClosePort();
    return 0;
}
