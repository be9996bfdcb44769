/*
 * Keeps the whole notice as the label's text and cuts it only while painting, so a resize needs no
 * new text and a click can still hand the full text to a message box.
 */
#include "player/noticeline.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

NoticeLine::NoticeLine(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
}

QString NoticeLine::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void NoticeLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine,
                          palette(), isEnabled(), shownText(), foregroundRole());
}

void NoticeLine::mouseReleaseEvent(QMouseEvent *event)
{
    // Other buttons, and a line with nothing to say, get QLabel's own handling.
    if (event->button() != Qt::LeftButton || text().isEmpty())
        return QLabel::mouseReleaseEvent(event);
    // Nobody keeps this pointer: the box is shown without blocking and deletes itself on closing.
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("پيام"), text(),
                                QMessageBox::Ok, window());
    box->setObjectName(QStringLiteral("noticeInFull"));
    box->setLayoutDirection(Qt::RightToLeft);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("باشه"));
    box->setWindowModality(Qt::NonModal);
    box->show();
}
