/*
 * Paints the closed box itself so that a long name loses its start rather than its end, and widens
 * the list before each opening.
 */
#include "portcombo.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>

TPortCombo::TPortCombo(QWidget *parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentTextChanged, this, &QWidget::setToolTip);
}

QString TPortCombo::shownText() const
{
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The label is drawn a pixel in from each side of the field.
    const int room = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).width() - 2;
    return fontMetrics().elidedText(currentText(), Qt::ElideLeft, room);
}

void TPortCombo::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    // Shortened in the style option alone: currentText() and the tooltip keep the whole name.
    opt.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

void TPortCombo::showPopup()
{
    QAbstractItemView *list = view();
    // Set before the base call, which lays out the popup. The scroll bar's width is always
    // included, so the bar covers no name when it shows.
    list->setMinimumWidth(list->sizeHintForColumn(modelColumn()) + 2 * list->frameWidth() +
                          list->verticalScrollBar()->sizeHint().width());
    QComboBox::showPopup();
}
