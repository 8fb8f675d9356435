// The operator console's main window.
#pragma once

#include "gaugesession.h"
#include "logedit.h"
#include "logformat.h"
#include "protocol.h"
#include "report.h"
#include "ui_frmTool.h"

#include <QMainWindow>

#include <array>
#include <optional>
#include <vector>

class QTimer;
class ReadoutHold;
class TBusPage;

// The controls, with their names and places, come from the form frmTool.ui.
class TForm2 : public QMainWindow, public Ui::frmTool {
    Q_OBJECT

public:
    static constexpr int MaxChunkLength = GaugeSession::MaxChunkLength;
    static constexpr int MaxHistoryPoints = LevelSeries::MaxPoints;
    static constexpr int PointsPerZoomStep = 120;
    static constexpr int MaxLogLines = 2000;
    static constexpr int EchoWaitMs = GaugeSession::DefaultAnswerMs;

    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    // Asked from outside to end (a signal, a logoff): the port closed, the
    // journal's closing line with the cause on disk, before it returns.
    void EndSession(const QString &cause);

    // The session owns the port, the journal, the pairing of replies with
    // requests and the history's data; the window shows what it says.
    GaugeSession *const Session1 = new GaugeSession(this);

    // Fields, in the order the design gives them. The history lives in the
    // session (a day of levels and their times, never on a stack).
    std::array<std::uint8_t, 256> RxChunk{};
    qint32 TxCount = 0;
    qint32 RxCount = 0;
    bool PortOpen = false;
    QString CommandKeyword;
    std::vector<double> &LevelHistory = Session1->history().levels;
    std::vector<qint64> &LevelTimes = Session1->history().times; // ms since the epoch, indexed as LevelHistory
    qint32 &PointCount = Session1->history().count;

    // Beside the form's controls: the status bar's panels and the components.
    std::array<QLabel *, 5> StatusPanels;
    TComm *const Comm1 = &Session1->comm();
    QTimer *tmr1, *tmrRead;
    // Beside the design: the session journal, from each open of the port.
    Journal *const Journal1 = &Session1->journal();
    // Beside the design: PageControl1's second page, 总线 (frmBus).
    TBusPage *Bus1 = nullptr;

    // Connection (port list, open and close).
    void RefreshPortList();
    void SetPortOpen(bool Open);
    void PortOpenFailed(const QString &why);
    void UpdateControls();
    void btnOpenClick();
    void btnCloseClick();
    void btn4Click();

    // Traffic log.
    void LogTx(bool hex);
    void LogRx(bool hex);
    void AppendLogLine(const QString &text, const QColor &colour);
    void btnClearClick();
    void FormKeyDown(int &Key, Qt::KeyboardModifiers Shift);
    void btnSaveClick();
    int LogLineCount() const;

    // Requests.
    void SendSetting();
    void SendRead();
    void btnSetClick();
    void btnReadClick();
    void tmrReadTimer();
    void chkTmrReadClick();

    // Replies, level display and history.
    void Comm1DataReceived(QObject *Sender, const char *Buffer, quint16 BufferLength);
    void ShowReply(const DecodedReply &reply);
    void AddHistoryPoint(double lv);
    void PlotPoint();
    void ResetChart();
    void trckbr1Change();
    void btnClearChartClick();
    void btnExportChartClick();

    // The commissioning report (report.h) of 生成报告, made from the
    // session's journal; throws when the journal cannot be read back.
    void btnReportClick();
    ReportInput ReportNow(const ReportDetails &details) const;
    static constexpr int ReportLogLines = 40; // the end of the log in the report
    ReportDetails reportDetails_;             // the last answers, offered again within the run

    // Start-up, clock, help.
    void FormShow();
    void tmr1Timer();
    void btn3Click();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static inline const QString OpenCaption = QStringLiteral("打开串口");
    static inline const QString CloseCaption = QStringLiteral("关闭串口");
    static inline const QString ReadCaption = QStringLiteral("读取");
    static inline const QString StopCaption = QStringLiteral("停止读取");

    // The form, and what it cannot hold: in frmTool_layout.cpp.
    void buildWindow();
    void fitLabels();
    void holdLayout();
    void placeClearButton();
    void fitToScreen();
    QRect clearPlace_; // 清空's place in the design

    void connectHandlers();
    bool CheckDeviceId();
    void SendRequest(const QString &keyword);
    void JournalFailed(const QString &reason);
    int SelectedSetting() const;
    void ApplyZoomStep();

    // Beyond the design, in status panel 0: the line in use, whether a
    // setting's echo confirms it, and (in its tooltip) how long the last
    // answer took.
    void ShowStatus(const QString &text);
    void NoteAnswer(const DecodedReply &reply);
    void ShowSettled(const SettingRecord &record);
    qint64 arrivalMs_ = 0; // of the chunk being shown

    // Beyond the design: a port that hangs up while open (an adapter
    // unplugged) shows the red lamp and comes back on its own, with a grey
    // log line and the news in status panel 0 each time.
    void Comm1HungUp();
    void Comm1Reopened();
    void LinkChanged(bool lost, const QString &text);
    bool linkLost_ = false;

    ReadoutHold *readoutHold_; // the blank of a request waits for its reply
    bool shown_ = false;
    bool byTick_ = false; // a tmrRead tick is sending, not the operator
    // Why the log and the history are being cleared, for the journal.
    const char *clearWhy_ = nullptr;
    char decimalSeparator_ = '.';
};

extern TForm2 *Form2;
