#pragma once

#include <QColor>
#include <QWidget>

// An animated GIF picture, played for ever at its natural size.
class AniGif : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString picture READ picture WRITE setPicture)
    Q_PROPERTY(QColor backColor MEMBER m_backColor)

public:
    explicit AniGif(QWidget *parent = nullptr);
    ~AniGif() override;

    QString picture() const { return m_picture; }
    void setPicture(const QString &path);

private:
    QString m_picture;
    QColor m_backColor;
};
