#pragma once

#include <QFont>
#include <QFrame>
#include <QVariant>

// The frame component of pages 1 to 3: a container with a rounded border (style 2), an optional
// caption in its own font and alignment, a fore colour and a back colour. Its option buttons form
// one selection group, as every container's do.
class XPFrame : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QVariant backcolor READ backcolor WRITE setBackcolor)
    Q_PROPERTY(QString caption MEMBER m_caption)
    Q_PROPERTY(int style MEMBER m_style)
    Q_PROPERTY(QVariant forecolor MEMBER m_forecolor)
    Q_PROPERTY(int captionalignment MEMBER m_captionAlignment)
    // The caption's own font. It shadows QWidget::font on purpose: the controls inside keep the
    // window font, as they would in any other container.
    Q_PROPERTY(QFont font READ captionFont WRITE setCaptionFont)

public:
    explicit XPFrame(QWidget *parent = nullptr);

    QVariant backcolor() const { return m_backcolor; }
    void setBackcolor(const QVariant &color);
    // What the frame fills its area with: the stored back colour, or the component's default.
    QColor effectiveBackColor() const;
    QFont captionFont() const { return m_captionFont; }
    void setCaptionFont(const QFont &font);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariant m_backcolor;
    QString m_caption;
    int m_style = 0;
    QVariant m_forecolor{QStringLiteral("system:18")};
    int m_captionAlignment = 0;
    QFont m_captionFont;
};
