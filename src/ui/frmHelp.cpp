/*
 * Holds the usage guide and the window that displays it. The constructor joins HelpLines() into a
 * read-only text box and publishes the form in helpForm, through which the main window's help
 * button reaches it. showHelp() then centres the window on its first call and brings it forward on
 * each one.
 */
#include "frmHelp.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

ThelpForm *helpForm = nullptr;

QStringList HelpLines()
{
    // A sentence too long for one entry runs on in the next, as item 1 does; each entry becomes
    // its own paragraph.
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
    // A bar that is always there keeps the wrap width independent of the text's length.
    edt1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(16);
    edt1->setFont(f);
    edt1->setPlainText(HelpLines().join(QLatin1Char('\n')));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edt1);
    helpForm = this;
}

void ThelpForm::showHelp()
{
    // Later calls leave the window where the operator last put it.
    if (!shownBefore_) {
        shownBefore_ = true;
        if (QScreen *s = QGuiApplication::primaryScreen()) {
            QRect r = frameGeometry();
            r.moveCenter(s->availableGeometry().center());
            move(r.topLeft());
        }
    }
    show();
    // show() alone does not bring an already open window in front.
    raise();
    activateWindow();
}

void ThelpForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    edt1->viewport()->update(); // the re-wrapped text at once
}
