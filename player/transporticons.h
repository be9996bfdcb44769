#pragma once

#include <QIcon>

// The player's own transport icons, drawn once: the same look on every desktop, and no icon
// theme to read at start-up or on each refresh of the panel.
enum class TransportIcon { Play, Pause, Stop, Volume, Muted };

const QIcon &transportIcon(TransportIcon which);
