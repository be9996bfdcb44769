/*
 * Fills the services with a temporary folder and with lambdas that make fakes or write into this
 * object, which must outlive them.
 */
#include "testservices.h"

#include "fakeaudiooutput.h"
#include "fakeaudiosource.h"

#include <QDir>

TestServices::TestServices()
{
    services.dataFolder = QDir::toNativeSeparators(m_folder.path());
    services.makeOutput = [this] {
        // The plain pointer is taken before the return gives the ownership away.
        auto output = std::make_unique<FakeAudioOutput>();
        lastOutput = output.get();
        ++outputsMade;
        return output;
    };
    services.makeSource = [] { return std::make_unique<FakeAudioSource>(); };
    services.takesFolder = m_folder.filePath(QStringLiteral("takes"));
    services.openFolder = [this](const QString &folder) { openedFolders << folder; };
    services.endProgram = [this](int status) { endStatus = status; };
}
