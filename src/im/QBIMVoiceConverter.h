#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Narrow-band AMR clips ("#!AMR\n" and one frame per 20 ms) to and from WAV: 8 kHz, 16-bit
// little-endian, mono PCM with a 44-byte header. Decoding and encoding go through
// opencore-amr; encoding uses its best mode (7, 12.2 kbit/s). Stateless; any thread.
class QBIMVoiceConverter {
public:
    static inline const QByteArray kAmrHeader = QByteArrayLiteral("#!AMR\n");
    static constexpr int kSampleRate = 8000;
    static constexpr int kBitsPerSample = 16;
    static constexpr int kChannels = 1;
    static constexpr int kSamplesPerFrame = 160;
    static constexpr int kWavHeaderSize = 44;
    static constexpr int kEncodeMode = 7;
    // Larger inputs are refused: voice clips are short, and a peer sends the AMR bytes.
    static constexpr qsizetype kMaxAmrBytes = 8 * 1024 * 1024;
    static constexpr qsizetype kMaxWavBytes = 128 * 1024 * 1024;

    // Bytes of a frame including its header byte, or -1 for a frame type this client refuses.
    static int amrFrameSize(quint8 frameHeader);

    // PCM samples of an AMR clip; nothing when it is not one.
    static std::optional<QByteArray> decodeAmr(const QByteArray& amr);
    // An AMR clip of PCM samples; the last frame is padded with silence.
    static QByteArray encodePcm(const QByteArray& pcm);
    static QByteArray wavWithPcm(const QByteArray& pcm);
    // The samples of a WAV file in this client's format; nothing for any other format.
    static std::optional<QByteArray> pcmFromWav(const QByteArray& wav);

    static std::optional<QByteArray> wavFromAmr(const QByteArray& amr);
    static std::optional<QByteArray> amrFromWav(const QByteArray& wav);

    // File forms: the result is written whole or not at all.
    static bool amrToWav(const QString& amrPath, const QString& wavPath);
    static bool wavToAmr(const QString& wavPath, const QString& amrPath);
};
