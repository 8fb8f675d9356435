// The operator console's main window.
#pragma once

#include "journal.h"
#include "logedit.h"
#include "logformat.h"
#include "protocol.h"
#include "report.h"
#include "tcomm.h"

#include <QMainWindow>

#include <array>
#include <optional>
#include <vector>

class HistoryChart;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class ReadoutHold;
class TGauge;
class TSpinEdit;

class TForm2 : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int MaxChunkLength = 126;
    static constexpr int MaxHistoryPoints = 86400;
    static constexpr int PointsPerZoomStep = 120;
    static constexpr int MaxLogLines = 2000;
    static constexpr int EchoWaitMs = 1000;

    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    // Fields, in the order the design gives them.
    std::array<std::uint8_t, 256> RxChunk{};
    qint32 TxCount = 0;
    qint32 RxCount = 0;
    bool PortOpen = false;
    QString CommandKeyword;
    std::vector<double> LevelHistory = std::vector<double>(MaxHistoryPoints + 1); // 690 KB: never on a stack
    // When each history point arrived, ms since the epoch; indexed as LevelHistory.
    std::vector<qint64> LevelTimes = std::vector<qint64>(MaxHistoryPoints + 1);
    qint32 PointCount = 0;

    // Controls and components.
    QFrame *Panel1, *pnl5, *Panel2, *Panel3, *Panel4, *pnl7, *pnl8, *pnl3, *pnl4, *pnl1, *pnl2;
    QGroupBox *grp1, *grp2, *grp4, *rg1;
    QTabWidget *PageControl1;
    QWidget *TabSheet2;
    QSplitter *spl1;
    QLabel *lbl1, *lbl3, *imgOff, *imgOn, *lbl6, *lbl2, *lbl7, *lbl10, *lbl8, *lblInfo;
    QLabel *lbl4, *lblID, *lbl9, *lblValue, *lbl12, *lblCmd;
    QFrame *shp1, *shp2, *shp3;
    QComboBox *cbbCom, *cbbBaud, *cbb1;
    QToolButton *btn4, *btn3;
    QPushButton *btnOpen, *btnClose, *btnSet, *btnRead, *btnClearChart, *btnExportChart, *btnSave, *btnReport,
        *btnClear;
    TSpinEdit *seID, *seDamping, *seUploadInterval, *seReadInterval;
    QCheckBox *chkTmrRead, *chkHexRx;
    QRadioButton *rg1Item0, *rg1Item1;
    QButtonGroup *rg1Group;
    TGauge *g1;
    HistoryChart *chtLineChart;
    QSlider *trckbr1;
    TLogEdit *edtInfo;
    QStatusBar *StatusBar1;
    std::array<QLabel *, 5> StatusPanels;
    TComm *Comm1;
    QTimer *tmr1, *tmrRead;
    // Beside the design: the session journal, from each open of the port.
    Journal *Journal1;

    // Connection (port list, open and close).
    void RefreshPortList();
    void SetPortOpen(bool Open);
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
    void ShowReply(const level::ReplyFrame &frame);
    void AddHistoryPoint(double lv);
    void PlotPoint();
    void ResetChart();
    void trckbr1Change();
    void btnClearChartClick();
    void btnExportChartClick();
    // The history as CSV (levelcsv.h), points 1 to PointCount.
    QByteArray HistoryCsv() const;

    // The commissioning report (report.h) of 生成报告.
    void btnReportClick();
    ReportContent ReportNow() const;
    // Each setting sent and what answered it, the latest MaxSettingsKept.
    static constexpr int MaxSettingsKept = 1000;
    static constexpr int ReportLogLines = 40; // the end of the log in the report
    enum class SettingOutcome { Waiting, Confirmed, Differs, Unanswered };
    struct SentSettingRecord {
        qint64 sentMs;
        QString keyword;
        qint32 value;
        QString echo; // code and value of the echo
        SettingOutcome outcome = SettingOutcome::Waiting;
    };
    std::vector<SentSettingRecord> SettingsSent;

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

    // The controls and their places, in frmTool_layout.cpp.
    void buildWindow();
    void fitLabels();

    void connectHandlers();
    bool CheckDeviceId();
    void SendRequest(const QString &keyword);
    void JournalFailed(const QString &reason);
    int SelectedSetting() const;
    void ApplyZoomStep();

    // Beyond the design, in status panel 0: whether a setting's echo
    // confirms it, and (in its tooltip) how long the last answer took.
    void ShowStatus(const QString &text);
    void NoteAnswer(level::RequestPairing::Clock::time_point at, const level::ReplyFrame &frame);
    EchoVerdict CheckSettingEcho(const level::ReplyFrame &frame);
    void tmrEchoTimer();
    QTimer *tmrEcho;
    std::optional<level::SentSetting> awaitedEcho_;
    level::RequestPairing pairing_{level::ChunkPauseMs, EchoWaitMs};
    QString lastReplyId_; // the ID of the last valid reply, as lblID showed it
    void SettleSetting(SettingOutcome outcome, const QString &echo = {});

    // Beyond the design: a port that hangs up while open (an adapter
    // unplugged) shows the red lamp and comes back on its own, with a grey
    // log line and the news in status panel 0 each time.
    void Comm1HungUp();
    void Comm1Reopened();
    void ShowLinkStatus(const QString &text);
    void LinkChanged(bool lost, const QString &text);
    bool linkLost_ = false;
    QString linkStatus_; // what the link last wrote into panel 0

    ReadoutHold *readoutHold_; // the blank of a request waits for its reply
    bool shown_ = false;
    bool byTick_ = false; // a tmrRead tick is sending, not the operator
    // Why the log and the history are being cleared, for the journal.
    const char *clearWhy_ = nullptr;
    char decimalSeparator_ = '.';
};

extern TForm2 *Form2;
