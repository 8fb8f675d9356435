/*
 * Keeps the usage guide in a separate window whose read-only text is put together once, in the
 * constructor, from the two lists of lines. The constructor also publishes the window through
 * helpForm, by which the main window's help button reaches it. Later calls of showHelp only bring
 * the same window back.
 */
#include "frmHelp.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

// Null until a ThelpForm has been constructed, so callers test it first, as btn3Click does.
ThelpForm *helpForm = nullptr;

QStringList HelpLines()
{
    // Each entry becomes one line of the text. Some items run on into the next entry, even in the
    // middle of a word, so such entries have to be kept together.
    return {
        QStringLiteral("简要使用帮助"),
        QStringLiteral("1、程序运行时会自动检测当前可用串口，并将可用串口列出以供选择，若串口列表为空则表示当"),
        QStringLiteral("前无可用串口，应重新检查串口驱动或硬件是否不工作。"),
        QStringLiteral("2、当定时读取液位时，可通过“定时读取” 勾选项，取消定时读取。"),
        QStringLiteral("3、定时读取时，勾选“读取AD”则定时读取液位AD值，去掉勾选则定时读取液位。"),
        QStringLiteral("4、液位曲线最大记录86400个液位数值。也就是按每秒一个点计算，可记录24小时的液位数值。超"),
        QStringLiteral("过范围后将自动清空，从新开始记录。"),
        QStringLiteral("5、曲线正常可显示120个点的液位数值。"),
        QStringLiteral("5、在曲线上可使用鼠标右键左右拖动显示更多的数值点。"),
        QStringLiteral("6、也可通过曲线下方滑动按钮，缩放曲线，以查看整体液位变化曲线，最多可显示正常点的100"),
        QStringLiteral("倍。"),
        QStringLiteral("7、可随时手动清空曲线数据，清空后将重新开始记录。"),
        QStringLiteral("8、程序退出后，程序运行过程中曲线数值将自动清空，不再保留。"),
    };
}

QStringList ToolHelpLines()
{
    return {
        QStringLiteral("新增功能简要说明"),
        QStringLiteral("1、每次打开串口都会自动记录调试日志，收发的每一帧、每次设置及其应答结果都记录在内，日志文件的"
                       "位置见状态栏的提示。"),
        QStringLiteral("2、点击“导出曲线”可将液位曲线保存为CSV表格、PNG图片或PDF文档。"),
        QStringLiteral("3、点击“生成报告”可生成本次调试的PDF报告，内容包括串口、仪表ID、各项设置及其应答、液位统计、"
                       "曲线和最近的通信记录。"),
        QStringLiteral("4、在通信记录上点击鼠标右键，勾选“显示时间”后，新增的每行记录前都会显示时间。"),
        QStringLiteral("5、通信中串口断开（如拔下USB转串口线）时，指示灯变红，状态栏显示“串口已断开”；重新插上后自动"
                       "重新连接，定时读取照常继续。"),
        QStringLiteral("6、“总线”页可扫描整条总线上的仪表，逐台调试，并可同时巡检多台仪表。"),
        QStringLiteral("7、按F1键可随时打开本帮助。"),
    };
}

// Qt::Window gives it a frame of its own even with a parent. edt1 is made in the initialiser list
// because resizeEvent uses it without a test.
ThelpForm::ThelpForm(QWidget *parent) : QWidget(parent, Qt::Window), edt1(new QTextEdit(this))
{
    setObjectName(QStringLiteral("helpForm"));
    setWindowTitle(QStringLiteral("帮助"));
    // Closing the main window ends the program even while help is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(701, 484);

    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setReadOnly(true);
    edt1->setAcceptRichText(false);
    edt1->setLineWrapMode(QTextEdit::WidgetWidth);
    edt1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edt1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(16);
    edt1->setFont(f);
    // The usage help as it always was, then what this tool adds to it.
    edt1->setPlainText((HelpLines() + QStringList{QString()} + ToolHelpLines()).join(QLatin1Char('\n')));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edt1);
    helpForm = this;
}

void ThelpForm::showHelp()
{
    // Centred once only, so a later call leaves the window where the operator moved it. A 701 by
    // 484 frame in a 1920 by 1080 area goes to 609, 298.
    if (!shownBefore_) {
        shownBefore_ = true;
        if (QScreen *s = QGuiApplication::primaryScreen()) {
            QRect r = frameGeometry();
            r.moveCenter(s->availableGeometry().center());
            move(r.topLeft());
        }
    }
    show();
    // show() alone does nothing for a window that is already open behind others.
    raise();
    activateWindow();
}

void ThelpForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    edt1->viewport()->update(); // the re-wrapped text at once
}
