/*
 * Looks up the wording of a failure in a constant table by the enum's own value, picks one of two
 * languages and puts the caller's arguments into the numbered places. The language is one
 * process-wide value, which Reason() reads at each call and passes on to ReasonText();
 * ReasonText() itself works from its parameters alone. A check at compile time ties the table's
 * order to the enum, so the lookup needs no search. A text once built keeps its language if the
 * setting changes later.
 */
#include "reasons.h"

#include <atomic>
#include <iterator>

namespace level {

namespace {

// Atomic, so a thread that reads it during a change gets the one language or the other.
std::atomic<Language> Spoken{Language::Chinese};

// The lookup goes by position; `why` is there for InOrder() to compare with the row's index.
struct Wording {
    Why why;
    const char *chinese; // UTF-8
    const char *english;
};

// clang-format off
constexpr Wording Table[] = {
    {Why::PortMissing, "%1 不存在", "%1 does not exist"},
    {Why::PortHeld, "%1 被其他程序占用", "%1 is held by another program"},
    {Why::PortHeldOrDenied, "%1 被其他程序占用，或无权访问", "%1 is held by another program, or access is denied"},
    {Why::PortAlreadyOpen, "%1 已经打开", "%1 is open already"},
    {Why::ComponentAlreadyOpen, "已有串口打开", "a port is open already"},
    {Why::PortCannotOpen, "%1 无法打开：%2", "%1 cannot be opened: %2"},
    {Why::PortCannotSetUp, "%1 无法设置：%2", "%1 cannot be set up: %2"},
    {Why::PortNoAccessJoinGroup,
     "无权打开 %1（属主 %2，组 %3）：请加入组 %3（sudo usermod -aG %3 $USER），然后重新登录",
     "no permission to open %1 (owner %2, group %3): join the group %3 (sudo usermod -aG %3 $USER) and log in again"},
    {Why::PortNoAccessAskOwner,
     "无权打开 %1（属主 %2，组 %3）：该组不能读写它；请改它的权限（例如用 udev 规则），或请 %2 开放访问",
     "no permission to open %1 (owner %2, group %3): the group may not read and write it; change its permissions "
     "(with a udev rule, say) or ask %2 to open it up"},
    {Why::NoDocumentsFolder, "找不到文档文件夹", "there is no documents folder"},
    {Why::FolderNotMade, "无法建立文件夹", "the folder cannot be made"},
    {Why::TooManyNames, "同名文件太多", "too many files of that name"},
    {Why::JournalNotWritten, "调试日志无法写入：%1", "the journal cannot be written: %1"},
    {Why::JournalNotWrittenTo, "调试日志无法写入 %1：%2", "the journal cannot be written to %1: %2"},
    {Why::JournalStalled, "写入停滞，有 %1 条记录未能写入", "the file stalled; %1 lines were not written"},
    {Why::NotARegularFile, "它是%1，不是普通文件，未作改动", "it is %1, not a regular file, and was left alone"},
    {Why::KindFolder, "文件夹", "a folder"},
    {Why::KindDevice, "设备", "a device"},
    {Why::KindFifo, "命名管道（FIFO）", "a named pipe (FIFO)"},
    {Why::KindSocket, "套接字", "a socket"},
    {Why::KindSpecialFile, "特殊文件", "a special file"},
    {Why::KeptWhole, "%1，原有内容未作改动", "%1; the old content was left whole"},
};
// clang-format on

constexpr bool InOrder()
{
    for (std::size_t i = 0; i < std::size(Table); ++i)
        if (Table[i].why != Why(i))
            return false;
    // Catches an enumerator added at the end without a row, which the loop alone would let
    // through.
    return std::size(Table) == std::size_t(Why::Count);
}
static_assert(InOrder(), "one wording for each Why, in its order");

// In one pass, so that an argument that holds "%2" stays as it is.
QString Fill(const QString &text, const QStringList &args)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // In "%12" the place is %1 and the 2 is plain text; a % at the very end stays as it is.
        if (c == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            const qsizetype n = text[i + 1].unicode() - u'1';
            // A place without an argument stays in the text: "%2" is printed when args holds one
            // string.
            if (n < args.size()) {
                out += args[n];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace

void SetReasonLanguage(Language language) { Spoken.store(language); }

Language ReasonLanguage() { return Spoken.load(); }

QString ReasonText(Why why, Language language, const QStringList &args)
{
    const std::size_t i = std::size_t(why);
    // Why::Count, or a number cast from elsewhere, gives an empty text instead of a read past the
    // table.
    if (i >= std::size(Table))
        return {};
    return Fill(QString::fromUtf8(language == Language::Chinese ? Table[i].chinese : Table[i].english), args);
}

QString Reason(Why why, const QStringList &args) { return ReasonText(why, ReasonLanguage(), args); }

} // namespace level
