#pragma once

#include "player/playeractions.h"

#include <functional>

class PlaybackEngine;

// What the player's actions do beyond a call on the engine: the panel's own steps.
struct PlayerSteps {
    std::function<void()> stop; // keeps the place of a long lesson first
    std::function<void(qint64 ms)> seekBy;
    std::function<void()> loopStartHere;
    std::function<void()> loopEndHere;
    std::function<void()> clearLoop;
    std::function<void()> backToNormal;
    std::function<void()> continueFromPlace;
    std::function<void()> compareLatestTake;
    // Phrase by phrase: on or off, ascending or not, and the phrase to play.
    std::function<void()> togglePhrases;
    std::function<void()> toggleAscending;
    std::function<void()> nextPhrase;
    std::function<void()> previousPhrase;
    std::function<void()> phraseAgain;
};

// The player's action table: each action's name, texts, keys and what it does.
QList<PlayerActionEntry> playerActionTable(PlaybackEngine &engine, const PlayerSteps &steps);
