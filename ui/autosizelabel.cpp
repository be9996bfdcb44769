#include "ui/autosizelabel.h"

AutoSizeLabel::AutoSizeLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setMargin(0);
    setIndent(0);
}

QSize AutoSizeLabel::captionSize() const
{
    const QFontMetrics fm(font());
    // Blanks at either end take room too, as the caption's own characters.
    return {fm.horizontalAdvance(text()), fm.height()};
}

void AutoSizeLabel::setCaption(const QString &text)
{
    setText(text);
    if (m_autoSize)
        resize(captionSize());
}
