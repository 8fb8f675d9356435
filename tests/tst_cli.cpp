/*
 * Runs the levelctl program as a separate process and checks what its user or a script sees:
 * standard output, standard error and the exit code. The test functions go through one helper that
 * starts the program, feeds its standard input and gathers the result, and they share no state, so
 * they can run alone or in any order. Most take their arguments and expected bytes from a table of
 * rows. Expected text is compared byte for byte where a script may depend on it, and by its
 * beginning or a pattern where the wording may grow. No row needs a gauge: frames are built or
 * decoded from hex, and commands that would use a port are only asked for help or given bad
 * options.
 */
#include "locale_mark.h"
#include "replies.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

// What one finished run left behind. The two output channels are kept apart, so a test can require
// that an error leaves standard output empty.
struct Run {
    // The program's exit code, or -1 if it crashed, which matches no code the tests expect.
    int code;
    QByteArray out;
    QByteArray err;
};

// Starts the program named by the environment variable LEVELCTL, which must be set before the
// tests run, and blocks until it ends. Without `input` the program finds its standard input empty
// and at its end.
Run Levelctl(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(qEnvironmentVariable("LEVELCTL"), args);
    p.write(input);
    // The end of input must be signalled: decode without HEX arguments reads standard input to its
    // end and would otherwise wait until the timeout. What was written before is still delivered
    // first.
    p.closeWriteChannel();
    // Also false when the program could not be started, so a wrong LEVELCTL ends here too. qFatal
    // aborts the whole test run, not just the current row.
    if (!p.waitForFinished(10000))
        qFatal("levelctl did not finish");
    // exitCode() means something only after a normal exit, hence the check of exitStatus() first.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

} // namespace

// Qt Test calls each private slot as a test; a slot ending in _data fills the table for the slot
// of the same name, which then runs once per row.
class TestCli : public QObject {
    Q_OBJECT

private slots:
    void frame_data();
    void frame();
    void decode_data();
    void decode();
    void json_data();
    void json();
    void decodeStdin();
    void decodeRefusesHostileInput_data();
    void decodeRefusesHostileInput();
    void usageErrors_data();
    void usageErrors();
    void help_data();
    void help();
    void simulateOnlyWhereItRuns();
    void version();
};

// A request is 10 bytes: "$!", two command bytes, two ID characters, a checksum of two hex digits,
// CR LF. The checksum is the low byte of the sum of the first six: for "$!DO01" that is
// 24+21+44+4F+30+31 = 139 hex, so "39".
void TestCli::frame_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    // clang-format off
    QTest::newRow("read") << QStringList{"read"} << QByteArray("24 21 44 4F 30 31 33 39 0D 0A\n");
    QTest::newRow("readAD") << QStringList{"readAD"} << QByteArray("24 21 52 59 30 31 35 31 0D 0A\n");
    // The new ID travels in the ID field itself: 7 becomes "07". The keyword is typed in lower
    // case here and still accepted.
    QTest::newRow("setID 7") << QStringList{"setid", "--id", "7"} << QByteArray("24 21 49 44 30 37 33 39 0D 0A\n");
    // The damping is the second command byte, "Z3", and the ID follows as "12". The sum is 135
    // hex, so "35". An option's value may follow "=" or stand apart.
    QTest::newRow("damping 3 id 12") << QStringList{"setDamping", "--damping=3", "--id", "12"}
                                     << QByteArray("24 21 5A 33 31 32 33 35 0D 0A\n");
    // The interval takes the place of the ID: "05" is sent, and the 77 given as --id appears
    // nowhere in the frame.
    QTest::newRow("upload 5") << QStringList{"setUploadTimer", "--interval", "5", "--id", "77"}
                              << QByteArray("24 21 53 54 30 35 35 31 0D 0A\n");
    // A negative ID is passed on as its two characters "-5"; the sum is 13A hex, which also shows
    // that the checksum's digits are upper case.
    QTest::newRow("id -5") << QStringList{"READ", "--id", "-5"} << QByteArray("24 21 44 4F 2D 35 33 41 0D 0A\n");
    // With damping 11 the two command bytes are NUL, where damping 3 gives "Z3". They add nothing
    // to the sum, 24+21+30+31 = A6 hex.
    QTest::newRow("damping 11") << QStringList{"setDamping", "--damping", "11"}
                                << QByteArray("24 21 00 00 30 31 41 36 0D 0A\n");
    // --text leaves out the closing CR LF; the newline is the output line's own.
    QTest::newRow("text") << QStringList{"read", "--text"} << QByteArray("$!DO0139\n");
    // Bytes that cannot be printed are written as \x and two hex digits, so NULs stay visible and
    // do not cut the text short.
    QTest::newRow("text with NULs") << QStringList{"setDamping", "--damping", "11", "--text"}
                                    << QByteArray("$!\\x00\\x0001A6\n");
    QTest::newRow("-i N") << QStringList{"setid", "-i", "7"} << QByteArray("24 21 49 44 30 37 33 39 0D 0A\n");
    // A short option may have its value attached, and options may come before the KEYWORD.
    QTest::newRow("-iN") << QStringList{"-i12", "setDamping", "--damping", "3"}
                         << QByteArray("24 21 5A 33 31 32 33 35 0D 0A\n");
    // A value that starts with a dash is still taken as the value of -i, not as another option.
    QTest::newRow("-i -5") << QStringList{"read", "-i", "-5"} << QByteArray("24 21 44 4F 2D 35 33 41 0D 0A\n");
    QTest::newRow("given twice, the last") << QStringList{"read", "--id=9", "-i", "1"}
                                           << QByteArray("24 21 44 4F 30 31 33 39 0D 0A\n");
    // clang-format on
}

// Standard error must be empty too: even the odd IDs and the damping of 11 bring no warning.
void TestCli::frame()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    const Run r = Levelctl(QStringList{"frame"} + args);
    QCOMPARE(r.out, out);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray());
}

// A reply is 16 bytes: "*", a code of three, an ID of two, a value of six, a checksum of two hex
// digits, CR LF. Rows put several into one chunk to check offsets and what happens after an error.
void TestCli::decode_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("code");
    // "*RFV01056.78" sums to 2B1 hex, so its checksum is "B1", 42 31 in hex. The "bad checksum
    // only" row relies on that pair.
    const QString rfv = Hex(MakeReply("RFV", "01", "056.78"));
    // clang-format off
    QTest::newRow("worked RFV") << QStringList{"2A 52 46 56 30 31 30 30 30 2E 30 30 39 37 0D 0A"}
                                << QByteArray("offset=0 id=01 code=RFV value=000.00 level=0 text=\"" +
                                              LocalText(" 0.00 %") + "\"\n")
                                << 0;
    // One argument per byte: the arguments are joined into one chunk before decoding. The value is
    // hex: 1234 is 4660, which is 7.11 % of a 16-bit full scale.
    QTest::newRow("worked CFV, separate args")
        << QString(Hex("*CFV0100123494\r\n")).split(' ')
        << QByteArray("offset=0 id=01 code=CFV value=001234 level=7.11 text=\"" + LocalText(" 7.11 %") +
                      "\"\n")
        << 0;
    // Two stray bytes come first, so the frame is found at offset 2; the one after it is dropped
    // silently. Hex digits need no spaces between bytes.
    QTest::newRow("no spaces, stray bytes")
        << QStringList{"0102" + QString(rfv).remove(' ') + "03"}
        << QByteArray("offset=2 id=01 code=RFV value=056.78 level=56.78 text=\"" + LocalText("56.78 %") +
                      "\"\n")
        << 0;
    // Only the level is limited to 100; the value field still shows the 123.40 that was received.
    QTest::newRow("capped") << QStringList{Hex(MakeReply("RFV", "09", "123.40"))}
                            << QByteArray("offset=0 id=09 code=RFV value=123.40 level=100 text=\"" +
                                          LocalText("100.00 %") + "\"\n")
                            << 0;
    // The second frame starts at 16, right after the first. An echo has no level or text, an
    // unknown code shows as "-", and a value with spaces or quotes is quoted and escaped so that
    // the line can still be split into fields.
    QTest::newRow("echo and unknown code")
        << QStringList{Hex(MakeReply("SZN", "01", "000005") + MakeReply("XYZ", "02", "a b\"c\\"))}
        << QByteArray("offset=0 id=01 code=SZN value=000005\noffset=16 id=02 code=- value=\"a b\\\"c\\\\\"\n") << 0;
    // The JSON writer's order: by name.
    QTest::newRow("json") << QStringList{"--json", Hex(MakeReply("SID", "01", "00\xE9\x01\"5"))}
                          << QByteArray("{\"code\":\"SID\",\"id\":\"01\",\"offset\":0,\"value\":\"00\xC3\xA9\\u0001\\\"5\"}\n")
                          << 0;
    // The option is accepted after the hex as well as before it.
    QTest::newRow("json level") << QStringList{rfv, "--json"}
                                << QByteArray(
                                       "{\"code\":\"RFV\",\"id\":\"01\",\"level\":56.78,\"offset\":0,\"text\":\"" +
                                       LocalText("56.78 %") + "\",\"value\":\"056.78\"}\n")
                                << 0;
    // Both arguments form one chunk of three frames. The bad CFV ends the decoding: the frame
    // before it is printed, the valid RFV of ID 03 after it is not.
    QTest::newRow("CFV error")
        << QStringList{rfv, Hex(MakeReply("CFV", "02", "00G123") + MakeReply("RFV", "03", "011.00"))}
        << QByteArray("offset=0 id=01 code=RFV value=056.78 level=56.78 text=\"" + LocalText("56.78 %") +
                      "\"\n"
                      "error: '$00G123' is not a valid integer value\n")
        << 1;
    // The error is an object on standard output as well, so a script reading JSON needs no second
    // format.
    QTest::newRow("CFV error json") << QStringList{"--json", Hex(MakeReply("CFV", "02", "0000G1"))}
                                    << QByteArray("{\"error\":\"'$0000G1' is not a valid integer value\"}\n") << 1;
    // clang-format on
    // The device's bytes never reach the terminal raw.
    // clang-format off
    QTest::newRow("CFV error, control bytes")
        << QStringList{Hex(MakeReply("CFV", "02", "\x1B[2J\a\n"))}
        << QByteArray("error: '$\\x1B[2J\\x07\\x0A' is not a valid integer value\n") << 1;
    // The literal is split after \x9B because a hex escape in C++ takes every hex digit that
    // follows and would swallow "31". In the output a backslash is doubled, so it cannot be
    // mistaken for the start of an escape.
    QTest::newRow("CFV error, high bytes")
        << QStringList{Hex(MakeReply("CFV", "02",
                                     "\x9B"
                                     "31m\\\xFF"))}
        << QByteArray("error: '$\\x9B31m\\\\\\xFF' is not a valid integer value\n") << 1;
    // A chunk without a complete frame is a normal result, exit code 0, not an error.
    QTest::newRow("no frame") << QStringList{"2A 52 46"} << QByteArray("no frame\n") << 0;
    // Changes the checksum from "B1" to "B2": a frame whose sum does not match is treated as if it
    // were not there.
    QTest::newRow("bad checksum only") << QStringList{QString(rfv).replace("42 31", "42 32")}
                                       << QByteArray("no frame\n") << 0;
    QTest::newRow("no frame json") << QStringList{"--json", "00"} << QByteArray("{\"frames\":0}\n") << 0;
    // clang-format on
}

// Standard error is not compared here; a bad CFV value is reported on standard output and so is
// covered by `out`.
void TestCli::decode()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    QFETCH(int, code);
    const Run r = Levelctl(QStringList{"decode"} + args);
    QCOMPARE(r.out, out);
    QCOMPARE(r.code, code);
}

void TestCli::json_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("keys");
    // Sorted by name, as QJsonObject::keys() returns them, so the lists can be compared directly.
    const QStringList withLevel{"code", "id", "level", "offset", "text", "value"};
    const QStringList without{"code", "id", "offset", "value"};
    // clang-format off
    QTest::newRow("RFV") << MakeReply("RFV", "01", "056.78") << withLevel;
    QTest::newRow("capped, whole") << MakeReply("RFV", "09", "123.40") << withLevel;
    QTest::newRow("CFV") << MakeReply("CFV", "01", "001234") << withLevel;
    // This value and the next fill the six characters of the field while giving a very small and a
    // very large level, where number formatting is most likely to switch to an exponent.
    QTest::newRow("tiny") << MakeReply("RFV", "01", "0.0001") << withLevel;
    QTest::newRow("huge, whole") << MakeReply("RFV", "01", "-1.2E8") << withLevel;
    QTest::newRow("echo") << MakeReply("SZN", "01", "000005") << without;
    // Latin-1 in the strings; DEL and the C1 controls escaped as the C0 ones.
    QTest::newRow("device's bytes") << MakeReply("XYZ", "\x7F\x9B", "\x1B[2J\xE9\x85") << without;
    // clang-format on
}

// What scripts read: the names, whole numbers as such, the level exactly as
// the plain line has it and with a full stop, and only printable bytes.
void TestCli::json()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, keys);
    // One stray byte in front makes the offset 1, so the check below cannot pass on a default of
    // 0.
    const QString chunk = Hex("\x01" + reply);
    const Run plain = Levelctl({"decode", chunk});
    const Run json = Levelctl({"decode", "--json", chunk});
    QCOMPARE(json.code, 0);
    QVERIFY(json.out.endsWith('\n') && json.out.count('\n') == 1);
    const QByteArray line = json.out.chopped(1);
    // The line is UTF-8, where the C1 controls U+0080 to U+009F are C2 followed by 80 to 9F. C2
    // with A0 or above is a printable character and is allowed.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        QVERIFY2(c >= 0x20 && c != 0x7F && !(c == 0xC2 && static_cast<unsigned char>(line[i + 1]) < 0xA0),
                 line.constData());
    }
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(o.keys(), keys);
    QVERIFY2(line.contains("\"offset\":1"), line.constData());
    // Positions in the reply: the code at 1 to 3, the ID at 4 and 5, the value at 6 to 11. Reading
    // them as Latin-1 gives one character per byte, as the JSON strings must.
    QCOMPARE(o["id"].toString(), QString::fromLatin1(reply.mid(4, 2)));
    QCOMPARE(o["value"].toString(), QString::fromLatin1(reply.mid(6, 6)));
    QCOMPARE(o["code"].toString(), reply.startsWith("*XYZ") ? "-" : QString::fromLatin1(reply.mid(1, 3)));
    // Echoes and unknown codes end here; the comparison of keys has already shown that they have
    // neither level nor text.
    if (!o.contains("level"))
        return;
    const auto m = QRegularExpression(R"re( level=(\S+) text="([^"]*)"\n$)re").match(QString::fromLatin1(plain.out));
    QVERIFY2(m.hasMatch(), plain.out.constData());
    // Exact equality is meant: both outputs must give the level with the same digits, so that
    // reading either yields the same double.
    QVERIFY2(o["level"].toDouble() == m.captured(1).toDouble(), line.constData());
    // Looks at the raw line because the parsed object no longer shows how the number was written:
    // no quotes, a full stop, and a comma or brace straight after it.
    QVERIFY2(QRegularExpression(R"("level":-?\d+(\.\d+)?(e[-+]\d+)?[,}])").match(QString::fromLatin1(line)).hasMatch(),
             line.constData());
    QCOMPARE(o["text"].toString(), m.captured(2));
}

// Each input line is a chunk of its own, so offsets start again at 0. Unlike frames within one
// chunk, lines after a bad CFV value are still decoded, and the exit code 1 is kept to the end.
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
    // The quoted token stops after 32 bytes, here 30 x and the two bytes of one UTF-8 character,
    // each escaped by itself. The size given is the whole token's: 30 + 2 + 1000 = 1032.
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

// Compares the whole of standard error, so nothing of an overlong line or token can follow the
// message.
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

// Rows whose message has no newline at the end leave open what follows it on the line, as only the
// beginning is compared.
void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("err");
    // clang-format off
    QTest::newRow("no command") << QStringList{} << QByteArray("Usage: levelctl COMMAND [options]\n");
    QTest::newRow("unknown command") << QStringList{"fly"} << QByteArray("levelctl: unknown command 'fly'");
    QTest::newRow("odd hex") << QStringList{"decode", "2A5"} << QByteArray("levelctl: bad hex byte '2A5'\n");
    // The limit counts decoded bytes, not hex digits: 4097 bytes are given as 8194 digits, one
    // byte too many.
    QTest::newRow("too long") << QStringList{"decode", QByteArray(4097, 'A').toHex()}
                              << QByteArray("levelctl: chunk of 4097 bytes is longer than 4096\n");
    QTest::newRow("no keyword") << QStringList{"frame"} << QByteArray("levelctl: frame takes one KEYWORD");
    QTest::newRow("unknown keyword") << QStringList{"frame", "foo"} << QByteArray("levelctl: unknown KEYWORD 'foo'");
    QTest::newRow("empty keyword") << QStringList{"frame", ""} << QByteArray("levelctl: unknown KEYWORD ''");
    QTest::newRow("id not a number") << QStringList{"frame", "read", "--id", "1x"}
                                     << QByteArray("levelctl: --id: not a 32-bit integer: '1x'\n");
    // 2147483648 is 2^31, one more than a signed 32-bit integer holds.
    QTest::newRow("id beyond 32 bits") << QStringList{"frame", "read", "--id", "2147483648"}
                                       << QByteArray("levelctl: --id: not a 32-bit integer: '2147483648'\n");
    // Numbers are decimal only, so "0x10" is refused. The message names the long option even when
    // the short one was typed.
    QTest::newRow("id not a number, short") << QStringList{"frame", "read", "-i", "0x10"}
                                            << QByteArray("levelctl: --id: not a 32-bit integer: '0x10'\n");
    // The parser's own messages.
    QTest::newRow("missing value") << QStringList{"frame", "read", "--id"}
                                   << QByteArray("levelctl: Missing value after '--id'.\n");
    QTest::newRow("missing value, short") << QStringList{"read", "-p"}
                                          << QByteArray("levelctl: Missing value after '-p'.\n");
    QTest::newRow("unknown option") << QStringList{"frame", "read", "--speed", "3"}
                                    << QByteArray("levelctl: Unknown option 'speed'.\n");
    // Letters after a single dash are separate short options, so both are reported.
    QTest::newRow("unknown short options") << QStringList{"decode", "-xy", "2A"}
                                           << QByteArray("levelctl: Unknown options: x, y.\n");
    // --port is accepted and --csv is not: each command knows only its own options.
    QTest::newRow("another command's option") << QStringList{"read", "--port", "/dev/null", "--csv"}
                                              << QByteArray("levelctl: Unknown option 'csv'.\n");
    QTest::newRow("flag given a value") << QStringList{"frame", "read", "--text=yes"}
                                        << QByteArray("levelctl: Unexpected value after '--text'.\n");
    QTest::newRow("unknown option, escaped") << QStringList{"frame", "read", "--\x1B[2J"}
                                             << QByteArray("levelctl: Unknown option '\\x1B[2J'.\n");
    // Before the command only the program's general options are known, so --port is refused there.
    QTest::newRow("before the command") << QStringList{"--port", "x", "read"}
                                        << QByteArray("levelctl: Unknown option 'port'.\n");
    // An empty value is an error of its own, not a missing one; the three spellings must give the
    // same message.
    QTest::newRow("empty port") << QStringList{"read", "--port="}
                                << QByteArray("levelctl: Empty value for '--port'.\n");
    QTest::newRow("empty port, apart")
        << QStringList{"watch", "--port", ""} << QByteArray("levelctl: Empty value for '--port'.\n");
    QTest::newRow("empty port, short") << QStringList{"scan", "-p", ""}
                                       << QByteArray("levelctl: Empty value for '--port'.\n");
    QTest::newRow("unknown command, escaped")
        << QStringList{"\x1B[2J"} << QByteArray("levelctl: unknown command '\\x1B[2J'");
    // clang-format on
}

// Standard output stays empty, so a script that reads it never takes a usage error for data.
void TestCli::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, err);
    const Run r = Levelctl(args);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.startsWith(err), r.err.constData());
    QCOMPARE(r.out, QByteArray());
}

// One row per command, with the first line of its help and the beginning of one line that only a
// working list of options or arguments would give.
void TestCli::help_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("usage");
    QTest::addColumn<QByteArray>("line"); // a line of what it lists
    // clang-format off
    QTest::newRow("all") << QStringList{"--help"} << QByteArray("Usage: levelctl COMMAND [options]\n")
                         << QByteArray("  scan        Find the gauges on a line.");
    QTest::newRow("-h") << QStringList{"-h"} << QByteArray("Usage: levelctl COMMAND [options]\n")
                        << QByteArray("  -V, --version  Displays version information.");
    QTest::newRow("common options") << QStringList{"help"} << QByteArray("Usage: levelctl COMMAND [options]\n")
                                    << QByteArray("  -p, --port <P>    The serial port");
    QTest::newRow("frame") << QStringList{"frame", "--help"} << QByteArray("Usage: levelctl frame [options] KEYWORD\n")
                           << QByteArray("  -i, --id <N>    The device ID (default 1).");
    QTest::newRow("decode") << QStringList{"decode", "-h"} << QByteArray("Usage: levelctl decode [options] [HEX...]\n")
                            << QByteArray("  --json      One JSON object a line.");
    QTest::newRow("ports") << QStringList{"ports", "--help"} << QByteArray("Usage: levelctl ports [options]\n")
                           << QByteArray("  -h, --help  Displays help on commandline options.");
    QTest::newRow("read") << QStringList{"read", "--help"} << QByteArray("Usage: levelctl read [options]\n")
                          << QByteArray("  --ad              Read the filtered level (readAD).");
    QTest::newRow("set") << QStringList{"set", "--help"}
                         << QByteArray("Usage: levelctl set [options] id|damping|upload VALUE\n")
                         << QByteArray("  VALUE             The setting's new value.");
    QTest::newRow("watch") << QStringList{"watch", "--help"} << QByteArray("Usage: levelctl watch [options]\n")
                           << QByteArray("  --resume          Wait for a port that hangs up");
    QTest::newRow("scan") << QStringList{"scan", "--help"} << QByteArray("Usage: levelctl scan [options]\n")
                          << QByteArray("  -b, --baud <B|all>  The baud rate");
#ifndef Q_OS_WIN
    // Only where the command exists; on Windows even its --help is refused.
    QTest::newRow("simulate") << QStringList{"simulate", "--help"} << QByteArray("Usage: levelctl simulate [options]\n")
                              << QByteArray("  --prefix <HEX>       Bytes sent just before each reply");
#endif
    // Asked for, help wins over what else is there.
    QTest::newRow("-h after options") << QStringList{"read", "--port", "/nonexistent", "-h"}
                                      << QByteArray("Usage: levelctl read [options]\n") << QByteArray("  -p, --port <P>");
    // --speed is unknown to read and alone would end with exit code 2.
    QTest::newRow("help beside an error") << QStringList{"read", "--speed", "--help"}
                                          << QByteArray("Usage: levelctl read [options]\n") << QByteArray("  -p, --port <P>");
    // clang-format on
}

void TestCli::help()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, usage);
    QFETCH(QByteArray, line);
    const Run r = Levelctl(args);
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith(usage), r.out.constData());
    // The newline in front ties the text to the start of a line, so its indentation is checked
    // too.
    QVERIFY2(r.out.contains("\n" + line), r.out.constData());
    // The table of exit codes closes each help text, not just the general one.
    QVERIFY(r.out.contains("\nexit codes: 0 ok, 1 bad CFV value, 2 bad usage,"));
    QCOMPARE(r.err, QByteArray());
}

// simulate needs a pseudo-terminal: where there is none, help does not offer it.
void TestCli::simulateOnlyWhereItRuns()
{
    const Run help = Levelctl({"--help"});
    QCOMPARE(help.code, 0);
#ifdef Q_OS_WIN
    QVERIFY2(!help.out.contains("simulate"), help.out.constData());
    // Here --help does not win over the error: both forms end with 2 and the same message.
    for (const QStringList &args : {QStringList{"simulate"}, QStringList{"simulate", "--help"}}) {
        const Run r = Levelctl(args);
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err,
                 QByteArray("levelctl: simulate is not available on this platform: it needs a pseudo-terminal\n"));
        QCOMPARE(r.out, QByteArray());
    }
#else
    QVERIFY2(help.out.contains("\n  simulate    Run a simulated gauge on a pseudo-terminal.\n"), help.out.constData());
    QCOMPARE(Levelctl({"simulate", "--help"}).code, 0);
#endif
}

void TestCli::version()
{
    for (const char *option : {"--version", "-V"}) {
        const Run r = Levelctl({option});
        QCOMPARE(r.code, 0);
        // Takes two or three numbers and no particular ones, so a new release does not break the
        // test.
        QVERIFY2(QRegularExpression(R"(^levelctl \d+\.\d+(\.\d+)?\n)").match(QString::fromUtf8(r.out)).hasMatch(),
                 r.out.constData());
        QVERIFY(r.out.contains("GPL-3.0-or-later"));
    }
}

// No window system is needed: the tests only start processes, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
