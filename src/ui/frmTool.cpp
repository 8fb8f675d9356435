#include "frmTool.h"
#include "application.h"
#include "chartplot.h"
#include "frmBus.h"
#include "frmHelp.h"
#include "gauge.h"
#include "historychart.h"
#include "historyplot.h"
#include "journalreader.h"
#include "levelcsv.h"
#include "logedit.h"
#include "logformat.h"
#include "prompts.h"
#include "readouthold.h"
#include "savefile.h"
#include "spinedit.h"
#include "uUtils.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

TForm2 *Form2 = nullptr;

// The pictures live in this static library's resources.
static void InitResources() { Q_INIT_RESOURCE(ui); }

namespace {

const QColor TxColour(0, 0, 255);
const QColor RxColour(0, 128, 0);
const QColor LinkColour(128, 128, 128);

// A field that the operator types text into.
bool EditsText(const QWidget *w)
{
    if (const auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->isEditable();
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w);
}

// "txCount: %d" after one more line; 2147483647 is followed by 1.
void Count(qint32 &counter)
{
    if (counter == std::numeric_limits<qint32>::max())
        counter = 0;
    ++counter;
}

} // namespace

TForm2::TForm2(QWidget *parent) : QMainWindow(parent)
{
    InitResources();
    Form2 = this;
    const QString sep = QLocale().decimalPoint();
    decimalSeparator_ = (sep.size() == 1 && sep[0].unicode() < 0x80) ? char(sep[0].unicode()) : '.';
    Session1->setObjectName(QStringLiteral("Session1"));
    Journal1->setObjectName(QStringLiteral("Journal1"));
    Comm1->setObjectName(QStringLiteral("Comm1"));
    buildWindow();
    fitLabels();
    holdLayout();
    readoutHold_ = new ReadoutHold({lblID, lblValue, lblCmd}, this);
    // The panels have no tips of their own, so this one shows over all of them.
    StatusBar1->setToolTip(QStringLiteral("调试日志保存在 %1").arg(QDir::toNativeSeparators(JournalFolder())));
    connectHandlers();
    // The second page comes with its form and its own class; 协议1 stays first.
    Bus1 = new TBusPage(*Session1, {seID, cbbBaud}, PageControl1);
    Bus1->setObjectName(QStringLiteral("Bus1"));
    PageControl1->addTab(Bus1, QStringLiteral("总线"));
    connect(Bus1->btnBusReport, &QPushButton::clicked, this, [this] { Guarded([this] { btnReportClick(); }, true); });
    connect(Bus1, &TBusPage::portFailed, this, [this](const QString &why) {
        SetPortOpen(false);
        UpdateControls();
        PortOpenFailed(why);
    });
    tmr1->start();
}

TForm2::~TForm2()
{
    qApp->removeEventFilter(this);
    BoxPacer::setHeldNotice(nullptr);
    if (PortOpen)
        Session1->close(); // the window closed without 关闭串口 or 退出
    Journal1->end();       // while the window can still say that it stalled
    if (Form2 == this)
        Form2 = nullptr;
}

void TForm2::EndSession(const QString &cause)
{
    tmrRead->stop();
    Bus1->setPortOpen(false); // what runs on 总线 ends in the journal too
    if (PortOpen)
        Session1->close(cause);
    PortOpen = false;
    Journal1->end(); // gives a stalled file up within a second
}

void TForm2::connectHandlers()
{
    // A failure of the operator's own action gets its box at once; one of a
    // timer or a reply is paced (BoxPacer).
    auto on = [this](auto *sender, auto signal, void (TForm2::*handler)(), bool byOperator = true) {
        connect(sender, signal, this,
                [this, handler, byOperator] { Guarded([&] { (this->*handler)(); }, byOperator); });
    };
    on(btnOpen, &QPushButton::clicked, &TForm2::btnOpenClick);
    on(btnClose, &QPushButton::clicked, &TForm2::btnCloseClick);
    on(btn4, &QToolButton::clicked, &TForm2::btn4Click);
    on(btn3, &QToolButton::clicked, &TForm2::btn3Click);
    on(btnSet, &QPushButton::clicked, &TForm2::btnSetClick);
    on(btnRead, &QPushButton::clicked, &TForm2::btnReadClick);
    on(chkTmrRead, &QCheckBox::clicked, &TForm2::chkTmrReadClick);
    on(btnClear, &QPushButton::clicked, &TForm2::btnClearClick);
    on(btnSave, &QPushButton::clicked, &TForm2::btnSaveClick);
    on(btnClearChart, &QPushButton::clicked, &TForm2::btnClearChartClick);
    on(btnExportChart, &QPushButton::clicked, &TForm2::btnExportChartClick);
    on(btnReport, &QPushButton::clicked, &TForm2::btnReportClick);
    on(trckbr1, &QSlider::valueChanged, &TForm2::trckbr1Change);
    on(tmr1, &QTimer::timeout, &TForm2::tmr1Timer, false);
    on(tmrRead, &QTimer::timeout, &TForm2::tmrReadTimer, false);
    connect(Session1, &GaugeSession::sent, this, [this] { LogTx(chkHexRx->isChecked()); });
    connect(Comm1, &TComm::OnReceiveData, this, [this](QObject *sender, const char *buffer, quint16 length) {
        Guarded([&] { Comm1DataReceived(sender, buffer, length); });
    });
    // The port stays open as the operator set it: only a click closes it.
    Comm1->Reconnect = true;
    connect(Session1, &GaugeSession::linkLost, this, [this] { Guarded([this] { Comm1HungUp(); }); });
    connect(Session1, &GaugeSession::linkBack, this, [this] { Guarded([this] { Comm1Reopened(); }); });
    connect(Session1, &GaugeSession::settingSettled, this,
            [this](const SettingRecord &r) { Guarded([&] { ShowSettled(r); }, false); });
    connect(Session1, &GaugeSession::journalOpened, this, [this](const QString &path) {
        StatusBar1->setToolTip(QStringLiteral("调试日志：%1").arg(QDir::toNativeSeparators(path)));
    });
    connect(Session1, &GaugeSession::journalFailed, this, [this](const QString &reason) { JournalFailed(reason); });
    // The window sees every key before the focused control does.
    qApp->installEventFilter(this);
    // Text typed into cbb1 that names no item goes back to the selected one
    // when the field is left, so a set click always has a setting to send.
    cbb1->installEventFilter(this);
    cbb1->lineEdit()->installEventFilter(this);
    // Boxes held back by the pacing are counted in panel 4, the design's
    // spare one; its tooltip names the last of them.
    BoxPacer::setHeldNotice([this](int held, const QString &last) {
        QLabel *p = StatusPanels[4];
        p->setText(held > 0 ? QStringLiteral("%1 次").arg(held > 999 ? QStringLiteral("999+") : QString::number(held))
                            : QString());
        p->setToolTip(held > 0 ? QStringLiteral("上次提示后又发生 %1 次，未逐一弹框；最后一次：%2").arg(held).arg(last)
                               : QString());
    });
}

bool TForm2::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isActiveWindow()) {
        auto *w = qobject_cast<QWidget *>(watched);
        QWidget *focus = QApplication::focusWidget();
        // A key goes to the focused control first, then to its parents: act once.
        if (w && w->window() == this && (w == focus || (!focus && w == this))) {
            auto *key = static_cast<QKeyEvent *>(event);
            int k = key->key();
            Guarded([&] { FormKeyDown(k, key->modifiers()); }, true);
        }
    } else if (watched == pnl2 && event->type() == QEvent::Resize) {
        placeClearButton();
    } else if ((watched == cbb1 || watched == cbb1->lineEdit()) && event->type() == QEvent::FocusOut) {
        if (cbb1->findText(cbb1->currentText(), Qt::MatchExactly) < 0 && cbb1->currentIndex() >= 0)
            cbb1->setEditText(cbb1->itemText(cbb1->currentIndex()));
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm2::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    fitToScreen();
    Guarded([this] { FormShow(); });
}

void TForm2::FormShow()
{
    RefreshPortList();
    RxCount = 0;
    TxCount = 0;
    ResetChart();
    PortOpen = false;
    UpdateControls();
}

// What the locale's time format writes between the hours and the minutes.
static QString TimeSeparator(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    qsizetype i = 0;
    while (i < format.size() && format[i].toLower() != u'h')
        ++i;
    while (i < format.size() && format[i].toLower() == u'h')
        ++i;
    QString sep;
    bool quoted = false;
    for (; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'') {
            if (i + 1 < format.size() && format[i + 1] == u'\'')
                sep += format[++i]; // '' is a quote
            else
                quoted = !quoted;
        } else if (!quoted && c == u'm') {
            return sep.isEmpty() ? QStringLiteral(":") : sep;
        } else {
            sep += c;
        }
    }
    return QStringLiteral(":");
}

void TForm2::tmr1Timer()
{
    QString sep = TimeSeparator(QLocale());
    sep = QLatin1Char('\'') + sep.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    StatusPanels[3]->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh%1mm%1ss").arg(sep)));
}

void TForm2::btn3Click()
{
    if (helpForm)
        helpForm->showHelp();
}

// ---- Connection ----------------------------------------------------------

void TForm2::RefreshPortList()
{
    QStringList names;
    CollectSerialPortNames(names);
    FillPortCombo(cbbCom, names, 0);
}

void TForm2::SetPortOpen(bool Open)
{
    Session1->close();
    PortOpen = false;
    linkLost_ = false;
    // What panel 0 said (the link, a setting's outcome, the journal) was
    // said of the port as it was open.
    ShowStatus(QStringLiteral("状态"));
    if (!Open)
        return;
    QString name = cbbCom->currentText();
    while (!name.isEmpty() && (name.front().isSpace() || name.front().category() == QChar::Other_Control))
        name.remove(0, 1);
    while (!name.isEmpty() && (name.back().isSpace() || name.back().category() == QChar::Other_Control))
        name.chop(1);
    Comm1->CommName = name;
    bool ok = false;
    const int baud = cbbBaud->currentText().toInt(&ok);
    Comm1->BaudRate = ok ? baud : 9600;
    if (Comm1->CommName.isEmpty())
        return;
    Session1->setJournalFolder(JournalFolder());
    QString why;
    PortOpen = Session1->open(&why);
    if (!PortOpen) {
        PortOpenFailed(why);
        return;
    }
    // The baud box may stand empty: the line in use is said here.
    ShowStatus(QStringLiteral("已打开 %1 %2 8-N-1").arg(Comm1->CommName).arg(Comm1->BaudRate));
}

void TForm2::PortOpenFailed(const QString &why)
{
    // The box keeps to its words; the reason goes beside them in panel 0 and on stderr.
    qCWarning(lcUi).noquote() << "串口打开失败:" << why;
    ShowStatus(QStringLiteral("串口打开失败：") + why);
    Prompts::current().message(this, QStringLiteral("串口打开失败"));
}

void TForm2::Comm1HungUp() { LinkChanged(true, QStringLiteral("串口已断开")); }

void TForm2::Comm1Reopened() { LinkChanged(false, QStringLiteral("已重新连接")); }

void TForm2::LinkChanged(bool lost, const QString &text)
{
    if (!PortOpen)
        return;
    linkLost_ = lost;
    UpdateControls();
    ShowStatus(text);
    AppendLogLine(QLatin1Char(' ') + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) +
                      QLatin1Char(' ') + text,
                  LinkColour);
}

void TForm2::UpdateControls()
{
    btnOpen->setText(PortOpen ? CloseCaption : OpenCaption);
    // A setting is not sent between the reads of periodic reading, whatever
    // the port did meanwhile (closed and opened, unplugged and back).
    btnSet->setEnabled(PortOpen && !tmrRead->isActive());
    btnRead->setEnabled(PortOpen);
    // Open but hung up: the controls stay as for Open, the lamp tells the truth.
    imgOn->setVisible(PortOpen && !linkLost_);
    if (Bus1)
        Bus1->setPortOpen(PortOpen);
}

void TForm2::btnOpenClick()
{
    SetPortOpen(btnOpen->text() == OpenCaption);
    UpdateControls();
}

void TForm2::btnCloseClick()
{
    SetPortOpen(false);
    close();
}

void TForm2::btn4Click() { RefreshPortList(); }

// Said once per session, in the panel and its tip, never in a box: the
// console goes on without its journal.
void TForm2::JournalFailed(const QString &reason)
{
    qCWarning(lcUi) << reason;
    ShowStatus(QStringLiteral("调试日志无法写入"));
    StatusBar1->setToolTip(reason + QStringLiteral("。控制台照常工作，下次打开串口时再试。"));
}

// ---- Traffic log ---------------------------------------------------------

int TForm2::LogLineCount() const { return edtInfo->LineCount(); }

void TForm2::AppendLogLine(const QString &text, const QColor &colour)
{
    QTextCharFormat format;
    format.setForeground(colour);
    format.setFontPointSize(12);
    edtInfo->AppendLine(text, format);
}

void TForm2::LogTx(bool hex)
{
    if (LogLineCount() > MaxLogLines) {
        edtInfo->clear();
        Journal1->logCleared(QStringLiteral("超过2000行"), TxCount, RxCount);
    }
    QString line = QStringLiteral(" TX: ");
    if (hex) {
        for (int i = 0; i < level::CmdLength; ++i)
            line += QString::fromStdString(level::ByteToHex(level::CmdBuffer[i])) + QLatin1Char(' ');
    } else {
        line += LogText(level::CmdBuffer, qMax(0, level::CmdLength - 2));
    }
    AppendLogLine(line, TxColour);
    Count(TxCount);
    StatusPanels[1]->setText(QStringLiteral("txCount: %1").arg(TxCount));
    readoutHold_->hold();
    lblID->setText(QString());
    lblValue->setText(QString());
    lblCmd->setText(QString());
}

void TForm2::LogRx(bool hex)
{
    if (LogLineCount() > MaxLogLines) {
        edtInfo->clear();
        Journal1->logCleared(QStringLiteral("超过2000行"), TxCount, RxCount);
    }
    QString bytes;
    if (hex) {
        bytes.reserve(level::RxLength * 3);
        for (int i = 0; i < level::RxLength; ++i)
            bytes += QString::fromStdString(level::ByteToHex(RxChunk[size_t(i)])) + QLatin1Char(' ');
    } else {
        bytes = LogText(RxChunk.data(), qMax(0, level::RxLength - 2));
    }
    AppendLogLine(QStringLiteral("  ") + bytes, RxColour);
    Count(RxCount);
    StatusPanels[2]->setText(QStringLiteral("rxCount: %1").arg(RxCount));
}

void TForm2::btnClearClick()
{
    Journal1->logCleared(QString::fromUtf8(clearWhy_ ? clearWhy_ : "按钮"), TxCount, RxCount);
    edtInfo->clear();
    RxCount = 0;
    TxCount = 0;
    StatusPanels[1]->setText(QStringLiteral("txCount: %1").arg(TxCount));
    StatusPanels[2]->setText(QStringLiteral("rxCount: %1").arg(RxCount));
}

void TForm2::FormKeyDown(int &Key, Qt::KeyboardModifiers)
{
    // In a field Delete edits the field alone: correcting a digit must not
    // cost the operator the log.
    if (Key != Qt::Key_Delete || EditsText(QApplication::focusWidget()))
        return;
    edtInfo->clear();
    clearWhy_ = "Delete键";
    btnClearClick();
    clearWhy_ = nullptr;
    // Not consumed: the focused control still gets its Delete.
}

// A file the operator chose that was not written: the stop box says which and why.
static void ThrowIfUnsaved(const QString &name, const QString &why)
{
    if (!why.isEmpty())
        throw std::runtime_error(QStringLiteral("无法保存文件 \"%1\"：%2").arg(name, why).toStdString());
}

// A default file name that carries the date and time.
static QString StampedName(const QString &stem)
{
    return stem + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"));
}

void TForm2::btnSaveClick()
{
    const std::optional<QString> name = Prompts::current().saveFileName(this);
    if (!name)
        return;
    const QString why = SaveFileContent(*name, LogToRtf(edtInfo));
    ThrowIfUnsaved(*name, why);
    Prompts::current().message(this, QStringLiteral("保存完毕"));
}

// ---- Requests ------------------------------------------------------------

bool TForm2::CheckDeviceId()
{
    int id = 0;
    if (!SpinTextToInt(seID->text(), &id))
        id = 1;
    if (id >= 1 && id <= 99)
        return true;
    // Ticks go on while the message is open and after it; they send nothing,
    // and are paced so that the operator can still stop them or fix the ID.
    BoxPacer::ask(BoxKind::DeviceId, !byTick_, QStringLiteral("设备Id只能为1-99之间的整数"),
                  [this](const QString &text) { Prompts::current().message(this, text); });
    return false;
}

void TForm2::SendRequest(const QString &keyword)
{
    CommandKeyword = keyword;
    // Logged when the session has sent it, as every request of the 总线 page is.
    Session1->send(CommandKeyword.toStdString(), seID->Value(), seDamping->Value(), seUploadInterval->Value());
}

int TForm2::SelectedSetting() const
{
    // An item is selected when the combo's text is that item's text.
    return cbb1->findText(cbb1->currentText(), Qt::MatchExactly);
}

void TForm2::SendSetting()
{
    if (!CheckDeviceId())
        return;
    static const char *const keywords[] = {"setID", "setDamping", "setUploadTimer"};
    const int item = SelectedSetting();
    // Without a selected setting nothing is sent: not the previous request
    // again, and not ten zero bytes.
    if (item < 0 || item > 2)
        return;
    SendRequest(QString::fromLatin1(keywords[item]));
}

void TForm2::SendRead()
{
    if (!CheckDeviceId())
        return;
    SendRequest(rg1Group->checkedId() == 0 ? QStringLiteral("read") : QStringLiteral("readAD"));
}

void TForm2::btnSetClick() { SendSetting(); }

void TForm2::btnReadClick()
{
    if (btnRead->text() == ReadCaption) {
        if (chkTmrRead->isChecked()) {
            tmrRead->stop();
            tmrRead->setInterval(seReadInterval->Value());
            tmrRead->start();
            lblInfo->show();
            btnSet->setEnabled(false);
            btnRead->setText(StopCaption);
        } else {
            SendRead();
        }
        return;
    }
    btnRead->setText(ReadCaption);
    tmrRead->stop();
    btnSet->setEnabled(true);
    lblInfo->hide();
}

void TForm2::tmrReadTimer()
{
    // The port is gone: nothing to send, and no box about the ID meanwhile.
    if (linkLost_)
        return;
    const QScopedValueRollback tick(byTick_, true);
    SendRead();
}

void TForm2::chkTmrReadClick()
{
    if (!tmrRead->isActive() || chkTmrRead->isChecked())
        return;
    tmrRead->stop();
    btnRead->setEnabled(true);
    btnSet->setEnabled(true);
    lblInfo->hide();
}

// ---- Replies -------------------------------------------------------------

void TForm2::Comm1DataReceived(QObject *, const char *Buffer, quint16 BufferLength)
{
    if (BufferLength > MaxChunkLength) {
        qCDebug(lcUi) << "dropped a chunk of" << BufferLength << "bytes, more than" << MaxChunkLength;
        return;
    }
    level::RxLength = BufferLength;
    RxChunk.fill(0);
    std::memcpy(RxChunk.data(), Buffer, BufferLength);
    const ReceivedChunk chunk = Session1->receive(Buffer, BufferLength);
    arrivalMs_ = chunk.atMs;
    for (const DecodedReply &reply : chunk.replies) {
        LogRx(chkHexRx->isChecked());
        NoteAnswer(reply);
        ShowReply(reply);
    }
    chtLineChart->flushPoints();
}

// A reply's bytes in a readout, decoded as the log decodes them.
static QString ReadoutText(const std::string &bytes)
{
    return LogText(reinterpret_cast<const std::uint8_t *>(bytes.data()), int(bytes.size()));
}

void TForm2::ShowReply(const DecodedReply &reply)
{
    lblID->setText(ReadoutText(reply.id));
    if (reply.code == level::ReplyCode::SID || reply.code == level::ReplyCode::SZN) {
        lblCmd->setText(ReadoutText(reply.value));
        return;
    }
    if (!reply.levelError.empty())
        throw level::ConversionError(reply.levelError); // the top-level report shows it
    if (!reply.level)
        return;
    lblValue->setText(QString::fromStdString(level::FormatLevel(*reply.level, decimalSeparator_)));
    g1->setProgress(level::GaugeProgress(*reply.level));
    // While the 总线 page reads many gauges, the one curve keeps to the gauge seID names.
    if (Bus1->owns(reply) && reply.id != IdField(seID->Value()))
        return;
    AddHistoryPoint(*reply.level);
}

void TForm2::ShowStatus(const QString &text)
{
    QLabel *panel = StatusPanels[0];
    // The panel is as wide as the design's until a text needs more, and
    // never wider than the room the other panels leave: a long reason would
    // otherwise widen the window. What does not fit ends in an ellipsis.
    const int chrome = 2 * panel->frameWidth() + 6;
    int others = 0;
    for (size_t i = 1; i < StatusPanels.size(); ++i)
        others += StatusPanels[i]->width() + 8;
    const int room = std::max(50, StatusBar1->width() - others) - chrome;
    const QString shown = panel->fontMetrics().elidedText(text, Qt::ElideRight, room);
    panel->setText(shown);
    panel->setFixedWidth(std::max(50, panel->fontMetrics().horizontalAdvance(shown) + chrome));
}

void TForm2::NoteAnswer(const DecodedReply &reply)
{
    if (reply.answer.kind != level::RequestPairing::Match::Paired)
        return;
    StatusPanels[0]->setToolTip(
        QStringLiteral("上次应答用时 %1 ms\n（从请求写出到应答送达：含请求与应答在线路上的时间、"
                       "仪表的处理时间和断帧的 50 ms 间隔）")
            .arg(std::llround(reply.answer.ms)));
}

void TForm2::ShowSettled(const SettingRecord &record)
{
    switch (record.outcome) {
    case level::EchoVerdict::Confirmed:
        ShowStatus(QStringLiteral("%1 %2 已确认")
                       .arg(GaugeSession::SettingTitle(record.setting.what))
                       .arg(record.setting.value));
        break;
    case level::EchoVerdict::Differs:
        ShowStatus(QStringLiteral("设置未确认: 应答 ") + ReadoutText(record.echoValue));
        break;
    case level::EchoVerdict::Unanswered:
        ShowStatus(QStringLiteral("设置无应答"));
        break;
    case level::EchoVerdict::None:
        break;
    }
}

void TForm2::AddHistoryPoint(double lv)
{
    ++PointCount;
    if (PointCount > MaxHistoryPoints) {
        clearWhy_ = "曲线满86400点";
        btnClearClick();
        // Then the curve starts anew, as the help text says: the history is
        // emptied and this level becomes its first point.
        btnClearChartClick();
        clearWhy_ = nullptr;
        PointCount = 1;
    }
    LevelHistory[size_t(PointCount)] = lv;
    LevelTimes[size_t(PointCount)] = arrivalMs_ ? arrivalMs_ : QDateTime::currentMSecsSinceEpoch();
    PlotPoint();
}

void TForm2::PlotPoint() { chtLineChart->addPoint(double(PointCount), LevelHistory[size_t(PointCount)]); }

void TForm2::ResetChart()
{
    chtLineChart->setSeriesActive(false);
    chtLineChart->clearSeries();
    chtLineChart->setAxisRange(HistoryChart::LeftAxis, 0, 100);
    chtLineChart->setAxisIncrement(HistoryChart::LeftAxis, 10);
    chtLineChart->setAxisAutomatic(HistoryChart::LeftAxis, false);
    chtLineChart->setAxisRange(HistoryChart::RightAxis, 0, 100);
    chtLineChart->setAxisIncrement(HistoryChart::RightAxis, chtLineChart->axisIncrement(HistoryChart::LeftAxis));
    chtLineChart->setAxisAutomatic(HistoryChart::RightAxis, chtLineChart->axisAutomatic(HistoryChart::LeftAxis));
    chtLineChart->setAxisRange(HistoryChart::BottomAxis, 0, 120);
    chtLineChart->setAxisIncrement(HistoryChart::BottomAxis, 1);
    chtLineChart->setAxisAutomatic(HistoryChart::BottomAxis, false);
    chtLineChart->setAllowZoom(true);
    chtLineChart->setSeriesActive(true);
    PointCount = 0;
}

void TForm2::ApplyZoomStep()
{
    const qint32 w = trckbr1->value() * PointsPerZoomStep;
    if (w > 0)
        chtLineChart->setAxisRange(HistoryChart::BottomAxis, 0, w);
}

void TForm2::trckbr1Change() { ApplyZoomStep(); }

void TForm2::btnClearChartClick()
{
    Journal1->historyCleared(QString::fromUtf8(clearWhy_ ? clearWhy_ : "按钮"), qMin(PointCount, MaxHistoryPoints));
    ResetChart();
    ApplyZoomStep();
}

void TForm2::btnExportChartClick()
{
    const QString base = StampedName(QStringLiteral("液位曲线_"));
    const std::optional<ExportTarget> target = Prompts::current().exportFileName(this, base);
    if (!target)
        return;
    const QString &name = target->path;
    const QString suffix = QFileInfo(name).suffix().toLower();
    QString why;
    if (suffix == QLatin1String("png") || suffix == QLatin1String("pdf")) {
        // The whole history on its time axis, at the chart's size on the
        // screen; or, where chosen, the chart as it stands in the window.
        chtLineChart->flushPoints();
        ChartPlot *shown = chtLineChart->plot();
        QCustomPlot whole;
        QCustomPlot *plot = shown;
        if (!target->viewOnly) {
            const LevelSeries &h = Session1->history();
            std::vector<HistoryPoint> points;
            points.reserve(size_t(h.count));
            for (qint32 i = 1; i <= h.count; ++i)
                points.push_back({h.times[size_t(i)], h.levels[size_t(i)]});
            ShowWholeHistory(&whole, points, Qt::LocalTime, ReportFontFamily());
            plot = &whole;
        }
        // Drawn into a scratch file first, so that the chosen name gets the
        // log's careful save: the chart's own export would open a FIFO and
        // wait, or write over a device.
        const QTemporaryDir scratch;
        const QString drawn = scratch.filePath(QStringLiteral("chart.") + suffix);
        const int w = shown->width(), ht = shown->height();
        QFile picture(drawn);
        if (!scratch.isValid() ||
            !(suffix == QLatin1String("png") ? plot->savePng(drawn, w, ht) : plot->savePdf(drawn, w, ht)) ||
            !picture.open(QIODevice::ReadOnly))
            why = QStringLiteral("无法生成图片");
        else
            why = SaveFileContent(name, picture.readAll());
    } else {
        why = SaveFileContent(name, Session1->history().csv());
    }
    ThrowIfUnsaved(name, why);
    Prompts::current().message(this, QStringLiteral("导出完毕"));
}

ReportInput TForm2::ReportNow(const ReportDetails &details) const
{
    ReportInput in;
    in.details = details;
    in.tool = QCoreApplication::applicationName();
    if (!QCoreApplication::applicationVersion().isEmpty())
        in.tool += QLatin1Char(' ') + QCoreApplication::applicationVersion();
    in.made = QDateTime::currentDateTime();
    in.decimalMark = decimalSeparator_;
    // What the journal holds, all of it written first: the report says
    // what the journal says.
    Journal1->flush();
    const QStringList files = Journal1->files();
    if (!Journal1->failure().isEmpty())
        in.notes << Journal1->failure() + QStringLiteral("；报告只含写入了的部分。");
    else if (files.isEmpty())
        in.notes << QStringLiteral("本次运行尚未打开串口，没有调试日志。");
    JournalReading reading = ReadJournal(files, ReportLogLines);
    if (reading.refused)
        throw std::runtime_error(QStringLiteral("无法读回调试日志：%1").arg(reading.refused->text()).toStdString());
    in.journal = std::move(reading.record);
    return in;
}

void TForm2::btnReportClick()
{
    const std::optional<ReportDetails> details = Prompts::current().reportDetails(this, reportDetails_);
    if (!details)
        return;
    reportDetails_ = *details;
    const QString base = StampedName(QStringLiteral("调试报告_"));
    const std::optional<QString> name = Prompts::current().reportFileName(this, base);
    if (!name)
        return;
    const QString why = SaveFileContent(*name, ReportPdf(ReportNow(*details)));
    ThrowIfUnsaved(*name, why);
    Prompts::current().message(this, QStringLiteral("报告已生成"));
}
