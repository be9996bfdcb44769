#pragma once

#include <QLabel>

// A label whose size follows its caption: created at its stored size, it takes the size of each
// new caption in its font, one line high and exactly as wide as the text, with its left and top
// edges kept.
class AutoSizeLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(bool autoSize READ autoSize WRITE setAutoSize)
    Q_PROPERTY(QString caption READ text WRITE setCaption)

public:
    explicit AutoSizeLabel(QWidget *parent = nullptr);

    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool on) { m_autoSize = on; }
    // Sets the caption and, with autoSize on, takes its size. (QLabel::setText alone, as the
    // form uses it for the stored caption, keeps the stored size.)
    void setCaption(const QString &text);
    // The size the caption takes in the label's font.
    QSize captionSize() const;

private:
    bool m_autoSize = false;
};
