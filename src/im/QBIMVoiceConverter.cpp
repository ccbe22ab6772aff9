/*
 * Converts voice clips in two steps with raw PCM in the middle: AMR is decoded to samples that get
 * a WAV header, and WAV is parsed down to samples that get encoded. The forms taking paths put a
 * size-limited read before these steps and an all-or-nothing write after them. A step that fails
 * returns an empty optional, an empty array or false, and the steps after it are skipped, so a
 * failed conversion leaves an existing target file as it was.
 */
#include "im/QBIMVoiceConverter.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <array>
#include <memory>

extern "C" {
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
}

namespace {

// Speech bytes after the header byte, by frame type; -1 marks types this client refuses
// (other codecs' comfort noise and reserved values).
constexpr std::array<int, 16> kFrameBytes = {12, 13, 15, 17, 19, 20, 26, 31,
                                             5,  -1, -1, -1, -1, -1, -1, 0};
// Room for one encoded frame: the longest in the table above is 31 bytes plus the header byte, 32
// in all.
constexpr int kMaxEncodedFrame = 64;

// No bounds check: the caller makes sure that four bytes are there. The address needs no
// alignment.
quint32 readLe32(const char* data) {
    return qFromLittleEndian<quint32>(data);
}
quint16 readLe16(const char* data) {
    return qFromLittleEndian<quint16>(data);
}

// Writes the low byte first on any host, as WAV requires.
void appendLe32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLe16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

// The size is checked before reading, so a file over the limit is never loaded into memory.
std::optional<QByteArray> readFile(const QString& path, qsizetype limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit) {
        return std::nullopt;
    }
    return file.readAll();
}

// QSaveFile writes to a temporary file that replaces the target only in commit(). After a short
// write commit() is not reached, and the temporary file is dropped.
bool writeWhole(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

}  // namespace

int QBIMVoiceConverter::amrFrameSize(quint8 frameHeader) {
    // The frame type is in bits 3 to 6, and the mask keeps the index within the 16 entries. A
    // header of 0x3C gives type 7, so 31 speech bytes and a frame of 32; type 15 has no speech
    // bytes and is a frame of 1.
    const int bytes = kFrameBytes[(frameHeader >> 3) & 0x0F];
    return bytes < 0 ? -1 : bytes + 1;
}

// Walks the clip frame by frame, each header byte telling where the next frame starts. A clip with
// the file header and no frames is valid and gives empty PCM, not a failure.
std::optional<QByteArray> QBIMVoiceConverter::decodeAmr(const QByteArray& amr) {
    if (!amr.startsWith(kAmrHeader) || amr.size() > kMaxAmrBytes) {
        return std::nullopt;
    }
    // The deleter closes the decoder on every way out, the early returns included.
    std::unique_ptr<void, void (*)(void*)> decoder(Decoder_Interface_init(),
                                                   Decoder_Interface_exit);
    if (!decoder) {
        return std::nullopt;
    }
    QByteArray pcm;
    std::array<short, kSamplesPerFrame> samples{};
    const auto* data = reinterpret_cast<const unsigned char*>(amr.constData());
    qsizetype position = kAmrHeader.size();
    while (position < amr.size()) {
        const int frameSize = amrFrameSize(data[position]);
        // Without a known length the next frame cannot be found, so a refused type fails the whole
        // clip, including the frames already decoded.
        if (frameSize < 0) {
            return std::nullopt;
        }
        if (position + frameSize > amr.size()) {
            break;  // a clip cut short keeps its whole frames
        }
        // Each frame, even one without speech bytes, fills all 160 samples, so the clip keeps its
        // timing.
        Decoder_Interface_Decode(decoder.get(), data + position, samples.data(), 0);
        for (const short sample : samples) {
            appendLe16(pcm, static_cast<quint16>(sample));
        }
        position += frameSize;
    }
    return pcm;
}

QByteArray QBIMVoiceConverter::encodePcm(const QByteArray& pcm) {
    QByteArray amr = kAmrHeader;
    std::unique_ptr<void, void (*)(void*)> encoder(Encoder_Interface_init(0),
                                                   Encoder_Interface_exit);
    if (!encoder) {
        return QByteArray();
    }
    // An odd last byte is half a sample and is left out.
    const qsizetype sampleCount = pcm.size() / 2;
    std::array<short, kSamplesPerFrame> frame{};
    std::array<unsigned char, kMaxEncodedFrame> out{};
    for (qsizetype first = 0; first < sampleCount; first += kSamplesPerFrame) {
        // Clearing first is what pads the last frame: 400 samples make frames starting at 0, 160
        // and 320, and the third holds 80 samples and 80 zeros.
        frame.fill(0);
        const qsizetype count = std::min<qsizetype>(kSamplesPerFrame, sampleCount - first);
        for (qsizetype i = 0; i < count; ++i) {
            frame[static_cast<size_t>(i)] =
                static_cast<short>(readLe16(pcm.constData() + (first + i) * 2));
        }
        const int written = Encoder_Interface_Encode(encoder.get(), static_cast<Mode>(kEncodeMode),
                                                     frame.data(), out.data(), 0);
        // Empty stands for failure without ambiguity, because a successful result has at least the
        // AMR header, even for empty input.
        if (written <= 0) {
            return QByteArray();
        }
        amr.append(reinterpret_cast<const char*>(out.data()), written);
    }
    return amr;
}

QByteArray QBIMVoiceConverter::wavWithPcm(const QByteArray& pcm) {
    const quint32 dataSize = static_cast<quint32>(pcm.size());
    const quint16 blockAlign = kChannels * kBitsPerSample / 8;
    QByteArray wav;
    wav.reserve(kWavHeaderSize + pcm.size());
    wav.append("RIFF", 4);
    // The RIFF size leaves out the 8 bytes of the tag and of this field, so it is 44 - 8 = 36 plus
    // the samples: 320 bytes of PCM give 356.
    appendLe32(wav, 36 + dataSize);
    wav.append("WAVE", 4);
    wav.append("fmt ", 4);
    appendLe32(wav, 16);
    appendLe16(wav, 1);  // PCM
    appendLe16(wav, kChannels);
    appendLe32(wav, kSampleRate);
    // Bytes per second: 8000 samples of 2 bytes give 16000.
    appendLe32(wav, kSampleRate * blockAlign);
    appendLe16(wav, blockAlign);
    appendLe16(wav, kBitsPerSample);
    wav.append("data", 4);
    appendLe32(wav, dataSize);
    wav.append(pcm);
    return wav;
}

// Walks the chunks after the 12-byte RIFF header and skips those it does not know. The "fmt "
// chunk has to come before "data", or the file is refused.
std::optional<QByteArray> QBIMVoiceConverter::pcmFromWav(const QByteArray& wav) {
    if (wav.size() < 12 || wav.size() > kMaxWavBytes || !wav.startsWith("RIFF") ||
        wav.mid(8, 4) != "WAVE") {
        return std::nullopt;
    }
    bool formatOk = false;
    qsizetype position = 12;
    while (position + 8 <= wav.size()) {
        const QByteArray id = wav.mid(position, 4);
        const qint64 declared = readLe32(wav.constData() + position + 4);
        const qsizetype body = position + 8;
        const qsizetype available = wav.size() - body;
        // A declared size beyond the end of the file is cut to what is there, so a data chunk that
        // claims too much still gives its samples.
        const qsizetype size = static_cast<qsizetype>(std::min<qint64>(declared, available));
        if (id == "fmt ") {
            if (size < 16) {
                return std::nullopt;
            }
            const char* f = wav.constData() + body;
            formatOk = readLe16(f) == 1 && readLe16(f + 2) == kChannels &&
                       readLe32(f + 4) == kSampleRate && readLe16(f + 14) == kBitsPerSample;
            if (!formatOk) {
                return std::nullopt;
            }
        } else if (id == "data") {
            if (!formatOk) {
                return std::nullopt;
            }
            return wav.mid(body, size - size % 2);
        }
        // A 5-byte chunk at 12 has its body at 20, so the next chunk starts at 20 + 5 + 1 = 26.
        position = body + size + (size % 2);  // chunks are padded to even sizes
    }
    return std::nullopt;
}

std::optional<QByteArray> QBIMVoiceConverter::wavFromAmr(const QByteArray& amr) {
    const std::optional<QByteArray> pcm = decodeAmr(amr);
    if (!pcm) {
        return std::nullopt;
    }
    return wavWithPcm(*pcm);
}

std::optional<QByteArray> QBIMVoiceConverter::amrFromWav(const QByteArray& wav) {
    const std::optional<QByteArray> pcm = pcmFromWav(wav);
    if (!pcm) {
        return std::nullopt;
    }
    QByteArray amr = encodePcm(*pcm);
    // Turns the encoder's empty-array failure into the empty optional used by the other steps.
    if (amr.isEmpty()) {
        return std::nullopt;
    }
    return amr;
}

bool QBIMVoiceConverter::amrToWav(const QString& amrPath, const QString& wavPath) {
    const std::optional<QByteArray> amr = readFile(amrPath, kMaxAmrBytes);
    const std::optional<QByteArray> wav = amr ? wavFromAmr(*amr) : std::nullopt;
    return wav && writeWhole(wavPath, *wav);
}

bool QBIMVoiceConverter::wavToAmr(const QString& wavPath, const QString& amrPath) {
    const std::optional<QByteArray> wav = readFile(wavPath, kMaxWavBytes);
    const std::optional<QByteArray> amr = wav ? amrFromWav(*wav) : std::nullopt;
    return amr && writeWhole(amrPath, *amr);
}
