#pragma once

#include "app/services.h"

#include <QStringList>
#include <QTemporaryDir>

class FakeAudioOutput;

// The services of a window under test: a data folder of its own, fresh for each test object; fake
// sound outputs; folder openings and program ends recorded instead of done. Replace any of
// `services` before the window is made to test the real one.
class TestServices
{
public:
    TestServices();
    Q_DISABLE_COPY_MOVE(TestServices)

    // A temporary folder, removed with the object.
    QString dataFolder() const { return services.dataFolder; }

    Services services;
    FakeAudioOutput *lastOutput = nullptr; // the output made last, owned by its player
    int outputsMade = 0;
    QStringList openedFolders;
    int endStatus = -1; // -1 while the program has not been ended

private:
    QTemporaryDir m_folder;
};
