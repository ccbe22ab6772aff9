/*
 * Runs synthetic tones through the voice converter, from PCM to WAV to AMR and back, and checks
 * what comes out. Containers are checked byte by byte at fixed offsets. AMR is lossy, so decoded
 * sound is judged by pitch and loudness, while PCM taken straight out of a WAV must match exactly.
 * The remaining cases cover padded and cut frames, input that must be refused, and an extra chunk
 * in the WAV.
 */
#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>
#include <numbers>

#include "im/QBIMVoiceConverter.h"

namespace {

constexpr int kRate = 8000;

// One second of a 440 Hz tone, 16-bit mono.
QByteArray tone(double frequency = 440, int samples = kRate, double amplitude = 8000) {
    // May start uninitialized because the loop writes both bytes of each sample. They are written
    // in little-endian order, as WAV needs, whatever the host uses.
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        const auto value =
            static_cast<qint16>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / kRate));
        qToLittleEndian(value, pcm.data() + i * 2);
    }
    return pcm;
}

qint16 sampleAt(const QByteArray& pcm, int i) {
    return qFromLittleEndian<qint16>(pcm.constData() + i * 2);
}

double rms(const QByteArray& pcm, int from, int to) {
    double sum = 0;
    for (int i = from; i < to; ++i) {
        sum += static_cast<double>(sampleAt(pcm, i)) * sampleAt(pcm, i);
    }
    return std::sqrt(sum / (to - from));
}

// Frequency from the rising zero crossings of a stretch of samples.
double frequency(const QByteArray& pcm, int from, int to) {
    // A tone crosses once per period: 440 Hz over 6000 samples gives about 330 crossings, and 330
    // * 8000 / 6000 = 440. One crossing more or less shifts the result by 1.3 Hz.
    int crossings = 0;
    for (int i = from + 1; i < to; ++i) {
        if (sampleAt(pcm, i - 1) < 0 && sampleAt(pcm, i) >= 0) {
            ++crossings;
        }
    }
    return crossings * static_cast<double>(kRate) / (to - from);
}

void expectWavHeader(const QByteArray& wav, quint32 dataBytes) {
    // Stops here on a short file, since the reads below use fixed offsets.
    ASSERT_GE(wav.size(), 44);
    const char* h = wav.constData();
    EXPECT_EQ(wav.left(4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 16000 data bytes give 16036 here and a file
    // of 16044.
    EXPECT_EQ(qFromLittleEndian<quint32>(h + 4), 36 + dataBytes);
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<quint32>(h + 16), 16u);
    EXPECT_EQ(qFromLittleEndian<quint16>(h + 20), 1);      // PCM
    EXPECT_EQ(qFromLittleEndian<quint16>(h + 22), 1);      // mono
    EXPECT_EQ(qFromLittleEndian<quint32>(h + 24), 8000u);  // 8 kHz
    EXPECT_EQ(qFromLittleEndian<quint32>(h + 28), 16000u);
    EXPECT_EQ(qFromLittleEndian<quint16>(h + 32), 2);
    EXPECT_EQ(qFromLittleEndian<quint16>(h + 34), 16);  // 16-bit
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(qFromLittleEndian<quint32>(h + 40), dataBytes);
    EXPECT_EQ(wav.size(), 44 + static_cast<qsizetype>(dataBytes));
}

void expectAmrMode7(const QByteArray& amr, int frames) {
    ASSERT_TRUE(amr.startsWith("#!AMR\n"));
    // A mode 7 frame has one header byte and 31 bytes of speech, so 50 frames after the 6-byte
    // magic make 1606 bytes.
    ASSERT_EQ(amr.size(), 6 + frames * 32);
    for (int f = 0; f < frames; ++f) {
        const auto header = static_cast<quint8>(amr.at(6 + f * 32));
        // The mode sits in bits 3 to 6: a header of 0x3C gives 7 here and 0 under the mask 0x83.
        EXPECT_EQ((header >> 3) & 0x0F, 7) << "frame " << f;
        EXPECT_EQ(header & 0x83, 0) << "frame " << f;  // padding bits clear
    }
}

TEST(QBIMVoiceConverterTest, AmrWavAmrRoundTripOfATone) {
    const QByteArray original = tone();
    const QByteArray wav = QBIMVoiceConverter::wavWithPcm(original);
    expectWavHeader(wav, 16000);

    const auto amr = QBIMVoiceConverter::amrFromWav(wav);
    ASSERT_TRUE(amr.has_value());
    // A frame covers 160 samples, so 8000 samples make 50.
    expectAmrMode7(*amr, 50);

    const auto decoded = QBIMVoiceConverter::wavFromAmr(*amr);
    ASSERT_TRUE(decoded.has_value());
    expectWavHeader(*decoded, 16000);
    const QByteArray pcm = decoded->mid(44);
    // The codec keeps the tone: its pitch and, roughly, its loudness (after the start-up frames).
    EXPECT_NEAR(frequency(pcm, 2000, 8000), 440, 15);
    EXPECT_NEAR(rms(pcm, 2000, 8000), rms(original, 2000, 8000), rms(original, 2000, 8000) * 0.35);

    const auto again = QBIMVoiceConverter::amrFromWav(*decoded);
    ASSERT_TRUE(again.has_value());
    expectAmrMode7(*again, 50);
    const auto twice = QBIMVoiceConverter::wavFromAmr(*again);
    ASSERT_TRUE(twice.has_value());
    EXPECT_NEAR(frequency(twice->mid(44), 2000, 8000), 440, 15);
}

TEST(QBIMVoiceConverterTest, LastFrameIsPaddedAndCutClipsKeepWholeFrames) {
    // 170 samples fill one frame and leave 10, which need a second, padded one. Cutting 5 of the
    // 70 bytes leaves that second frame incomplete, so only the first 160 samples come back.
    const auto amr = QBIMVoiceConverter::amrFromWav(QBIMVoiceConverter::wavWithPcm(tone(440, 170)));
    ASSERT_TRUE(amr.has_value());
    expectAmrMode7(*amr, 2);
    const auto cut = QBIMVoiceConverter::decodeAmr(amr->left(amr->size() - 5));
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->size(), 160 * 2);
    const auto headerOnly = QBIMVoiceConverter::decodeAmr(QByteArrayLiteral("#!AMR\n"));
    ASSERT_TRUE(headerOnly.has_value());
    EXPECT_TRUE(headerOnly->isEmpty());
}

TEST(QBIMVoiceConverterTest, RefusesWhatIsNotItsFormat) {
    QByteArray badFrame = QByteArrayLiteral("#!AMR\n");
    badFrame.append(static_cast<char>(12 << 3));  // a reserved frame type
    // Enough bytes follow that the frame is refused for its type and not for being short.
    badFrame.append(QByteArray(40, '\0'));
    QByteArray stereo = QBIMVoiceConverter::wavWithPcm(tone(440, 160));
    qToLittleEndian<quint16>(2, stereo.data() + 22);
    QByteArray other = QBIMVoiceConverter::wavWithPcm(tone(440, 160));
    qToLittleEndian<quint32>(16000, other.data() + 24);
    // QByteArrayLiteral keeps the embedded NULs, so WAVE stays at offset 8 and only the first tag
    // is wrong. Cutting at 36 bytes ends the file just before its data tag.
    const struct {
        const char* what;
        bool amr;
        QByteArray data;
    } cases[] = {
        {"no AMR header", true, QByteArrayLiteral("#!AMR-WB\n")},
        {"reserved frame type", true, badFrame},
        {"empty", true, QByteArray()},
        {"stereo WAV", false, stereo},
        {"16 kHz WAV", false, other},
        {"not RIFF", false, QByteArrayLiteral("OggS\0\0\0\0WAVE")},
        {"no data chunk", false, QBIMVoiceConverter::wavWithPcm(QByteArray()).left(36)},
    };
    for (const auto& c : cases) {
        if (c.amr) {
            EXPECT_FALSE(QBIMVoiceConverter::wavFromAmr(c.data).has_value()) << c.what;
        } else {
            EXPECT_FALSE(QBIMVoiceConverter::amrFromWav(c.data).has_value()) << c.what;
        }
    }
}

TEST(QBIMVoiceConverterTest, WavChunksBeforeTheDataAreSkipped) {
    QByteArray wav = QBIMVoiceConverter::wavWithPcm(tone(440, 320));
    // Insert an odd-sized "LIST" chunk (padded) between "fmt " and "data".
    QByteArray list = QByteArrayLiteral("LIST");
    // The size field says 3 and leaves out the pad byte. A reader has to skip 8 + 3 + 1 = 12 bytes
    // to find the data chunk at 48.
    QByteArray size(4, '\0');
    qToLittleEndian<quint32>(3, size.data());
    list += size + QByteArrayLiteral("abc") + QByteArray(1, '\0');
    wav.insert(36, list);
    const auto pcm = QBIMVoiceConverter::pcmFromWav(wav);
    ASSERT_TRUE(pcm.has_value());
    EXPECT_EQ(*pcm, tone(440, 320));
}

}  // namespace
