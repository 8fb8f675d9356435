/*
 * Checks the gauge's serial protocol from both ends: the command frames built for it, and the
 * replies found in received bytes, decoded to levels, matched against the setting sent and
 * formatted for display. The builders write to the globals CmdBuffer and CmdLength, which the
 * tests share, so a test builds its frame before it reads them and copies what it needs later.
 * Replies come from MakeReply, which adds the checksum, and pass through the scanner or are copied
 * straight into a ReplyFrame. Most tests are tables whose rows mark the limits of the accepted
 * input.
 */
#include "locale_mark.h"
#include "protocol.h"
#include "replies.h"

#include <QtTest>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace level;

namespace {

// Returns a copy of the shared buffer, so a frame kept for comparison does not change when the
// next one is built.
QByteArray BuiltFrame(const char *keyword, int id, int damping, int interval)
{
    BuildRequest(keyword, id, damping, interval);
    return QByteArray(reinterpret_cast<const char *>(CmdBuffer), CmdLength);
}

// Gives the position of each frame the scanner reports. With a length shorter than the chunk the
// bytes behind it are still in memory, which shows whether the scanner keeps to the length it is
// told.
std::vector<std::size_t> FrameOffsets(const QByteArray &chunk, int length = -1)
{
    std::vector<std::size_t> offsets;
    // The scanner takes a 16-bit length, so a chunk must stay below 65536 bytes or the cast would
    // wrap.
    const auto n = static_cast<std::uint16_t>(length < 0 ? chunk.size() : length);
    ScanChunkAt(reinterpret_cast<const std::uint8_t *>(chunk.constData()), n,
                [&](std::size_t at, const ReplyFrame &) { offsets.push_back(at); });
    return offsets;
}

} // namespace

// Qt Test calls initTestCase before all other slots, and each slot ending in "_data" before the
// test it fills. No members are kept; what carries over from test to test is the protocol's global
// command buffer and the process locale.
class TestProtocol : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void levelStats_data();
    void levelStats();
    void commandFrames_data();
    void commandFrames();
    void bufferTailStaysZero();
    void unknownKeywordLeavesBuffer();
    void requestSetUp();
    void byteToHex();
    void scan_data();
    void scan();
    void scanLengthBoundsTheChunk();
    void replyCodes_data();
    void replyCodes();
    void replyLevels_data();
    void replyLevels();
    void rfv_data();
    void rfv();
    void cfv_data();
    void cfv();
    void cfvErrors_data();
    void cfvErrors();
    void conversionErrorLeavesScan();
    void formatLevel_data();
    void formatLevel();
    void gaugeProgress_data();
    void gaugeProgress();
    void echo_data();
    void echo();
    void settingOf();
    void requestOfFrame_data();
    void requestOfFrame();
    void lineTime();
};

// The console and levelctl take the user's locale; so does this run.
void TestProtocol::initTestCase()
{
    // A C program starts in the "C" locale, whose mark is a full stop. Setting the locale before
    // the other tests lets them show that decoding does not depend on it.
    std::setlocale(LC_ALL, "");
    QCOMPARE(QString(QLatin1Char(UserDecimalSeparator())), DecimalMark());
}

// A frame is ten bytes: "$!", two command letters, a field of two characters, the checksum as two
// hexadecimal digits, CR LF. The checksum is the low byte of the sum of the first six: for read
// with ID 1, 24+21+44+4F+30+31 = 139 hexadecimal, sent as "39".
void TestProtocol::commandFrames_data()
{
    QTest::addColumn<QByteArray>("keyword");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("damping");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QByteArray>("hex");

    // clang-format off
    QTest::newRow("read id 1") << QByteArray("read") << 1 << 1 << 0 << QByteArray("24 21 44 4F 30 31 33 39 0D 0A");
    QTest::newRow("readAD id 1") << QByteArray("readAD") << 1 << 1 << 0 << QByteArray("24 21 52 59 30 31 35 31 0D 0A");
    QTest::newRow("setID 7") << QByteArray("setID") << 7 << 1 << 0 << QByteArray("24 21 49 44 30 37 33 39 0D 0A");
    QTest::newRow("setID 1") << QByteArray("setID") << 1 << 1 << 0 << QByteArray("24 21 49 44 30 31 33 33 0D 0A");
    QTest::newRow("damping 3 id 12") << QByteArray("setDamping") << 12 << 3 << 0 << QByteArray("24 21 5A 33 31 32 33 35 0D 0A");
    QTest::newRow("damping 1 id 1") << QByteArray("setDamping") << 1 << 1 << 0 << QByteArray("24 21 5A 31 30 31 33 31 0D 0A");
    // The upload frame carries the interval where the others carry the ID; this row and the next
    // differ in ID only and give the same bytes.
    QTest::newRow("upload 5 id 12") << QByteArray("setUploadTimer") << 12 << 1 << 5 << QByteArray("24 21 53 54 30 35 35 31 0D 0A");
    QTest::newRow("upload 5 id 99") << QByteArray("setUploadTimer") << 99 << 1 << 5 << QByteArray("24 21 53 54 30 35 35 31 0D 0A");
    QTest::newRow("upload 0") << QByteArray("setUploadTimer") << 1 << 1 << 0 << QByteArray("24 21 53 54 30 30 34 43 0D 0A");
    QTest::newRow("read id 0") << QByteArray("read") << 0 << 1 << 0 << QByteArray("24 21 44 4F 30 30 33 38 0D 0A");
    // The field keeps the first two characters of the number, so 100 is sent as "10". This row
    // compares with the frame for ID 10, the next one with the bytes written out.
    QTest::newRow("read id 100 = id 10") << QByteArray("read") << 100 << 1 << 0 << BuiltFrame("read", 10, 1, 0).toHex(' ').toUpper();
    QTest::newRow("read id 100") << QByteArray("read") << 100 << 1 << 0 << QByteArray("24 21 44 4F 31 30 33 39 0D 0A");
    QTest::newRow("read id -5") << QByteArray("read") << -5 << 1 << 0 << QByteArray("24 21 44 4F 2D 35 33 41 0D 0A");
    // The same cut on the longest number: -2147483648 leaves "-2".
    QTest::newRow("read id min int") << QByteArray("read") << std::numeric_limits<int>::min() << 1 << 0 << QByteArray("24 21 44 4F 2D 32 33 37 0D 0A");
    // The digit is '0' plus the damping, so 10 gives the character after '9', a colon. From 11 on
    // no command matches and the two letters stay zero, yet the frame still gets a field, a
    // checksum and its end.
    QTest::newRow("damping 10 Z:") << QByteArray("setDamping") << 1 << 10 << 0 << QByteArray("24 21 5A 3A 30 31 33 41 0D 0A");
    QTest::newRow("damping 11 no letters") << QByteArray("setDamping") << 1 << 11 << 0 << QByteArray("24 21 00 00 30 31 41 36 0D 0A");
    // The command is chosen by a value that wraps at 256: 252 and -4 are the same byte and both
    // select the setID letters, while 251 and -5 select none.
    QTest::newRow("damping 252 wraps to ID") << QByteArray("setDamping") << 1 << 252 << 0 << BuiltFrame("setID", 1, 0, 0).toHex(' ').toUpper();
    QTest::newRow("damping 251 wraps to none") << QByteArray("setDamping") << 1 << 251 << 0 << QByteArray("24 21 00 00 30 31 41 36 0D 0A");
    QTest::newRow("damping -5 wraps to none") << QByteArray("setDamping") << 1 << -5 << 0 << QByteArray("24 21 00 00 30 31 41 36 0D 0A");
    QTest::newRow("damping -4 wraps to ID") << QByteArray("setDamping") << 1 << -4 << 0 << QByteArray("24 21 49 44 30 31 33 33 0D 0A");
    QTest::newRow("READ in capitals") << QByteArray("READ") << 1 << 1 << 0 << QByteArray("24 21 44 4F 30 31 33 39 0D 0A");
    QTest::newRow("ReAdAd mixed case") << QByteArray("ReAdAd") << 1 << 1 << 0 << QByteArray("24 21 52 59 30 31 35 31 0D 0A");
    // Without a matching keyword there is not even a "$!" or a checksum, but the length is still
    // ten.
    QTest::newRow("empty keyword") << QByteArray("") << 1 << 1 << 0 << QByteArray("00 00 00 00 00 00 00 00 00 00");
    QTest::newRow("unknown keyword") << QByteArray("reads") << 1 << 1 << 0 << QByteArray("00 00 00 00 00 00 00 00 00 00");
    // clang-format on
}

void TestProtocol::commandFrames()
{
    QFETCH(QByteArray, keyword);
    QFETCH(int, id);
    QFETCH(int, damping);
    QFETCH(int, interval);
    QFETCH(QByteArray, hex);
    QCOMPARE(BuiltFrame(keyword.constData(), id, damping, interval).toHex(' ').toUpper(), hex);
    QCOMPARE(CurrentDeviceId(), id); // set for every keyword, also without a match
}

// Calls BuildCommand directly, without the clearing that BuildRequest does, to show that the
// builder itself zeroes what lies behind the ten bytes of the frame.
void TestProtocol::bufferTailStaysZero()
{
    std::fill(std::begin(CmdBuffer), std::end(CmdBuffer), std::uint8_t{0xEE});
    for (const char *kw : {"setID", "setDamping", "setUploadTimer", "read", "readAD"}) {
        // Filled again for each keyword, or the zeros left by one would hide that another does not
        // write them.
        std::fill(std::begin(CmdBuffer), std::end(CmdBuffer), std::uint8_t{0xEE});
        BuildCommand(kw, 42, 3, 7);
        for (std::size_t i = CmdFrameLength; i < CmdBufferSize; ++i)
            QCOMPARE(CmdBuffer[i], std::uint8_t{0});
    }
}

// The counterpart of requestSetUp: on an unknown keyword BuildCommand alone keeps the previous
// frame. It is BuildRequest that clears the buffer, so a caller of BuildCommand must not take an
// unmatched keyword for an empty frame.
void TestProtocol::unknownKeywordLeavesBuffer()
{
    const QByteArray before = BuiltFrame("read", 3, 1, 0);
    BuildCommand("nothing", 9, 1, 0);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(CmdBuffer), 10), before);
}

void TestProtocol::requestSetUp()
{
    // Whatever the previous request or a builder left behind.
    std::fill(std::begin(CmdBuffer), std::end(CmdBuffer), std::uint8_t{0xEE});
    // A wrong length on purpose: BuildRequest has to set it and not rely on the last value.
    CmdLength = 3;
    BuildRequest("read", 1, 1, 0);
    QCOMPARE(CmdLength, std::uint16_t(CmdFrameLength));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(CmdBuffer), CmdLength), QByteArray("$!DO0139\r\n"));
    QVERIFY(std::all_of(CmdBuffer + CmdFrameLength, std::end(CmdBuffer), [](std::uint8_t b) { return b == 0; }));

    // An unknown keyword sends ten zero bytes, not the last frame again.
    std::fill(std::begin(CmdBuffer), std::end(CmdBuffer), std::uint8_t{0xEE});
    CmdLength = 0;
    BuildRequest("nothing", 1, 1, 0);
    QCOMPARE(CmdLength, std::uint16_t(CmdFrameLength));
    QVERIFY(std::all_of(std::begin(CmdBuffer), std::end(CmdBuffer), [](std::uint8_t b) { return b == 0; }));
}

// Two digits with a leading zero, in capitals: the form the checksum has in a frame, where a
// lowercase digit is refused.
void TestProtocol::byteToHex()
{
    QCOMPARE(ByteToHex(0x00), std::string("00"));
    QCOMPARE(ByteToHex(0x0A), std::string("0A"));
    QCOMPARE(ByteToHex(0x9B), std::string("9B"));
    QCOMPARE(ByteToHex(0xFF), std::string("FF"));
}

// A reply is 16 bytes: '*', a code of three letters, two characters of ID, six of value, two
// checksum digits, CR LF. The checksum covers the first twelve bytes: for the CFV frame below they
// add up to 294 hexadecimal, hence "94".
void TestProtocol::scan_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<std::vector<std::size_t>>("offsets");
    const QByteArray rfv = QByteArray::fromHex("2A 52 46 56 30 31 30 30 30 2E 30 30 39 37 0D 0A");
    const QByteArray cfv = "*CFV0100123494\r\n";
    // The frames written out by hand must equal those of MakeReply; otherwise the helper and the
    // scanner could share a mistake and still agree.
    QVERIFY(rfv == MakeReply("RFV", "01", "000.00"));
    QVERIFY(cfv == MakeReply("CFV", "01", "001234"));

    // clang-format off
    QTest::newRow("one frame") << rfv << std::vector<std::size_t>{0};
    QTest::newRow("stray 2 before, 3 after") << "ab" + rfv + "xyz" << std::vector<std::size_t>{2};
    QTest::newRow("back to back") << rfv + cfv << std::vector<std::size_t>{0, 16};
    QTest::newRow("15 bytes") << rfv.left(15) << std::vector<std::size_t>{};
    // The last two bytes are not compared with CR LF: the start, the length and the checksum make
    // a frame.
    QTest::newRow("no CR LF end") << MakeReply("RFV", "01", "056.78", false, "xx") << std::vector<std::size_t>{0};
    // The '*' at 0 has 16 bytes behind it but a wrong checksum. The scan must go on from the next
    // byte and not skip the 16, or it would run past the real frame at 5.
    QTest::newRow("rejected at 0, valid at 5") << "*RFV0" + rfv + "junk" << std::vector<std::size_t>{5};
    // A star inside an accepted frame does not start another.
    QTest::newRow("star in value") << MakeReply("SID", "01", "**0000") + "*" << std::vector<std::size_t>{0};
    // 17 bytes, enough for a frame by length, but only ten of them follow the star. The scanner
    // keeps nothing between calls here, so neither half of a split frame is reported.
    QTest::newRow("first half of a split frame") << "0123456" + rfv.left(10) << std::vector<std::size_t>{};
    QTest::newRow("second half of a split frame") << rfv.mid(10) + "0123456789" << std::vector<std::size_t>{};
    QTest::newRow("empty") << QByteArray() << std::vector<std::size_t>{};
    QTest::newRow("bad start") << "#" + rfv.mid(1) << std::vector<std::size_t>{};
    // clang-format on
}

void TestProtocol::scan()
{
    QFETCH(QByteArray, chunk);
    QFETCH(std::vector<std::size_t>, offsets);
    QCOMPARE(FrameOffsets(chunk), offsets);
}

void TestProtocol::scanLengthBoundsTheChunk()
{
    const QByteArray two = MakeReply("RFV", "01", "056.78") + MakeReply("RFV", "02", "011.00");
    // 31 is one byte short of the second frame. That byte is there in memory, but the scanner must
    // not use it; with 32 the frame ends exactly at the limit and counts.
    QCOMPARE(FrameOffsets(two, 31), std::vector<std::size_t>{0});
    QCOMPARE(FrameOffsets(two, 32), (std::vector<std::size_t>{0, 16}));

    // A lowercase checksum digit fails where the uppercase one passes.
    const QByteArray upper = MakeReply("RFV", "01", "001.03");
    QCOMPARE(upper.mid(12, 2), QByteArray("9B"));
    QCOMPARE(FrameOffsets(upper), std::vector<std::size_t>{0});
    QCOMPARE(FrameOffsets(MakeReply("RFV", "01", "001.03", true)), std::vector<std::size_t>{});
}

void TestProtocol::replyCodes_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("kind");
    // clang-format off
    QTest::newRow("RFV") << QByteArray("RFV") << int(ReplyCode::RFV);
    QTest::newRow("CFV") << QByteArray("CFV") << int(ReplyCode::CFV);
    QTest::newRow("SID") << QByteArray("SID") << int(ReplyCode::SID);
    QTest::newRow("SZN") << QByteArray("SZN") << int(ReplyCode::SZN);
    QTest::newRow("rfv lowercase") << QByteArray("rfv") << int(ReplyCode::None);
    QTest::newRow("other") << QByteArray("XYZ") << int(ReplyCode::None);
    // clang-format on
}

void TestProtocol::replyCodes()
{
    QFETCH(QByteArray, code);
    QFETCH(int, kind);
    const QByteArray bytes = MakeReply(code, "07", " 1*3\xB0x");
    // The value holds a blank, a star and a byte beyond ASCII, and must come back unchanged: the
    // text of a field is handed on without trimming or checking.
    ReplyFrame f;
    std::copy(bytes.begin(), bytes.begin() + 16, f.begin());
    QCOMPARE(int(ReplyCodeOf(f)), kind);
    QCOMPARE(ReplyIdText(f), std::string("07"));
    QCOMPARE(ReplyValueText(f), std::string(" 1*3\xB0x"));
}

void TestProtocol::replyLevels_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("level"); // empty: none; "error": the conversion error
    // clang-format off
    QTest::newRow("RFV") << QByteArray("RFV") << QByteArray("056.78") << "56.78";
    // The two level codes treat bad text differently: RFV reads it as 0, CFV raises a
    // ConversionError.
    QTest::newRow("RFV, not a number") << QByteArray("RFV") << QByteArray("abcdef") << "0";
    QTest::newRow("CFV") << QByteArray("CFV") << QByteArray("00FFFF") << "100";
    QTest::newRow("CFV, not hexadecimal") << QByteArray("CFV") << QByteArray("00G123") << "error";
    QTest::newRow("SID") << QByteArray("SID") << QByteArray("000005") << "";
    QTest::newRow("SZN") << QByteArray("SZN") << QByteArray("000003") << "";
    QTest::newRow("rfv lowercase") << QByteArray("rfv") << QByteArray("056.78") << "";
    // The value would be an error under CFV. No error here shows that the code is looked at first
    // and the value left alone.
    QTest::newRow("other code, a CFV value") << QByteArray("XYZ") << QByteArray("00G123") << "";
    // clang-format on
}

void TestProtocol::replyLevels()
{
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, value);
    QFETCH(QString, level);
    const QByteArray bytes = MakeReply(code, "01", value);
    ReplyFrame f;
    std::copy(bytes.begin(), bytes.begin() + 16, f.begin());
    // Depends on the code alone, so it is also true for the row whose value fails to convert.
    QCOMPARE(CarriesLevel(ReplyCodeOf(f)), !level.isEmpty());
    std::optional<double> got;
    try {
        got = ReplyLevel(f);
    } catch (const ConversionError &) {
        QCOMPARE(level, QStringLiteral("error"));
        return;
    }
    // Reached only when nothing was thrown, so a row that expects the error fails here.
    QVERIFY2(level != QStringLiteral("error"), "no error");
    QCOMPARE(got.has_value(), !level.isEmpty());
    if (got)
        QCOMPARE(*got, level.toDouble());
}

// The value is capped at 100 but has no lower limit, and keeps its decimals as sent. Text that is
// not wholly a number gives 0, never an error; blanks around it, a sign and an exponent are
// allowed.
void TestProtocol::rfv_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<double>("level");
    // clang-format off
    QTest::newRow("000.00") << QByteArray("000.00") << 0.0;
    QTest::newRow("056.78") << QByteArray("056.78") << 56.78;
    QTest::newRow("123.40 capped") << QByteArray("123.40") << 100.0;
    QTest::newRow("100.00") << QByteArray("100.00") << 100.0;
    QTest::newRow("100.01") << QByteArray("100.01") << 100.0;
    QTest::newRow("99.999") << QByteArray("99.999") << 99.999;
    QTest::newRow("-12.50") << QByteArray("-12.50") << -12.5;
    QTest::newRow("-5.00") << QByteArray("-5.00") << -5.0;
    QTest::newRow("12.125 unrounded") << QByteArray("12.125") << 12.125;
    QTest::newRow("letters") << QByteArray("abcdef") << 0.0;
    // clang-format on
    // The gauge writes a full stop whatever the locale.
    // clang-format off
    QTest::newRow("comma") << QByteArray("056,78") << 0.0;
    QTest::newRow("NUL ends text") << QByteArray("12\0abc", 6) << 12.0;
    // The literal is split because "\012" would be read as one octal escape, a line feed, in place
    // of a NUL and digits.
    QTest::newRow("leading NUL") << QByteArray("\0"
                                               "12345",
                                               6)
                                 << 0.0;
    QTest::newRow("blanks around") << QByteArray(" 12.5 ") << 12.5;
    QTest::newRow("plus sign") << QByteArray("+001.5") << 1.5;
    QTest::newRow("bare fraction") << QByteArray("  .5  ") << 0.5;
    QTest::newRow("lone separator") << QByteArray("   .  ") << 0.0;
    QTest::newRow("lone sign") << QByteArray("     -") << 0.0;
    QTest::newRow("inner blank") << QByteArray("12 345") << 0.0;
    QTest::newRow("exponent") << QByteArray("0.5E+2") << 50.0;
    QTest::newRow("negative exponent") << QByteArray("125E-2") << 1.25;
    QTest::newRow("exponent without digits") << QByteArray("   12E") << 0.0;
    // Too large for a double goes to the cap of 100, whereas the same overflow below zero gives 0.
    // A large negative number that still fits, such as -9E99, is kept.
    QTest::newRow("beyond a double") << QByteArray("9E9999") << 100.0;
    QTest::newRow("negative beyond a double") << QByteArray("-9E999") << 0.0;
    QTest::newRow("below the smallest double") << QByteArray("1E-999") << 0.0;
    QTest::newRow("far below 32 bits") << QByteArray("-9E99") << -9e99;
    QTest::newRow("negative zero") << QByteArray("-0.000") << 0.0;
    // clang-format on
}

void TestProtocol::rfv()
{
    QFETCH(QByteArray, value);
    QFETCH(double, level);
    // The view carries its length, so the bytes behind a NUL reach the decoder, which has to stop
    // there by itself.
    const double got = DecodeRfvLevel(std::string_view(value.constData(), std::size_t(value.size())));
    QCOMPARE(got, level);
    QVERIFY(std::isfinite(got));
    // Negative zero compares equal to 0.0, so QCOMPARE would let it pass; only the sign bit tells
    // them apart.
    QVERIFY(!std::signbit(got) || got < 0);
}

// The hexadecimal number is a share of FFFF, in per cent to two decimals: 1234 is 4660, and 4660 /
// 65535 * 100 = 7.1107, so 7.11. Unlike RFV there is no cap: FFFFFF gives 25600.39.
void TestProtocol::cfv_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<double>("level");
    // clang-format off
    QTest::newRow("001234") << QByteArray("001234") << 7.11;
    QTest::newRow("007FFF") << QByteArray("007FFF") << 50.0;
    QTest::newRow("00FFFF") << QByteArray("00FFFF") << 100.0;
    // Lowercase digits are accepted in the value, though not in the checksum.
    QTest::newRow("00ffff lowercase") << QByteArray("00ffff") << 100.0;
    QTest::newRow("000001") << QByteArray("000001") << 0.0;
    QTest::newRow("FFFFFF") << QByteArray("FFFFFF") << 25600.39;
    // Only "0012" is read: 18 / 65535 * 100 = 0.027, so 0.03. The G behind the NUL raises no
    // error.
    QTest::newRow("NUL ends number") << QByteArray("0012\0G", 6) << 0.03;
    // clang-format on
}

void TestProtocol::cfv()
{
    QFETCH(QByteArray, value);
    QFETCH(double, level);
    QCOMPARE(DecodeCfvLevel(std::string_view(value.constData(), std::size_t(value.size()))), level);
}

// The message quotes the text with a '$' in front, up to the first NUL; with a leading NUL just
// the '$' is left. Neither a sign nor a blank between digits is allowed.
void TestProtocol::cfvErrors_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("message");
    // clang-format off
    QTest::newRow("0000G1") << QByteArray("0000G1") << "'$0000G1' is not a valid integer value";
    QTest::newRow("00G123") << QByteArray("00G123") << "'$00G123' is not a valid integer value";
    QTest::newRow("inner blank") << QByteArray("00 1A3") << "'$00 1A3' is not a valid integer value";
    QTest::newRow("sign") << QByteArray("-00001") << "'$-00001' is not a valid integer value";
    QTest::newRow("leading NUL: no digit") << QByteArray("\0" "00001", 6) << "'$' is not a valid integer value";
    // clang-format on
}

void TestProtocol::cfvErrors()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, message);
    try {
        DecodeCfvLevel(std::string_view(value.constData(), std::size_t(value.size())));
        QFAIL("no error");
    } catch (const ConversionError &e) {
        QCOMPARE(QString::fromLatin1(e.what()), message);
    }
}

// An exception from the callback passes through ScanChunk to the caller, and the frames behind it
// are not delivered. A caller that wants them all has to catch the error inside its callback.
void TestProtocol::conversionErrorLeavesScan()
{
    const QByteArray chunk =
        MakeReply("RFV", "01", "011.00") + MakeReply("CFV", "02", "00G123") + MakeReply("RFV", "03", "022.00");
    std::vector<std::string> seen;
    bool thrown = false;
    try {
        ScanChunk(reinterpret_cast<const std::uint8_t *>(chunk.constData()), std::uint16_t(chunk.size()),
                  [&](const ReplyFrame &f) {
                      // Noted before the value is decoded, so "02" is in the list although its
                      // conversion fails; "03" is never reached.
                      seen.push_back(ReplyIdText(f));
                      ReplyLevel(f);
                  });
    } catch (const ConversionError &) {
        thrown = true;
    }
    QVERIFY(thrown);
    QCOMPARE(seen, (std::vector<std::string>{"01", "02"}));
}

// Two decimals, the number padded on the left to five characters, longer ones not cut. Exact
// halves go away from zero: 0.125, which a double holds exactly, gives 0.13, where rounding to
// even would give 0.12.
void TestProtocol::formatLevel_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<char>("sep");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("0") << 0.0 << '.' << " 0.00 %";
    QTest::newRow("0.125 half up") << 0.125 << '.' << " 0.13 %";
    QTest::newRow("-0.125 half away") << -0.125 << '.' << "-0.13 %";
    QTest::newRow("0.625") << 0.625 << '.' << " 0.63 %";
    QTest::newRow("12.125") << 12.125 << '.' << "12.13 %";
    QTest::newRow("0.375") << 0.375 << '.' << " 0.38 %";
    // Rounds to zero and must then lose its sign, or a level just below zero would show as -0.00.
    QTest::newRow("-0.001 no sign") << -0.001 << '.' << " 0.00 %";
    QTest::newRow("-0.004 no sign") << -0.004 << '.' << " 0.00 %";
    QTest::newRow("negative zero") << -0.0 << '.' << " 0.00 %";
    QTest::newRow("-12.5") << -12.5 << '.' << "-12.50 %";
    QTest::newRow("-5") << -5.0 << '.' << "-5.00 %";
    QTest::newRow("7.11") << 7.11 << '.' << " 7.11 %";
    QTest::newRow("56.78") << 56.78 << '.' << "56.78 %";
    QTest::newRow("99.999") << 99.999 << '.' << "100.00 %";
    QTest::newRow("100") << 100.0 << '.' << "100.00 %";
    QTest::newRow("25600.39") << 25600.39 << '.' << "25600.39 %";
    // clang-format on
    // 2.675 is stored just below the half: it is no exact half.
    // clang-format off
    QTest::newRow("2.675 below half") << 2.675 << '.' << " 2.67 %";
    QTest::newRow("comma") << 56.78 << ',' << "56,78 %";
    QTest::newRow("comma half") << 0.125 << ',' << " 0,13 %";
    // clang-format on
    // From 2^46 up one ulp is more than 0.005: halves must still go away from zero.
    // clang-format off
    QTest::newRow("2^46 + 0.125") << 70368744177664.125 << '.' << "70368744177664.13 %";
    QTest::newRow("-(2^47 + 0.375)") << -140737488355328.375 << '.' << "-140737488355328.38 %";
    QTest::newRow("2^49 + 0.875") << 562949953421312.875 << '.' << "562949953421312.88 %";
    QTest::newRow("2^49 + 0.625") << 562949953421312.625 << '.' << "562949953421312.63 %";
    // Here doubles are 0.25 apart and two decimals are exact, so the rounding must change nothing.
    QTest::newRow("2^50 + 0.25 exact") << 1125899906842624.25 << '.' << "1125899906842624.25 %";
    QTest::newRow("2^53 + 2") << 9007199254740994.0 << '.' << "9007199254740994.00 %";
    // Far beyond a 64-bit integer, so the formatting cannot go by way of one. A double holds this
    // power of ten exactly, hence the plain zeros.
    QTest::newRow("1e22") << 1e22 << '.' << "10000000000000000000000.00 %";
    // clang-format on
}

void TestProtocol::formatLevel()
{
    QFETCH(double, level);
    QFETCH(char, sep);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(FormatLevel(level, sep)), text);
}

// Cuts the decimals off and keeps the result within 0 to 100: 99.99 shows 99, so 100 means a full
// scale. Infinities and NaN need their own rows because converting them to int is undefined in
// C++.
void TestProtocol::gaugeProgress_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("progress");
    const double inf = std::numeric_limits<double>::infinity();
    // clang-format off
    QTest::newRow("56.78") << 56.78 << 56;
    QTest::newRow("-0.5") << -0.5 << 0;
    QTest::newRow("99.99") << 99.99 << 99;
    QTest::newRow("100") << 100.0 << 100;
    QTest::newRow("25600.39") << 25600.39 << 100;
    QTest::newRow("-5") << -5.0 << 0;
    QTest::newRow("-9e99") << -9e99 << 0;
    QTest::newRow("9e99") << 9e99 << 100;
    QTest::newRow("inf") << inf << 100;
    QTest::newRow("-inf") << -inf << 0;
    QTest::newRow("nan") << std::nan("") << 0;
    // clang-format on
}

void TestProtocol::gaugeProgress()
{
    QFETCH(double, level);
    QFETCH(int, progress);
    QCOMPARE(GaugeProgress(level), progress);
}

// Three outcomes: Confirmed when code, value and, where it counts, the ID agree; Differs when a
// setting's echo comes back with something else; None when the reply is no echo at all, such as a
// level.
void TestProtocol::echo_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("id"); // seID as sent
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("verdict"); // EchoVerdict
    const int none = int(EchoVerdict::None), yes = int(EchoVerdict::Confirmed), no = int(EchoVerdict::Differs);
    // clang-format off
    QTest::newRow("damping 5") << "setDamping" << 1 << 5 << MakeReply("SZN", "01", "000005") << yes;
    QTest::newRow("damping 0") << "setDamping" << 1 << 0 << MakeReply("SZN", "01", "000000") << yes;
    QTest::newRow("damping, other value") << "setDamping" << 1 << 5 << MakeReply("SZN", "01", "000007") << no;
    QTest::newRow("damping, other ID") << "setDamping" << 1 << 5 << MakeReply("SZN", "03", "000005") << no;
    QTest::newRow("damping, SID") << "setDamping" << 1 << 5 << MakeReply("SID", "01", "000005") << no;
    QTest::newRow("damping, ID 42") << "setDamping" << 42 << 9 << MakeReply("SZN", "42", "000009") << yes;
    // Blanks are accepted in front of the digits only. Behind them, or with a sign, the value
    // differs, and a field of blanks does not count as 0.
    QTest::newRow("blanks in front") << "setDamping" << 1 << 5 << MakeReply("SZN", "01", "     5") << yes;
    QTest::newRow("blanks behind") << "setDamping" << 1 << 5 << MakeReply("SZN", "01", "5     ") << no;
    QTest::newRow("a sign") << "setDamping" << 1 << 5 << MakeReply("SZN", "01", "+00005") << no;
    QTest::newRow("all blank") << "setDamping" << 1 << 0 << MakeReply("SZN", "01", "      ") << no;
    QTest::newRow("a level") << "setDamping" << 1 << 5 << MakeReply("RFV", "01", "000005") << none;
    QTest::newRow("unknown code") << "setDamping" << 1 << 5 << MakeReply("SZX", "01", "000005") << none;
    QTest::newRow("new ID 7") << "setID" << 7 << 7 << MakeReply("SID", "07", "000007") << yes;
    // After setID the reply must show the new ID in its ID field too, not in the value alone.
    QTest::newRow("new ID, old ID field") << "setID" << 7 << 7 << MakeReply("SID", "01", "000007") << no;
    QTest::newRow("new ID, SZN") << "setID" << 7 << 7 << MakeReply("SZN", "07", "000007") << no;
    // The upload frame holds no ID, so the one in the reply is not compared: sent with 5, answered
    // by 01, and still confirmed.
    QTest::newRow("upload, any ID") << "setUploadTimer" << 5 << 12 << MakeReply("SZN", "01", "000012") << yes;
    QTest::newRow("upload, other value") << "setUploadTimer" << 5 << 12 << MakeReply("SZN", "05", "000021") << no;
    // clang-format on
    // Damping and upload echo alike: only what was sent tells them apart.
    // clang-format off
    QTest::newRow("upload echo for damping") << "setDamping" << 1 << 5 << MakeReply("SZN", "01", "000012") << no;
    // clang-format on
}

void TestProtocol::echo()
{
    QFETCH(QString, keyword);
    QFETCH(int, id);
    QFETCH(int, value);
    QFETCH(QByteArray, reply);
    QFETCH(int, verdict);
    // The value goes in as both damping and interval; SettingOf takes the one that belongs to the
    // keyword, and for setID the ID.
    const auto sent = SettingOf(keyword.toStdString(), id, value, value);
    QVERIFY(sent);
    ReplyFrame f{};
    std::memcpy(f.data(), reply.constData(), f.size());
    QCOMPARE(int(CheckEcho(*sent, f)), verdict);
}

void TestProtocol::settingOf()
{
    // The ID, the damping and the interval are three different numbers, so a value taken from the
    // wrong argument shows.
    const auto d = SettingOf("SETDAMPING", 4, 3, 9); // case as BuildCommand ignores it
    QVERIFY(d && d->what == Setting::Damping && d->value == 3 && d->deviceId == 4);
    const auto id = SettingOf("setID", 7, 3, 9);
    QVERIFY(id && id->what == Setting::Id && id->value == 7);
    const auto up = SettingOf("setUploadTimer", 7, 3, 9);
    QVERIFY(up && up->what == Setting::UploadInterval && up->value == 9);
    QVERIFY(!SettingOf("read", 1, 1, 1));
    QVERIFY(!SettingOf("", 1, 1, 1));
    // Six digits with leading zeros, as wide as the value field of a reply.
    QCOMPARE(ExpectedEchoValue(*up), std::string("000009"));
}

void TestProtocol::requestOfFrame_data()
{
    QTest::addColumn<QByteArray>("keyword");
    QTest::addColumn<int>("field"); // the ID, or the interval of the upload frame
    QTest::addColumn<int>("damping");
    QTest::newRow("read") << QByteArray("read") << 1 << 0;
    QTest::newRow("readAD") << QByteArray("readAD") << 42 << 0;
    QTest::newRow("setID") << QByteArray("setID") << 99 << 0;
    QTest::newRow("damping 0") << QByteArray("setDamping") << 7 << 0;
    QTest::newRow("damping 9") << QByteArray("setDamping") << 3 << 9;
    QTest::newRow("upload") << QByteArray("setUploadTimer") << 5 << 0;
    // Sent as the characters "-5". The ID field is therefore compared as text below and not as a
    // number.
    QTest::newRow("negative field") << QByteArray("read") << -5 << 0;
}

void TestProtocol::requestOfFrame()
{
    QFETCH(QByteArray, keyword);
    QFETCH(int, field);
    QFETCH(int, damping);
    const bool upload = keyword == "setUploadTimer";
    // For an upload the ID given here is 1, but the frame has no place for it, so reading it back
    // can only yield the 0 expected from RequestOf.
    BuildRequest(keyword.toStdString(), upload ? 1 : field, damping, upload ? field : 0);
    const auto r = RequestOfFrame(CmdBuffer, CmdLength);
    QVERIFY(r);
    const Request want = RequestOf(keyword.toStdString(), upload ? 0 : field, damping, upload ? field : 0);
    QCOMPARE(int(r->kind), int(want.kind));
    QCOMPARE(QByteArray(r->idField.data(), 2), QByteArray(reinterpret_cast<const char *>(CmdBuffer) + 4, 2));
    QCOMPARE(bool(r->setting), bool(want.setting));
    // read and readAD change no setting, so there is nothing to follow the pointer to.
    if (want.setting) {
        QCOMPARE(int(r->setting->what), int(want.setting->what));
        QCOMPARE(r->setting->value, want.setting->value);
        QCOMPARE(r->setting->deviceId, want.setting->deviceId);
    }
    // One byte off, the checksum or the length, and it is no frame.
    std::uint8_t bad[CmdFrameLength];
    // Spoils a copy: the next check needs CmdBuffer whole, so that it fails for its length and
    // nothing else.
    std::copy(CmdBuffer, CmdBuffer + CmdFrameLength, bad);
    // Index 7 is the second checksum digit. The choice makes sure it really changes: an 'A'
    // becomes 'B', anything else an 'A'.
    bad[7] = bad[7] == 'A' ? 'B' : 'A';
    QVERIFY(!RequestOfFrame(bad, CmdFrameLength));
    QVERIFY(!RequestOfFrame(CmdBuffer, CmdFrameLength - 1));
    // What an unknown keyword sends: ten zero bytes.
    const std::uint8_t zeros[CmdFrameLength] = {};
    QVERIFY(!RequestOfFrame(zeros, CmdFrameLength));
}

// 96 bytes are 960 bits, a tenth of a second at 9600 baud.
void TestProtocol::lineTime()
{
    // Ten bits a byte: 26 bytes at 9600 baud, then the pause.
    QCOMPARE(LineMs(96, 9600), 100.0);
    // The 26 bytes are the command's ten and the reply's 16: 260 bits at 9.6 a millisecond take
    // about 27.1 ms, and with the pause of 50 ms that makes 77.1.
    QVERIFY(std::abs(EarliestReplyMs(9600) - (260.0 / 9.6 + 50.0)) < 1e-9);
    // Without a baud rate only the pause is left; the rate must not be divided by.
    QCOMPARE(EarliestReplyMs(0), 50.0);
}

// The deviation divides by one less than the count. For 2, 4, -1, 3 the mean is 2 and the squared
// distances 0, 4, 9 and 1 add up to 14, so it is the root of 14 / 3. One level alone would divide
// by zero and has to give 0.
void TestProtocol::levelStats_data()
{
    QTest::addColumn<QList<double>>("levels");
    QTest::addColumn<QList<double>>("expected"); // count, min, max, mean, sample std dev, last
    // clang-format off
    QTest::newRow("none") << QList<double>{} << QList<double>{0, 0, 0, 0, 0, 0};
    QTest::newRow("one") << QList<double>{56.78} << QList<double>{1, 56.78, 56.78, 56.78, 0, 56.78};
    QTest::newRow("four, last not the largest")
        << QList<double>{2, 4, -1, 3} << QList<double>{4, -1, 4, 2, std::sqrt(14.0 / 3), 3};
    // clang-format on
    // Far from zero and close together: a sum of squares would lose the spread.
    // clang-format off
    QTest::newRow("1e9 plus small steps")
        << QList<double>{1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16} << QList<double>{4, 1e9 + 4, 1e9 + 16, 1e9 + 10, std::sqrt(30.0), 1e9 + 16};
    // clang-format on
}

void TestProtocol::levelStats()
{
    QFETCH(QList<double>, levels);
    QFETCH(QList<double>, expected);
    const level::LevelStats s = level::Summarise(levels.constData(), size_t(levels.size()));
    QCOMPARE(double(s.count), expected[0]);
    QCOMPARE(s.min, expected[1]);
    QCOMPARE(s.max, expected[2]);
    QCOMPARE(s.mean, expected[3]);
    // An absolute tolerance, because the deviation is the result of subtractions and a root, and
    // the expected value is 0 in some rows.
    QVERIFY2(std::abs(s.stdDev - expected[4]) < 1e-9, qPrintable(QString::number(s.stdDev, 'g', 17)));
    QCOMPARE(s.last, expected[5]);
}

// Runs without an application object: the protocol code is tested with no event loop or window.
QTEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
