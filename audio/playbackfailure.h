#pragma once

#include <QMetaType>
#include <QString>

// Why a recording could not be played, precise enough for the player's dialog to name it.
struct PlaybackFailure {
    enum class Kind {
        None,
        NotFound,     // no such file
        NotReadable,  // a folder, no permission, or a read error
        Empty,        // zero bytes
        NotAmr,       // no single-channel AMR magic
        Multichannel, // the multichannel AMR storage, which lessons never use
        Damaged,      // an AMR header, but no sound frame before byteOffset
        NoDevice,     // no audio output device
        DeviceFailed, // the device refused to open
        DeviceLost,   // the sound server went away while playing
        NoOutputs,    // the program's sound module could not be loaded: a broken installation
    };
    Kind kind = Kind::None;
    QString path;
    qint64 byteOffset = -1;
    QString detail; // what the system said, for the dialog's details

    explicit operator bool() const { return kind != Kind::None; }
    bool isFileProblem() const { return kind >= Kind::NotFound && kind <= Kind::Damaged; }
};

Q_DECLARE_METATYPE(PlaybackFailure)
