#pragma once

#include "app/services.h"

#include <QWidget>
#include <memory>

namespace Ui
{
class Waghf0;
}
class AutoSizeLabel;
class MediaPlayer;
class KeysWindow;
class ProgressWindow;
class TabStrip;

// The main window, built from its form. Every lesson button runs the one lesson click routine
// with its own audio file; every folder button opens its own folder.
class Waghf0 : public QWidget
{
    Q_OBJECT

public:
    // Throws std::runtime_error when the form does not hold what the catalogue names.
    explicit Waghf0(const Services &services, QWidget *parent = nullptr);
    ~Waghf0() override;

    // For tests: the player that lesson clicks drive (the panel unless replaced).
    void setPlayer(MediaPlayer *player) { m_player = player; }
    AutoSizeLabel *nowPlaying() const;
    TabStrip *tabStrip() const;

    // Work for the first lesson click that can wait until the window is up: the now-playing
    // line's face for Persian.
    void prepareForClicks();

private:
    void connectLessons();
    void connectFolderButtons();
    // Ctrl+1 to Ctrl+4 (and Alt+1 to Alt+4) for the lesson pages, Ctrl+PgDn and Ctrl+PgUp to
    // step through them, F6 to the player, F1 to the keys window.
    void addPageShortcuts();
    // Each lesson's practice kept in the services' store, and the progress window.
    void addPracticeMemory();
    void showProgress();
    void showKeys();

    Services m_services;
    std::unique_ptr<Ui::Waghf0> m_ui;
    MediaPlayer *m_player = nullptr;
    ProgressWindow *m_progress = nullptr;
    KeysWindow *m_keys = nullptr;
};
