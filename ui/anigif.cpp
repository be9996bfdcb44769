#include "ui/anigif.h"

AniGif::AniGif(QWidget *parent) : QWidget(parent) {}

AniGif::~AniGif() = default;

void AniGif::setPicture(const QString &path)
{
    m_picture = path;
}
