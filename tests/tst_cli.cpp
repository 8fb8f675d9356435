#include "locale_mark.h"
#include "replies.h"

#include <QProcess>
#include <QtTest>

namespace {

struct Run {
    int code;
    QByteArray out;
    QByteArray err;
};

Run Levelctl(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(qEnvironmentVariable("LEVELCTL"), args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(10000))
        qFatal("levelctl did not finish");
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void frame_data();
    void frame();
    void decode_data();
    void decode();
    void decodeStdin();
    void decodeRefusesHostileInput_data();
    void decodeRefusesHostileInput();
    void usageErrors_data();
    void usageErrors();
    void help_data();
    void help();
    void version();
};

void TestCli::frame_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    // clang-format off
    QTest::newRow("read") << QStringList{"read"} << QByteArray("24 21 44 4F 30 31 33 39 0D 0A\n");
    QTest::newRow("readAD") << QStringList{"readAD"} << QByteArray("24 21 52 59 30 31 35 31 0D 0A\n");
    QTest::newRow("setID 7") << QStringList{"setid", "--id", "7"} << QByteArray("24 21 49 44 30 37 33 39 0D 0A\n");
    QTest::newRow("damping 3 id 12") << QStringList{"setDamping", "--damping=3", "--id", "12"}
                                     << QByteArray("24 21 5A 33 31 32 33 35 0D 0A\n");
    QTest::newRow("upload 5") << QStringList{"setUploadTimer", "--interval", "5", "--id", "77"}
                              << QByteArray("24 21 53 54 30 35 35 31 0D 0A\n");
    QTest::newRow("id -5") << QStringList{"READ", "--id", "-5"} << QByteArray("24 21 44 4F 2D 35 33 41 0D 0A\n");
    QTest::newRow("damping 11") << QStringList{"setDamping", "--damping", "11"}
                                << QByteArray("24 21 00 00 30 31 41 36 0D 0A\n");
    QTest::newRow("text") << QStringList{"read", "--text"} << QByteArray("$!DO0139\n");
    QTest::newRow("text with NULs") << QStringList{"setDamping", "--damping", "11", "--text"}
                                    << QByteArray("$!\\x00\\x0001A6\n");
    // clang-format on
}

void TestCli::frame()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    const Run r = Levelctl(QStringList{"frame"} + args);
    QCOMPARE(r.out, out);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray());
}

void TestCli::decode_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("code");
    const QString rfv = Hex(MakeReply("RFV", "01", "056.78"));
    // clang-format off
    QTest::newRow("worked RFV") << QStringList{"2A 52 46 56 30 31 30 30 30 2E 30 30 39 37 0D 0A"}
                                << QByteArray("offset=0 id=01 code=RFV value=000.00 level=0 text=\"" +
                                              LocalText(" 0.00 %") + "\"\n")
                                << 0;
    QTest::newRow("worked CFV, separate args")
        << QString(Hex("*CFV0100123494\r\n")).split(' ')
        << QByteArray("offset=0 id=01 code=CFV value=001234 level=7.11 text=\"" + LocalText(" 7.11 %") +
                      "\"\n")
        << 0;
    QTest::newRow("no spaces, stray bytes")
        << QStringList{"0102" + QString(rfv).remove(' ') + "03"}
        << QByteArray("offset=2 id=01 code=RFV value=056.78 level=56.78 text=\"" + LocalText("56.78 %") +
                      "\"\n")
        << 0;
    QTest::newRow("capped") << QStringList{Hex(MakeReply("RFV", "09", "123.40"))}
                            << QByteArray("offset=0 id=09 code=RFV value=123.40 level=100 text=\"" +
                                          LocalText("100.00 %") + "\"\n")
                            << 0;
    QTest::newRow("echo and unknown code")
        << QStringList{Hex(MakeReply("SZN", "01", "000005") + MakeReply("XYZ", "02", "a b\"c\\"))}
        << QByteArray("offset=0 id=01 code=SZN value=000005\noffset=16 id=02 code=- value=\"a b\\\"c\\\\\"\n") << 0;
    QTest::newRow("json") << QStringList{"--json", Hex(MakeReply("SID", "01", "00\xE9\x01\"5"))}
                          << QByteArray("{\"offset\":0,\"id\":\"01\",\"code\":\"SID\",\"value\":\"00\xC3\xA9\\u0001\\\"5\"}\n")
                          << 0;
    QTest::newRow("json level") << QStringList{rfv, "--json"}
                                << QByteArray(
                                       "{\"offset\":0,\"id\":\"01\",\"code\":\"RFV\",\"value\":\"056.78\","
                                       "\"level\":56.78,\"text\":\"" +
                                       LocalText("56.78 %") + "\"}\n")
                                << 0;
    QTest::newRow("CFV error")
        << QStringList{rfv, Hex(MakeReply("CFV", "02", "00G123") + MakeReply("RFV", "03", "011.00"))}
        << QByteArray("offset=0 id=01 code=RFV value=056.78 level=56.78 text=\"" + LocalText("56.78 %") +
                      "\"\n"
                      "error: '$00G123' is not a valid integer value\n")
        << 1;
    QTest::newRow("CFV error json") << QStringList{"--json", Hex(MakeReply("CFV", "02", "0000G1"))}
                                    << QByteArray("{\"error\":\"'$0000G1' is not a valid integer value\"}\n") << 1;
    // clang-format on
    // The device's bytes never reach the terminal raw.
    // clang-format off
    QTest::newRow("CFV error, control bytes")
        << QStringList{Hex(MakeReply("CFV", "02", "\x1B[2J\a\n"))}
        << QByteArray("error: '$\\x1B[2J\\x07\\x0A' is not a valid integer value\n") << 1;
    QTest::newRow("CFV error, high bytes")
        << QStringList{Hex(MakeReply("CFV", "02",
                                     "\x9B"
                                     "31m\\\xFF"))}
        << QByteArray("error: '$\\x9B31m\\\\\\xFF' is not a valid integer value\n") << 1;
    QTest::newRow("no frame") << QStringList{"2A 52 46"} << QByteArray("no frame\n") << 0;
    QTest::newRow("bad checksum only") << QStringList{QString(rfv).replace("42 31", "42 32")}
                                       << QByteArray("no frame\n") << 0;
    QTest::newRow("no frame json") << QStringList{"--json", "00"} << QByteArray("{\"frames\":0}\n") << 0;
    // clang-format on
}

void TestCli::decode()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    QFETCH(int, code);
    const Run r = Levelctl(QStringList{"decode"} + args);
    QCOMPARE(r.out, out);
    QCOMPARE(r.code, code);
}

void TestCli::decodeStdin()
{
    const QByteArray input = Hex(MakeReply("RFV", "01", "056.78")) + "\n2A\n" + Hex(MakeReply("CFV", "02", "00G123")) +
                             "\n" + QByteArray(MakeReply("SID", "05", "000005").toHex()) + "\n";
    const Run r = Levelctl({"decode"}, input);
    QCOMPARE(r.out, QByteArray("offset=0 id=01 code=RFV value=056.78 level=56.78 text=\"" + LocalText("56.78 %") +
                               "\"\n"
                               "no frame\n"
                               "error: '$00G123' is not a valid integer value\n"
                               "offset=0 id=05 code=SID value=000005\n"));
    QCOMPARE(r.code, 1);

    const Run bad = Levelctl({"decode"}, Hex(MakeReply("RFV", "01", "056.78")) + "\n2A 5G\n");
    QCOMPARE(bad.code, 2);
    QVERIFY(bad.out.startsWith("offset=0 id=01"));
    QCOMPARE(bad.err, QByteArray("levelctl: line 2: bad hex byte '5G'\n"));
}

void TestCli::decodeRefusesHostileInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QByteArray>("out");
    // clang-format off
    QTest::newRow("terminal controls")
        << QByteArray("2A \033]0;x\007\033[2J\n")
        << QByteArray("levelctl: line 1: bad hex byte '\\x1B]0;x\\x07\\x1B[2J'\n") << QByteArray();
    QTest::newRow("long token is cut")
        << "2A " + QByteArray(30, 'x') + "\xC3\xA9" + QByteArray(1000, 'y') + "\n"
        << QByteArray("levelctl: line 1: bad hex byte '" + QByteArray(30, 'x') +
                      "\\xC3\\xA9'... (1032 bytes)\n")
        << QByteArray();
    // clang-format on
    // Refused once 64 KiB are read: neither parsed nor kept whole.
    // clang-format off
    QTest::newRow("line above 64 KiB") << QByteArray(65537, 'A') + "\n"
                                       << QByteArray("levelctl: line 1: longer than 65536 characters\n")
                                       << QByteArray();
    QTest::newRow("64 KiB line, no newline, then the end")
        << QByteArray("2A\n") + QByteArray(70000, ' ')
        << QByteArray("levelctl: line 2: longer than 65536 characters\n") << QByteArray("no frame\n");
    // clang-format on
}

void TestCli::decodeRefusesHostileInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, err);
    QFETCH(QByteArray, out);
    const Run r = Levelctl({"decode"}, input);
    QCOMPARE(r.err, err);
    QCOMPARE(r.code, 2);
    QCOMPARE(r.out, out);
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("err");
    // clang-format off
    QTest::newRow("no command") << QStringList{} << QByteArray("usage: levelctl");
    QTest::newRow("unknown command") << QStringList{"fly"} << QByteArray("levelctl: unknown command 'fly'");
    QTest::newRow("odd hex") << QStringList{"decode", "2A5"} << QByteArray("levelctl: bad hex byte '2A5'\n");
    QTest::newRow("too long") << QStringList{"decode", QByteArray(4097, 'A').toHex()}
                              << QByteArray("levelctl: chunk of 4097 bytes is longer than 4096\n");
    QTest::newRow("no keyword") << QStringList{"frame"} << QByteArray("levelctl: frame takes one KEYWORD");
    QTest::newRow("unknown keyword") << QStringList{"frame", "foo"} << QByteArray("levelctl: unknown KEYWORD 'foo'");
    QTest::newRow("empty keyword") << QStringList{"frame", ""} << QByteArray("levelctl: unknown KEYWORD ''");
    QTest::newRow("id not a number") << QStringList{"frame", "read", "--id", "1x"}
                                     << QByteArray("levelctl: --id: not a 32-bit integer: '1x'\n");
    QTest::newRow("id beyond 32 bits") << QStringList{"frame", "read", "--id", "2147483648"}
                                       << QByteArray("levelctl: --id: not a 32-bit integer: '2147483648'\n");
    QTest::newRow("missing value") << QStringList{"frame", "read", "--id"}
                                   << QByteArray("levelctl: option --id needs a value\n");
    QTest::newRow("unknown option") << QStringList{"frame", "read", "--speed", "3"}
                                    << QByteArray("levelctl: unknown option --speed\n");
    QTest::newRow("empty port") << QStringList{"read", "--port="}
                                << QByteArray("levelctl: option --port needs a value\n");
    QTest::newRow("empty port, apart")
        << QStringList{"watch", "--port", ""} << QByteArray("levelctl: option --port needs a value\n");
    QTest::newRow("unknown command, escaped")
        << QStringList{"\x1B[2J"} << QByteArray("levelctl: unknown command '\\x1B[2J'");
    // clang-format on
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, err);
    const Run r = Levelctl(args);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.startsWith(err), r.err.constData());
    QCOMPARE(r.out, QByteArray());
}

void TestCli::help_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("synopsis");
    // clang-format off
    QTest::newRow("all") << QStringList{"--help"} << QByteArray("  simulate [--id N | --ids LIST]");
    // clang-format on
    for (const char *command : {"frame", "decode", "ports", "read", "set", "watch", "scan", "simulate"})
        // clang-format off
        QTest::newRow(command) << QStringList{command, "--help"} << QByteArray("  ") + command;
    QTest::newRow("-h after options") << QStringList{"read", "--port", "/nonexistent", "-h"} << QByteArray("  read --port P");
    // clang-format on
}

void TestCli::help()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, synopsis);
    const Run r = Levelctl(args);
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith("usage: levelctl"), r.out.constData());
    QVERIFY2(r.out.contains("\n" + synopsis), r.out.constData());
    QVERIFY(r.out.contains("exit codes:"));
    QCOMPARE(r.err, QByteArray());
}

void TestCli::version()
{
    const Run r = Levelctl({"--version"});
    QCOMPARE(r.code, 0);
    QVERIFY2(QRegularExpression(R"(^levelctl \d+\.\d+(\.\d+)?\n)").match(QString::fromUtf8(r.out)).hasMatch(),
             r.out.constData());
    QVERIFY(r.out.contains("GPL-3.0-or-later"));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
