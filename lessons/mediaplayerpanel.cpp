#include "lessons/mediaplayerpanel.h"

MediaPlayerPanel::MediaPlayerPanel(QWidget *parent) : QWidget(parent) {}

MediaPlayerPanel::~MediaPlayerPanel() = default;

void MediaPlayerPanel::setURL(const QString &path)
{
    m_url = path;
}

void MediaPlayerPanel::stop() {}
void MediaPlayerPanel::play() {}
void MediaPlayerPanel::pause() {}
