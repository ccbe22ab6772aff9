#pragma once

#include <QByteArray>
#include <QString>

// Voice clips in the voice folder (the application data folder + "voice"): a clip is kept as
// AMR under its name ending ".amr", and its WAV form for playing sits beside it under the
// same name ending ".wav", made on first demand. Names are reduced to a safe base name, so no
// name reaches outside the folder. Missing files and failed conversions give null results.
class QBIMChatFileManager {
public:
    static inline const QString kVoiceFolderName = QStringLiteral("voice");
    static inline const QString kAmrSuffix = QStringLiteral(".amr");
    static inline const QString kWavSuffix = QStringLiteral(".wav");

    // Stores a clip; an existing file of that name is kept as it is. Null without bytes or
    // with an unusable name.
    static QString saveVoiceData(const QByteArray& data, const QString& fileName);
    // The AMR clip of a name (".wav" names map to their ".amr" file).
    static QByteArray amrDataWithFileName(const QString& fileName);
    // The WAV form of a clip, converted from its AMR file when missing.
    static QByteArray wavDataWithFileName(const QString& fileName);
    static void deleteVoiceFileWithMessageId(const QString& messageId);
    // The voice folder joined with the name's safe base name; empty when nothing safe remains.
    static QString voicePathWithFileName(const QString& fileName);
    // The folder, created with its parents on first use.
    static QString voiceDir();
};
