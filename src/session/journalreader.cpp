/*
 * Reads journal files back into one record of connections, settings, gauges, scans, watches and
 * plans. Reader::read checks the files' heads, chains the files that continue one another and
 * feeds their lines in order to take, which sends bytes to tx or rx and text to the first matching
 * rule. The handlers share state about what is open now, so lines must arrive in the order they
 * were written. A malformed line refuses the whole journal, while a well-formed line that fits
 * nowhere is only counted as unplaced. finish runs last, since it assigns settings to gauges once
 * both are known.
 */
#include "journalreader.h"
#include "gaugesession.h"
#include "journalline.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

constexpr qsizetype StampLength = 23; // "2026-12-22 07:36:01.123"

// Reads exactly n characters, which the caller must have checked are there. One non-digit gives
// -1, a value no run of digits can give.
int Digits(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// The line's time as journal time, or nothing when it has none.
std::optional<qint64> ParseStamp(QByteArrayView line)
{
    // At least 25 bytes: the stamp, its blank and one byte of event. Callers rely on this when
    // they slice at StampLength + 1, and the event they get is never empty.
    if (line.size() < StampLength + 2 || line[StampLength] != ' ')
        return std::nullopt;
    const char *p = line.data();
    if (p[4] != '-' || p[7] != '-' || p[10] != ' ' || p[13] != ':' || p[16] != ':' || p[19] != '.')
        return std::nullopt;
    const int y = Digits(p, 4), mo = Digits(p + 5, 2), d = Digits(p + 8, 2);
    const int h = Digits(p + 11, 2), mi = Digits(p + 14, 2), s = Digits(p + 17, 2), ms = Digits(p + 20, 3);
    const QDate date(y, mo, d);
    // Month and day need no test of their own, as -1 makes the date invalid. The year does,
    // because QDate accepts negative years. Three digits cannot exceed 999, so ms is only tested
    // for -1.
    if (y < 0 || !date.isValid() || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || ms < 0)
        return std::nullopt;
    // The clock reading is counted as if it were UTC, without the zone in the head: 1970-01-02
    // 00:00:01.500 gives 86400000 + 1500 = 86401500. JournalDateTime turns it back the same way.
    const qint64 days = date.toJulianDay() - QDate(1970, 1, 1).toJulianDay();
    return days * 86400000 + ((h * 60 + mi) * 60 + s) * 1000 + ms;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "24 21 0D": as JournalHex writes it, uppercase and one blank apart.
std::optional<QByteArray> ParseHex(QByteArrayView text)
{
    QByteArray out;
    // No bytes is a valid result, distinct from the nullopt of malformed text.
    if (text.isEmpty())
        return out;
    // N bytes take 3N - 1 characters: "24 21 0D" has 8, and 8 + 1 = 9 makes 3 bytes. This also
    // keeps text[i + 1] below in range.
    if ((text.size() + 1) % 3 != 0)
        return std::nullopt;
    out.reserve((text.size() + 1) / 3);
    for (qsizetype i = 0; i < text.size(); i += 3) {
        const int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
        // The last pair has no blank after it, so the separator is tested only where one is due.
        if (hi < 0 || lo < 0 || (i + 2 < text.size() && text[i + 2] != ' '))
            return std::nullopt;
        out += char(hi * 16 + lo);
    }
    return out;
}

// Takes the names from JournalSettingName itself, so writer and reader cannot drift apart: "ID 0"
// without its last two characters is "ID".
std::optional<level::Setting> SettingNamed(const QString &name)
{
    for (const level::Setting s : {level::Setting::Id, level::Setting::Damping, level::Setting::UploadInterval})
        if (JournalSettingName(s, 0).chopped(2) == name)
            return s;
    return std::nullopt;
}

// A reply's bytes as the journal's text lines carry them.
QString FrameText(const std::string &bytes)
{
    // Latin-1 gives one character for each byte, so no byte is rejected and lengths stay the same.
    // The line breaks become blanks as in JournalLine; without that, a reply holding one would not
    // equal its own text line.
    QString text = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// One file given, with its links to the others. next is an index into the list of sources, and -1
// ends the chain.
struct Source {
    QString path;
    QByteArray bytes;
    qint64 firstMs = 0;
    QString continues; // the file name its head names after 接续
    int next = -1;     // the file that continues this one
    bool isNext = false;
};

// Used twice: read tests each file's first line with it, and the rule table takes the same line
// again as an event.
const QRegularExpression HeadLine(QStringLiteral("^调试日志 (.+) 时区 (UTC[+-]\\d\\d:\\d\\d)(?: 接续 (.+))?$"));

// Serves for one reading, since read moves the result out. r_ refers into this object's own out_,
// so a copy of a Reader would go on writing to the original's record.
class Reader {
public:
    explicit Reader(std::size_t tailLines) : tailLines_(tailLines) {}

    JournalReading read(const QStringList &files);

private:
    // file points at the path held in a Source, so the sources must outlive the line.
    struct Line {
        const QString *file;
        qint64 number;
        qint64 ms;
        QString text; // the event of a text line; null for TX and RX
    };
    using Handler = bool (Reader::*)(const Line &, const QRegularExpressionMatch &);
    // Handlers fetch captures by number, so a group added to a pattern shifts the numbers its
    // handler uses. A handler returns false when the line matches but does not fit the state, and
    // take then counts it as unplaced.
    struct Rule {
        QRegularExpression pattern;
        Handler handle;
        // Written amid the lines of one received chunk: the chunk goes on.
        bool withinChunk = false;
    };
    static const std::vector<Rule> &Rules();

    void refuse(const QString &file, qint64 line, const QString &why);
    void readFile(const Source &source);
    void take(const Line &line, QByteArrayView event, bool lastAndCut);
    void unplaced(const Line &line);
    void logLine(const Line &line, bool tx, const QByteArray &bytes);
    void tx(const Line &line, const QByteArray &bytes);
    bool rx(const Line &line, QByteArrayView hex, const QByteArray &bytes);
    RecordedGauge &gauge(const std::string &id);
    void sessionOver(bool closed);
    std::optional<std::size_t> openSetting(const std::function<bool(const RecordedSetting &)> &fits) const;
    void settle(std::size_t setting, const Line &line, level::EchoVerdict outcome, const DecodedReply *echo);
    void finish();

    // The line table: one handler for each kind of text line.
    bool head(const Line &, const QRegularExpressionMatch &);
    bool opened(const Line &, const QRegularExpressionMatch &);
    bool continued(const Line &, const QRegularExpressionMatch &);
    bool closed(const Line &, const QRegularExpressionMatch &);
    bool setting(const Line &, const QRegularExpressionMatch &);
    bool echo(const Line &, const QRegularExpressionMatch &);
    bool unanswered(const Line &, const QRegularExpressionMatch &);
    bool unpairedReply(const Line &, const QRegularExpressionMatch &);
    bool hungUp(const Line &, const QRegularExpressionMatch &);
    bool returned(const Line &, const QRegularExpressionMatch &);
    bool logCleared(const Line &, const QRegularExpressionMatch &);
    bool historyCleared(const Line &, const QRegularExpressionMatch &);
    bool linesLost(const Line &, const QRegularExpressionMatch &);
    bool clockStep(const Line &, const QRegularExpressionMatch &);
    bool baudSwitched(const Line &, const QRegularExpressionMatch &);
    bool scanStarted(const Line &, const QRegularExpressionMatch &);
    bool scanFound(const Line &, const QRegularExpressionMatch &);
    bool scanHeard(const Line &, const QRegularExpressionMatch &);
    bool scanDamaged(const Line &, const QRegularExpressionMatch &);
    bool scanEnded(const Line &, const QRegularExpressionMatch &);
    bool watchStarted(const Line &, const QRegularExpressionMatch &);
    bool watchStopped(const Line &, const QRegularExpressionMatch &);
    bool planStarted(const Line &, const QRegularExpressionMatch &);
    bool rowStarted(const Line &, const QRegularExpressionMatch &);
    bool rowDone(const Line &, const QRegularExpressionMatch &);
    bool planEnded(const Line &, const QRegularExpressionMatch &);

    std::size_t tailLines_;
    JournalReading out_;
    JournalRecord &r_ = out_.record;
    std::map<std::string, RecordedGauge> gauges_;
    QString program_;
    // Points into r_.connections, so it is set anew whenever a connection is added.
    RecordedConnection *connection_ = nullptr; // the one open now
    qint32 baud_ = 0;                          // of the line now
    // The bus's runs that go on: each takes its lines until its end line.
    std::optional<std::size_t> scan_, watch_, plan_;
    // Indexes into r_.settings, which stay good while that list grows.
    std::vector<std::size_t> open_;           // settings waiting, oldest first
    std::optional<std::size_t> framePending_; // a setting whose TX line comes next
    // Breaks in the record: each gauge's next level after one is marked.
    quint64 breaks_ = 1;
    // The value of breaks_ at each gauge's last level. As breaks_ starts at 1, a 0 here means that
    // the gauge has had no level yet.
    std::map<std::string, quint64> lastBreakSeen_;
    // The chunk being read: a chunk of N valid frames is journalled as N
    // RX lines of its bytes, one for each frame in turn.
    QByteArray chunkHex_;
    std::vector<DecodedReply> chunk_;
    std::size_t chunkNext_ = 0;
    // Points into chunk_, so rx clears it before chunk_ can be replaced.
    const DecodedReply *frame_ = nullptr; // of the last RX line, while its chunk goes on
};

const std::vector<Reader::Rule> &Reader::Rules()
{
    const QString setting = QStringLiteral("(ID|阻尼系数|自动上传间隔) (-?\\d+)");
    // Built on the first call and then shared by all readers. Both ends of each pattern are
    // anchored, so a line must match as a whole, and take stops at the first rule that does.
    static const std::vector<Rule> rules{
        {HeadLine, &Reader::head},
        {QRegularExpression(QStringLiteral("^打开串口 (.*) 波特率 (\\d+)$")), &Reader::opened},
        {QRegularExpression(QStringLiteral("^串口 (.*) 波特率 (\\d+)$")), &Reader::continued},
        {QRegularExpression(QStringLiteral("^关闭串口 (.*)$")), &Reader::closed},
        {QRegularExpression(QStringLiteral("^设置 %1$").arg(setting)), &Reader::setting},
        {QRegularExpression(
             QStringLiteral("^应答 (\\S+) ID (.{2}) 值 (.{6})(?: (已确认|未确认))?(?: %1)?$").arg(setting)),
         &Reader::echo, true},
        {QRegularExpression(QStringLiteral("^设置无应答(?: %1)?$").arg(setting)), &Reader::unanswered},
        {QRegularExpression(QStringLiteral("^应答未配对 (\\S+) ID (.{2}) 可能的请求 (\\d+) 个$")),
         &Reader::unpairedReply, true},
        {QRegularExpression(QStringLiteral("^串口已断开 (.*)$")), &Reader::hungUp},
        {QRegularExpression(QStringLiteral("^已重新连接 (.*)$")), &Reader::returned},
        {QRegularExpression(QStringLiteral("^清空通信记录 (.*) txCount (-?\\d+) rxCount (-?\\d+)$")),
         &Reader::logCleared},
        {QRegularExpression(QStringLiteral("^清空曲线 (.*) 点数 (\\d+)$")), &Reader::historyCleared},
        {QRegularExpression(QStringLiteral("^有 (\\d+) 条记录因磁盘太慢未能写入$")), &Reader::linesLost},
        {QRegularExpression(QStringLiteral("^系统时钟回拨 从 (.+) 到 (.+)$")), &Reader::clockStep, true},
        {QRegularExpression(QStringLiteral("^切换波特率 (\\d+)$")), &Reader::baudSwitched},
        // The bus: buslines.cpp writes these.
        {QRegularExpression(QStringLiteral("^扫描 开始 ID (\\S+) 波特率 (\\d+(?:,\\d+)*)$")), &Reader::scanStarted},
        {QRegularExpression(
             QStringLiteral("^扫描 发现 ID (.{2}) 波特率 (\\d+) 液位 (\\S+) 应答用时 (?:(\\d+) ms|未知)$")),
         &Reader::scanFound},
        {QRegularExpression(QStringLiteral("^扫描 范围外 ID (.{2}) 波特率 (\\d+)$")), &Reader::scanHeard},
        {QRegularExpression(QStringLiteral("^扫描 坏帧 ID (\\d\\d) 波特率 (\\d+) 个数 (\\d+) 疑似ID冲突$")),
         &Reader::scanDamaged},
        {QRegularExpression(
             QStringLiteral("^扫描 (结束|停止|中止) 发现 (\\d+) 台 用时 (\\d+\\.\\d) s(?: 原因 (.+))?$")),
         &Reader::scanEnded},
        {QRegularExpression(QStringLiteral("^巡检 开始 ID (\\S*) 周期 (\\d+) ms$")), &Reader::watchStarted},
        {QRegularExpression(QStringLiteral("^巡检 停止 轮数 (\\d+)$")), &Reader::watchStopped},
        {QRegularExpression(QStringLiteral("^批量调试 开始 行数 (\\d+) 下一台 (自动|手动)$")), &Reader::planStarted},
        {QRegularExpression(
             QStringLiteral("^批量调试 第(\\d+)行 等待仪表 ID (\\d+) 阻尼系数 (\\d+|不变) 自动上传间隔 (\\d+|不变)$")),
         &Reader::rowStarted},
        {QRegularExpression(QStringLiteral(
             "^批量调试 第(\\d+)行 ID (\\d+) (?:合格 液位 (\\S+) 应答用时 (?:(\\d+) ms|未知)|不合格 原因 (.+))$")),
         &Reader::rowDone},
        {QRegularExpression(QStringLiteral("^批量调试 结束 合格 (\\d+) 不合格 (\\d+) 未调试 (\\d+)(?: 原因 (.+))?$")),
         &Reader::planEnded},
    };
    return rules;
}

void Reader::refuse(const QString &file, qint64 line, const QString &why)
{
    out_.refused = JournalRefusal{file, line, why};
}

// Loads all the files before any line is taken, because their order depends on the heads of the
// others.
JournalReading Reader::read(const QStringList &files)
{
    std::vector<Source> sources;
    QStringList seen;
    for (const QString &path : files) {
        // The same file given by two paths is read once, or its lines would count twice. A file
        // that does not exist has an empty canonical path, passes this test and is refused when
        // opening it fails.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty() && seen.contains(canonical))
            continue;
        seen << canonical;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            refuse(path, 0, QStringLiteral("无法读取：%1").arg(f.errorString()));
            return std::move(out_);
        }
        Source s;
        s.path = path;
        s.bytes = f.readAll();
        // An empty file is accepted without a head. Its firstMs stays 0, so it sorts ahead of
        // journals from after 1970 and adds no lines.
        if (!s.bytes.isEmpty()) {
            const qsizetype end = s.bytes.indexOf('\n');
            QByteArrayView first(s.bytes.constData(), end < 0 ? s.bytes.size() : end);
            if (first.endsWith('\r'))
                first.chop(1);
            const std::optional<qint64> ms = ParseStamp(first);
            const auto m =
                ms ? HeadLine.match(QString::fromUtf8(first.sliced(StampLength + 1))) : QRegularExpressionMatch();
            if (!m.hasMatch()) {
                refuse(path, 1, QStringLiteral("不是调试日志：第一行应是“调试日志 …”"));
                return std::move(out_);
            }
            s.firstMs = *ms;
            s.continues = m.captured(3);
        }
        sources.push_back(std::move(s));
    }
    // A file that goes on from another one given is read right after it.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (sources[i].continues.isEmpty())
            continue;
        // The head names a file without its folder, so only file names are compared. Each file
        // gets at most one successor: next < 0 passes over those that have one.
        for (std::size_t j = 0; j < sources.size(); ++j)
            if (j != i && sources[j].next < 0 && QFileInfo(sources[j].path).fileName() == sources[i].continues) {
                sources[j].next = int(i);
                sources[i].isNext = true;
                break;
            }
    }
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (!sources[i].isNext)
            starts.push_back(i);
    // Only the starts are sorted by time; a continuing file follows its predecessor whatever its
    // own stamp. Starts with equal times keep the order in which they were given.
    std::stable_sort(starts.begin(), starts.end(),
                     [&](std::size_t a, std::size_t b) { return sources[a].firstMs < sources[b].firstMs; });
    std::vector<bool> done(sources.size());
    for (const std::size_t start : starts) {
        // Each chain is a session of its own, whatever its first lines say.
        if (start != starts.front()) {
            sessionOver(false);
            // A reply from the chain before must not be paired with an echo line of this one.
            frame_ = nullptr;
        }
        // A start that still names a predecessor was not linked to any file given, so the name is
        // reported as missing.
        if (!sources[start].continues.isEmpty())
            r_.missing << sources[start].continues;
        for (int i = int(start); i >= 0 && !done[size_t(i)]; i = sources[size_t(i)].next) {
            done[size_t(i)] = true;
            readFile(sources[size_t(i)]);
            if (out_.refused)
                return std::move(out_);
        }
    }
    // Has to wait for the last file, as a setting's gauge may be known only from a late echo.
    finish();
    return std::move(out_);
}

void Reader::readFile(const Source &source)
{
    r_.files << source.path;
    const QByteArray &all = source.bytes;
    qint64 number = 0;
    // A line break at the very end leaves at equal to the size, so no empty last line is read.
    for (qsizetype at = 0; at < all.size();) {
        ++number;
        qsizetype end = all.indexOf('\n', at);
        const bool cut = end < 0; // the last line, without its line break: a write cut short
        if (cut)
            end = all.size();
        QByteArrayView text(all.constData() + at, end - at);
        // For a cut line this goes one past the size, which ends the loop.
        at = end + 1;
        if (text.endsWith('\r'))
            text.chop(1);
        const std::optional<qint64> ms = ParseStamp(text);
        Line line{&source.path, number, ms.value_or(0), {}};
        if (!ms) {
            // A last line cut within its stamp is a normal end of a broken write, so it is counted
            // and the rest is kept. It never reaches take and so does not touch the line count or
            // the time span.
            if (cut) {
                unplaced(line);
                continue;
            }
            refuse(source.path, number, QStringLiteral("不是调试日志的行：行首没有时间"));
            return;
        }
        const QByteArrayView event = text.sliced(StampLength + 1);
        // For no bytes JournalLine writes "TX " with a blank at the end; a bare "TX" is read as
        // the same line without that blank.
        const bool hex = event.startsWith("TX ") || event.startsWith("RX ") || event == "TX" || event == "RX";
        if (!hex) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            // Stateless makes a character cut off at the end of the line an error, rather than
            // something kept for a next call.
            line.text = utf8(event);
            if (utf8.hasError()) {
                if (cut) {
                    unplaced(line);
                    continue;
                }
                refuse(source.path, number, QStringLiteral("不是调试日志的行：不是 UTF-8 文本"));
                return;
            }
        }
        take(line, event, cut);
        if (out_.refused)
            return;
    }
}

// Counts each such line but keeps the place of the first one only.
void Reader::unplaced(const Line &line)
{
    if (r_.unplaced++ == 0) {
        r_.firstUnplacedFile = *line.file;
        r_.firstUnplacedLine = line.number;
    }
}

void Reader::take(const Line &line, QByteArrayView event, bool lastAndCut)
{
    // Minimum and maximum rather than first and last line, since the clock may have been set back
    // amid the journal.
    if (r_.lines++ == 0 || line.ms < r_.firstMs)
        r_.firstMs = line.ms;
    r_.lastMs = std::max(r_.lastMs, line.ms);
    // Runs on each way out, after the handler. A connection opened by this line thus gets its end
    // time here; a close line has already cleared connection_, and closed sets the time itself.
    const auto lasts = qScopeGuard([&] {
        if (connection_ && !connection_->closed)
            connection_->endedMs = line.ms;
    });
    // The null text marks a TX or RX line: readFile decodes only the other lines.
    if (line.text.isNull()) {
        const bool sent = event.startsWith("TX");
        // A bare "TX" has only two characters, so the slice must not start at 3.
        const QByteArrayView hex = event.sliced(std::min<qsizetype>(3, event.size()));
        const std::optional<QByteArray> bytes = ParseHex(hex);
        if (!bytes) {
            // A cut line such as "24 2" has 4 characters and fails in ParseHex; as the file's last
            // line it is only counted. A line cut between two bytes still parses and is taken with
            // the bytes it has.
            if (lastAndCut)
                unplaced(line);
            else
                refuse(*line.file, line.number, QStringLiteral("不是调试日志的行：字节不是两位大写十六进制数"));
            return;
        }
        if (sent) {
            frame_ = nullptr;
            tx(line, *bytes);
        } else if (!rx(line, hex, *bytes)) {
            unplaced(line);
        }
        return;
    }
    for (const Rule &rule : Rules()) {
        const QRegularExpressionMatch m = rule.pattern.match(line.text);
        if (!m.hasMatch())
            continue;
        // Such a line ends the chunk. With chunkNext_ at the end, an RX line of the same bytes
        // after it counts as a new chunk, and an echo line finds no frame.
        if (!rule.withinChunk) {
            frame_ = nullptr;
            chunkNext_ = chunk_.size();
        }
        if (!(this->*rule.handle)(line, m))
            unplaced(line);
        return;
    }
    // An unknown text line ends the chunk too, as nothing says that it may stand within one.
    frame_ = nullptr;
    chunkNext_ = chunk_.size();
    unplaced(line);
}

void Reader::logLine(const Line &line, bool tx, const QByteArray &bytes)
{
    ++(tx ? r_.txLines : r_.rxLines);
    r_.logTail.push_back({line.ms, tx, bytes});
    // Keeps the newest tailLines_ lines and so bounds the memory for a long journal; with 0
    // nothing is kept. The counters above still count each line.
    while (r_.logTail.size() > tailLines_)
        r_.logTail.pop_front();
}

// Creates the gauge at its first mention. That alone does not put it into the result: finish
// chooses which ones stay.
RecordedGauge &Reader::gauge(const std::string &id)
{
    RecordedGauge &g = gauges_[id];
    g.id = id;
    return g;
}

void Reader::tx(const Line &line, const QByteArray &bytes)
{
    logLine(line, true, bytes);
    // What is received after a request is a new chunk, even with the same bytes as the last one.
    chunkNext_ = chunk_.size();
    const std::optional<level::Request> request =
        level::RequestOfFrame(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
    // Taken before the request is tested, so a setting waits for the next TX line only. If that
    // line holds another request, the setting stays without one and echo later matches it without
    // the request's check.
    const std::optional<std::size_t> pending = std::exchange(framePending_, std::nullopt);
    if (!request)
        return;
    const std::string field(request->idField.data(), 2);
    if (request->kind == level::RequestKind::Read || request->kind == level::RequestKind::ReadAd)
        ++gauge(field).readsSent;
    if (pending && request->setting && request->setting->what == r_.settings[*pending].what) {
        RecordedSetting &s = r_.settings[*pending];
        s.request = request;
        // The upload frame addresses no gauge: its echo tells which one took it.
        if (s.what != level::Setting::UploadInterval)
            s.gauge = field;
    }
}

// Returns false when the chunk yields no frame; the line is then in the log tail and the RX count,
// and is counted as unplaced as well.
bool Reader::rx(const Line &line, QByteArrayView hex, const QByteArray &bytes)
{
    logLine(line, false, bytes);
    frame_ = nullptr;
    // With two frames in a chunk, two equal RX lines come. The first decodes the chunk and takes
    // reply 0, the second takes reply 1. A third equal line finds none left and starts again at
    // reply 0 as a new chunk, without decoding the same bytes again.
    if (hex != QByteArrayView(chunkHex_) || chunkNext_ >= chunk_.size()) {
        if (hex != QByteArrayView(chunkHex_)) {
            chunkHex_ = hex.toByteArray();
            // The session takes no longer chunk, and journals none without a frame.
            chunk_ = bytes.size() <= GaugeSession::MaxChunkLength
                         ? DecodeChunk(reinterpret_cast<const std::uint8_t *>(bytes.constData()), quint16(bytes.size()))
                         : std::vector<DecodedReply>();
        }
        chunkNext_ = 0;
    }
    if (chunkNext_ >= chunk_.size())
        return false;
    const DecodedReply &r = chunk_[chunkNext_++];
    frame_ = &r;
    RecordedGauge &g = gauge(r.id);
    ++g.replies;
    // The rate at the time of the reply, so after a switch the gauge shows the last rate it
    // answered at.
    g.baud = baud_;
    if (!r.levelError.empty())
        ++g.badValues;
    if (r.level) {
        quint64 &seen = lastBreakSeen_[r.id];
        // The first level has seen 0 and is not marked. After a hang-up breaks_ goes from 1 to 2,
        // so the next level is marked and stores 2, and the one after it is not. A reply without a
        // level leaves the mark for a later one.
        g.levels.push_back({line.ms, *r.level, seen != 0 && seen != breaks_});
        seen = breaks_;
    }
    return true;
}

// Settings still waiting are marked and dropped, so that an echo in the next session cannot settle
// them. closed is true only when a close line was read; a new open line or a new chain passes
// false.
void Reader::sessionOver(bool closed)
{
    for (const std::size_t i : open_)
        r_.settings[i].sessionEnded = true;
    open_.clear();
    framePending_.reset();
    if (connection_)
        connection_->closed = closed;
    connection_ = nullptr;
    // Levels before and after the gap between two sessions must not be taken as continuous.
    ++breaks_;
}

// open_ is in order of sending, so the first that fits is the oldest.
std::optional<std::size_t> Reader::openSetting(const std::function<bool(const RecordedSetting &)> &fits) const
{
    for (const std::size_t i : open_)
        if (fits(r_.settings[i]))
            return i;
    return std::nullopt;
}

// The index must be in open_, as one from openSetting is: erasing what find did not find would be
// undefined. It counts as settled from here on and can take no second echo.
void Reader::settle(std::size_t i, const Line &line, level::EchoVerdict outcome, const DecodedReply *echo)
{
    RecordedSetting &s = r_.settings[i];
    s.outcome = outcome;
    s.settledMs = line.ms;
    if (echo) {
        s.echoCode = level::ReplyCodeName(echo->code);
        s.echoValue = echo->value;
        // An ID known from the sent frame is kept; the echo fills it in only where there was none,
        // as for the upload interval.
        if (s.gauge.empty())
            s.gauge = echo->id;
    }
    open_.erase(std::find(open_.begin(), open_.end(), i));
}

bool Reader::head(const Line &, const QRegularExpressionMatch &m)
{
    program_ = m.captured(1);
    // The zone of the first head read stands for the whole record, while program_ follows each
    // head for the connections opened after it.
    if (r_.zone.isEmpty())
        r_.zone = m.captured(2);
    return true;
}

bool Reader::opened(const Line &line, const QRegularExpressionMatch &m)
{
    // Ends a session that has no close line. It also clears connection_ before the push below,
    // which may move the older connections.
    sessionOver(false);
    r_.connections.push_back({line.ms, line.ms, m.captured(1), m.captured(2).toInt(), program_, false, 0, {}});
    connection_ = &r_.connections.back();
    baud_ = connection_->baud;
    return true;
}

bool Reader::continued(const Line &line, const QRegularExpressionMatch &m)
{
    // The file before was not given: the session is known from here on.
    if (!connection_)
        return opened(line, m);
    return true;
}

bool Reader::closed(const Line &line, const QRegularExpressionMatch &)
{
    if (!connection_)
        return false;
    connection_->endedMs = line.ms;
    sessionOver(true);
    return true;
}

bool Reader::setting(const Line &line, const QRegularExpressionMatch &m)
{
    RecordedSetting s;
    s.sentMs = line.ms;
    // Safe to dereference: the pattern admits just the three names that SettingNamed knows.
    s.what = *SettingNamed(m.captured(1));
    s.value = m.captured(2).toInt();
    r_.settings.push_back(std::move(s));
    open_.push_back(r_.settings.size() - 1);
    framePending_ = r_.settings.size() - 1;
    return true;
}

bool Reader::echo(const Line &line, const QRegularExpressionMatch &m)
{
    const DecodedReply *frame = frame_;
    // The line must repeat the code, ID and value of the reply taken last, or it belongs to
    // another frame and is not placed.
    if (!frame || m.captured(1) != QString::fromLatin1(level::ReplyCodeName(frame->code)) ||
        m.captured(2) != FrameText(frame->id) || m.captured(3) != FrameText(frame->value))
        return false;
    const QString verdict = m.captured(4);
    const level::EchoVerdict outcome = verdict.isEmpty()                     ? level::EchoVerdict::None
                                       : verdict == QStringLiteral("已确认") ? level::EchoVerdict::Confirmed
                                                                             : level::EchoVerdict::Differs;
    const std::optional<level::Setting> named = m.hasCaptured(5) ? SettingNamed(m.captured(5)) : std::nullopt;
    if (outcome == level::EchoVerdict::None) {
        ++gauge(frame->id).strayEchoes;
        return !named; // the session names only what an echo settles
    }
    // The setting it names (an older journal names none: the oldest it can
    // answer), among those waiting that its code and ID can answer.
    const qint32 value = m.captured(6).toInt();
    const std::optional<std::size_t> taken = openSetting([&](const RecordedSetting &s) {
        return (!named || (s.what == *named && s.value == value)) &&
               (!s.request || level::CanAnswer(*s.request, frame->frame));
    });
    if (!taken)
        return false;
    settle(*taken, line, outcome, frame);
    return true;
}

// Without a name, silence goes to the oldest setting waiting. There is no frame to check here,
// unlike in echo.
bool Reader::unanswered(const Line &line, const QRegularExpressionMatch &m)
{
    const std::optional<level::Setting> named = m.hasCaptured(1) ? SettingNamed(m.captured(1)) : std::nullopt;
    const qint32 value = m.captured(2).toInt();
    const std::optional<std::size_t> taken =
        openSetting([&](const RecordedSetting &s) { return !named || (s.what == *named && s.value == value); });
    if (!taken)
        return false;
    settle(*taken, line, level::EchoVerdict::Unanswered, nullptr);
    return true;
}

bool Reader::unpairedReply(const Line &, const QRegularExpressionMatch &m)
{
    const DecodedReply *frame = frame_;
    if (!frame || m.captured(2) != FrameText(frame->id))
        return false;
    ++gauge(frame->id).unpaired;
    return true;
}

// The connection stays open across a hang-up, and its waiting settings stay open too; only the
// levels get a break.
bool Reader::hungUp(const Line &, const QRegularExpressionMatch &)
{
    if (!connection_)
        return false;
    ++connection_->hangUps;
    ++breaks_;
    return true;
}

// Carries nothing that the record keeps, but is out of place without a connection.
bool Reader::returned(const Line &, const QRegularExpressionMatch &) { return connection_ != nullptr; }

// Only counted: the log tail read so far is kept, since the journal still holds those lines.
bool Reader::logCleared(const Line &, const QRegularExpressionMatch &)
{
    ++r_.logClears;
    return true;
}

bool Reader::historyCleared(const Line &, const QRegularExpressionMatch &)
{
    ++r_.historyClears;
    return true;
}

bool Reader::linesLost(const Line &, const QRegularExpressionMatch &m)
{
    r_.linesLost += m.captured(1).toLongLong();
    // Levels may be among the lost lines, so the next one is marked as coming after a break.
    ++breaks_;
    return true;
}

bool Reader::clockStep(const Line &, const QRegularExpressionMatch &)
{
    ++r_.clockSteps;
    ++breaks_;
    return true;
}

bool Reader::baudSwitched(const Line &, const QRegularExpressionMatch &m)
{
    if (!connection_)
        return false;
    // Later replies take the new rate from baud_; the connection keeps the rate it was opened with
    // and lists the switches apart.
    baud_ = m.captured(1).toInt();
    connection_->switchedTo.push_back(baud_);
    return true;
}

// nullopt where the group took no part in the match, as when the reply time reads 未知.
std::optional<qint64> Ms(const QRegularExpressionMatch &m, int group)
{
    return m.hasCaptured(group) ? std::optional(m.captured(group).toLongLong()) : std::nullopt;
}

// A level as the bus lines write it ("12.34"), or nothing for "无效".
bool LevelOf(const QString &text, std::optional<double> *level)
{
    // An invalid level is still a proper line, so this returns true and leaves the level empty.
    if (text == QStringLiteral("无效"))
        return true;
    bool ok = false;
    *level = text.toDouble(&ok);
    return ok;
}

// nullopt means that the plan leaves this setting of the gauge as it is, which differs from a
// value of 0.
std::optional<qint32> Unchanged(const QString &text)
{
    return text == QStringLiteral("不变") ? std::nullopt : std::optional(text.toInt());
}

bool Reader::scanStarted(const Line &line, const QRegularExpressionMatch &m)
{
    RecordedScan s;
    // Start and end are equal at first, so a scan without later lines still has an end time.
    s.startedMs = s.endedMs = line.ms;
    s.ids = m.captured(1);
    // "9600,19200" gives two rates, in the order written.
    for (const QString &b : m.captured(2).split(QLatin1Char(',')))
        s.bauds.push_back(b.toInt());
    r_.scans.push_back(std::move(s));
    // Replaces a scan that never got its end line; that one stays in the record as it was.
    scan_ = r_.scans.size() - 1;
    return true;
}

bool Reader::scanFound(const Line &line, const QRegularExpressionMatch &m)
{
    RecordedScan::Found f{m.captured(1).toLatin1().toStdString(), m.captured(2).toInt(), {}, Ms(m, 4)};
    if (!scan_ || !LevelOf(m.captured(3), &f.level))
        return false;
    r_.scans[*scan_].found.push_back(std::move(f));
    // Moves the end along with each gauge found, for a scan whose end line never comes.
    r_.scans[*scan_].endedMs = line.ms;
    return true;
}

bool Reader::scanHeard(const Line &, const QRegularExpressionMatch &m)
{
    if (!scan_)
        return false;
    r_.scans[*scan_].heard.push_back({m.captured(1).toLatin1().toStdString(), m.captured(2).toInt()});
    return true;
}

bool Reader::scanDamaged(const Line &, const QRegularExpressionMatch &m)
{
    if (!scan_)
        return false;
    r_.scans[*scan_].damaged.push_back(
        {m.captured(1).toLatin1().toStdString(), m.captured(2).toInt(), m.captured(3).toLongLong()});
    return true;
}

bool Reader::scanEnded(const Line &line, const QRegularExpressionMatch &m)
{
    const QString how = m.captured(1);
    const bool aborted = how == QStringLiteral("中止");
    // Only an abort says why.
    if (!scan_ || aborted != m.hasCaptured(4))
        return false;
    // Takes the index and clears scan_ in one step; scan lines after this are unplaced until a new
    // start line.
    RecordedScan &s = r_.scans[*std::exchange(scan_, std::nullopt)];
    s.end = aborted                         ? RecordedScan::End::Aborted
            : how == QStringLiteral("结束") ? RecordedScan::End::Done
                                            : RecordedScan::End::Stopped;
    s.endedMs = line.ms;
    // The count that the line states, kept apart from the size of found.
    s.foundCount = m.captured(2).toLongLong();
    s.seconds = m.captured(3).toDouble();
    s.why = m.captured(4);
    return true;
}

bool Reader::watchStarted(const Line &line, const QRegularExpressionMatch &m)
{
    RecordedWatch w;
    w.startedMs = w.endedMs = line.ms;
    // The pattern allows an empty ID list, which must give no IDs rather than one empty ID.
    w.ids = m.captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    w.periodMs = m.captured(2).toInt();
    r_.watches.push_back(std::move(w));
    watch_ = r_.watches.size() - 1;
    return true;
}

bool Reader::watchStopped(const Line &line, const QRegularExpressionMatch &m)
{
    if (!watch_)
        return false;
    // Clears watch_ as well, so a second stop line is unplaced.
    RecordedWatch &w = r_.watches[*std::exchange(watch_, std::nullopt)];
    w.endedMs = line.ms;
    w.rounds = m.captured(1).toLongLong();
    return true;
}

bool Reader::planStarted(const Line &line, const QRegularExpressionMatch &m)
{
    RecordedPlan p;
    p.startedMs = p.endedMs = line.ms;
    p.rowCount = m.captured(1).toLongLong();
    p.automatic = m.captured(2) == QStringLiteral("自动");
    r_.plans.push_back(std::move(p));
    plan_ = r_.plans.size() - 1;
    return true;
}

bool Reader::rowStarted(const Line &line, const QRegularExpressionMatch &m)
{
    if (!plan_)
        return false;
    RecordedPlanRow row;
    row.row = m.captured(1).toLongLong();
    row.id = m.captured(2).toInt();
    row.damping = Unchanged(m.captured(3));
    row.upload = Unchanged(m.captured(4));
    row.startedMs = line.ms;
    // A row begun again gets a second entry, so both attempts stay in the record.
    r_.plans[*plan_].rows.push_back(std::move(row));
    return true;
}

bool Reader::rowDone(const Line &line, const QRegularExpressionMatch &m)
{
    if (!plan_)
        return false;
    std::vector<RecordedPlanRow> &rows = r_.plans[*plan_].rows;
    const qint64 number = m.captured(1).toLongLong();
    // The row begun last, with that number and that ID.
    const auto row = std::find_if(rows.rbegin(), rows.rend(), [&](const RecordedPlanRow &r) {
        return r.row == number && r.id == m.captured(2).toInt() && !r.done;
    });
    if (row == rows.rend())
        return false;
    // The level group takes part only in the 合格 branch of the pattern, so its presence tells a
    // pass from a failure.
    const bool passed = m.hasCaptured(3);
    if (passed && !LevelOf(m.captured(3), &row->level))
        return false;
    row->done = true;
    row->passed = passed;
    row->replyMs = Ms(m, 4);
    row->reason = m.captured(5);
    row->doneMs = line.ms;
    return true;
}

bool Reader::planEnded(const Line &line, const QRegularExpressionMatch &m)
{
    if (!plan_)
        return false;
    RecordedPlan &p = r_.plans[*std::exchange(plan_, std::nullopt)];
    p.ended = true;
    p.endedMs = line.ms;
    // These counts come from the line itself and are not summed from the rows read.
    p.passed = m.captured(1).toLongLong();
    p.failed = m.captured(2).toLongLong();
    p.left = m.captured(3).toLongLong();
    p.why = m.captured(4);
    return true;
}

void Reader::finish()
{
    // Gauges are the IDs that answered or that a setting was for; where
    // none did, those that reads were sent to.
    std::set<std::string> settingsFor;
    for (const RecordedSetting &s : r_.settings)
        if (!s.gauge.empty()) {
            settingsFor.insert(s.gauge);
            // Creates the entry for a gauge that never replied, so that the loop below finds it.
            gauge(s.gauge);
        }
    std::vector<RecordedGauge> kept, asked;
    // Moves the gauges out of the map, so gauges_ is used up afterwards. They come in the order of
    // their IDs.
    for (auto &[id, g] : gauges_) {
        if (g.replies > 0 || settingsFor.count(id))
            kept.push_back(std::move(g));
        else if (g.readsSent > 0)
            asked.push_back(std::move(g));
    }
    if (kept.empty())
        kept = std::move(asked);
    // With one gauge, a setting for no gauge in particular was for it.
    for (RecordedSetting &s : r_.settings)
        if (s.gauge.empty() && kept.size() == 1)
            s.gauge = kept[0].id;
    // Has to follow the loop above, or settings just given to the only gauge would be absent from
    // its list. The list holds indexes into r_.settings.
    for (RecordedGauge &g : kept)
        for (std::size_t i = 0; i < r_.settings.size(); ++i)
            if (r_.settings[i].gauge == g.id)
                g.settings.push_back(i);
    r_.gauges = std::move(kept);
}

} // namespace

// UTC here applies no offset, so the time shown is the clock reading that stood in the journal.
QDateTime JournalDateTime(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

QString JournalRefusal::text() const
{
    return line > 0 ? QStringLiteral("%1 第 %2 行：%3").arg(file).arg(line).arg(why)
                    : QStringLiteral("%1：%2").arg(file, why);
}

// A new Reader for each call, so nothing carries over from an earlier reading.
JournalReading ReadJournal(const QStringList &files, std::size_t tailLines) { return Reader(tailLines).read(files); }
