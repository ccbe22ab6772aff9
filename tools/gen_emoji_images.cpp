// Draws the chat emoji from the font "Noto Color Emoji" and writes, into the folder given:
// - emoji_001.png .. emoji_076.png in picker order: 100 x 88 pixels (the 25 x 22-point inline
//   size at four pixels a point), the glyph 88 pixels high and centred horizontally on a
//   transparent background;
// - QBIMEmoji.json: token -> image name, for drawing the tokens of a text as images;
// - QBIMChatEmoji.json: image name -> token, for the picker.
// The tokens travel in message text and other clients know them by these names: an entry may
// be appended, but a token is never renamed or given another image.
// Run by hand (resources/emoji/README.md gives the command); its output is committed.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QTextLayout>

#include <array>
#include <cstdio>
#include <string_view>

namespace {

struct Emoji {
    const char* name;  // the token without its brackets
    std::u32string_view codePoints;
};

// Picker order: faces, gestures, hearts and flowers, then things.
constexpr std::array kEmoji{
    Emoji{"smile", U"\U0001F60A"},
    Emoji{"grin", U"\U0001F601"},
    Emoji{"laugh", U"\U0001F604"},
    Emoji{"joy", U"\U0001F602"},
    Emoji{"rofl", U"\U0001F923"},
    Emoji{"sweatsmile", U"\U0001F605"},
    Emoji{"wink", U"\U0001F609"},
    Emoji{"angel", U"\U0001F607"},
    Emoji{"hearteyes", U"\U0001F60D"},
    Emoji{"kiss", U"\U0001F618"},
    Emoji{"yum", U"\U0001F60B"},
    Emoji{"tongue", U"\U0001F61B"},
    Emoji{"cool", U"\U0001F60E"},
    Emoji{"starstruck", U"\U0001F929"},
    Emoji{"partying", U"\U0001F973"},
    Emoji{"hug", U"\U0001F917"},
    Emoji{"think", U"\U0001F914"},
    Emoji{"shush", U"\U0001F92B"},
    Emoji{"zipped", U"\U0001F910"},
    Emoji{"neutral", U"\U0001F610"},
    Emoji{"smirk", U"\U0001F60F"},
    Emoji{"rolleyes", U"\U0001F644"},
    Emoji{"relieved", U"\U0001F60C"},
    Emoji{"sleepy", U"\U0001F62A"},
    Emoji{"sleep", U"\U0001F634"},
    Emoji{"nerd", U"\U0001F913"},
    Emoji{"flushed", U"\U0001F633"},
    Emoji{"pleading", U"\U0001F97A"},
    Emoji{"sad", U"\U0001F61E"},
    Emoji{"cry", U"\U0001F622"},
    Emoji{"sob", U"\U0001F62D"},
    Emoji{"scream", U"\U0001F631"},
    Emoji{"surprised", U"\U0001F62E"},
    Emoji{"dizzy", U"\U0001F635"},
    Emoji{"sick", U"\U0001F922"},
    Emoji{"mask", U"\U0001F637"},
    Emoji{"angry", U"\U0001F620"},
    Emoji{"rage", U"\U0001F621"},
    Emoji{"devil", U"\U0001F608"},
    Emoji{"facepalm", U"\U0001F926"},
    Emoji{"shrug", U"\U0001F937"},
    Emoji{"thumbsup", U"\U0001F44D"},
    Emoji{"thumbsdown", U"\U0001F44E"},
    Emoji{"ok", U"\U0001F44C"},
    Emoji{"victory", U"\u270C\uFE0F"},
    Emoji{"clap", U"\U0001F44F"},
    Emoji{"pray", U"\U0001F64F"},
    Emoji{"fist", U"\U0001F44A"},
    Emoji{"muscle", U"\U0001F4AA"},
    Emoji{"wave", U"\U0001F44B"},
    Emoji{"handshake", U"\U0001F91D"},
    Emoji{"hooray", U"\U0001F64C"},
    Emoji{"fingerscrossed", U"\U0001F91E"},
    Emoji{"heart", U"\u2764\uFE0F"},
    Emoji{"brokenheart", U"\U0001F494"},
    Emoji{"twohearts", U"\U0001F495"},
    Emoji{"lips", U"\U0001F48B"},
    Emoji{"rose", U"\U0001F339"},
    Emoji{"wilted", U"\U0001F940"},
    Emoji{"gift", U"\U0001F381"},
    Emoji{"cake", U"\U0001F382"},
    Emoji{"party", U"\U0001F389"},
    Emoji{"redpacket", U"\U0001F9E7"},
    Emoji{"coffee", U"\u2615"},
    Emoji{"beer", U"\U0001F37A"},
    Emoji{"cheers", U"\U0001F37B"},
    Emoji{"sun", U"\u2600\uFE0F"},
    Emoji{"moon", U"\U0001F319"},
    Emoji{"star", U"\u2B50"},
    Emoji{"fire", U"\U0001F525"},
    Emoji{"hundred", U"\U0001F4AF"},
    Emoji{"check", U"\u2705"},
    Emoji{"cross", U"\u274C"},
    Emoji{"bomb", U"\U0001F4A3"},
    Emoji{"poop", U"\U0001F4A9"},
    Emoji{"trophy", U"\U0001F3C6"},
};
// The picker's grid and its image names ("emoji_001" .. "emoji_076") are made for this count.
static_assert(kEmoji.size() == 76);

constexpr auto kFontFamily = "Noto Color Emoji";
// The font's colour bitmaps are 128 pixels high: drawn at that size they are copied, not
// resampled, and the one scaling step below is an area-averaging reduction.
constexpr int kSourcePixelSize = 128;
constexpr int kImageWidth = 100;
constexpr int kImageHeight = 88;

QString tokenOf(const Emoji& emoji) {
    return QLatin1Char('[') + QLatin1String(emoji.name) + QLatin1Char(']');
}

QString imageNameOf(qsizetype index) {
    return QStringLiteral("emoji_%1").arg(index + 1, 3, 10, QLatin1Char('0'));
}

// Each token must be matched whole by the text's token pattern and be told apart from the others
// whatever its case.
bool tokensValid() {
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9]+$"));
    QSet<QString> seen;
    bool valid = true;
    for (const Emoji& emoji : kEmoji) {
        const QString name = QLatin1String(emoji.name);
        if (!pattern.match(name).hasMatch()) {
            std::fprintf(stderr, "token name \"%s\" is not letters and digits only\n", emoji.name);
            valid = false;
        }
        if (seen.contains(name.toLower())) {
            std::fprintf(stderr, "token name \"%s\" is used twice\n", emoji.name);
            valid = false;
        }
        seen.insert(name.toLower());
    }
    return valid;
}

bool hasInk(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return true;
            }
        }
    }
    return false;
}

// The emoji's glyph box drawn at the source size, or a null image (with the reason on stderr)
// when the font has no single picture for the sequence or the picture leaves its box.
QImage drawGlyphBox(const Emoji& emoji) {
    const QString text =
        QString::fromUcs4(emoji.codePoints.data(), static_cast<qsizetype>(emoji.codePoints.size()));
    QFont font(QString::fromLatin1(kFontFamily));
    font.setPixelSize(kSourcePixelSize);
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();

    QList<QGlyphRun> runs;
    QRectF box;
    int pictures = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        if (raw.familyName() != QLatin1String(kFontFamily)) {
            // A variation selector the emoji font leaves to a fallback: it must draw nothing.
            for (quint32 glyph : glyphs) {
                if (!raw.boundingRect(glyph).isEmpty()) {
                    std::fprintf(stderr, "[%s]: part of it is drawn by the font %s\n", emoji.name,
                                 qPrintable(raw.familyName()));
                    return {};
                }
            }
            continue;
        }
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            if (glyphs.at(i) == 0) {
                std::fprintf(stderr, "[%s]: the font has no glyph for it\n", emoji.name);
                return {};
            }
            box |= raw.boundingRect(glyphs.at(i)).translated(positions.at(i));
            ++pictures;
        }
        runs.append(run);
    }
    if (pictures != 1) {
        std::fprintf(stderr, "[%s]: drawn as %d glyphs instead of one\n", emoji.name, pictures);
        return {};
    }

    // Drawn with a margin around the box, so that anything the box would cut off is seen.
    const QRect glyphBox = box.toAlignedRect();
    const int margin = glyphBox.height() / 4;
    QImage canvas(glyphBox.size() + QSize(2 * margin, 2 * margin),
                  QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.translate(margin - glyphBox.x(), margin - glyphBox.y());
    for (const QGlyphRun& run : runs) {
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    painter.end();

    const QRect inside(QPoint(margin, margin), glyphBox.size());
    QImage outside = canvas;
    QPainter eraser(&outside);
    eraser.setCompositionMode(QPainter::CompositionMode_Clear);
    eraser.fillRect(inside, Qt::transparent);
    eraser.end();
    if (hasInk(outside, outside.rect())) {
        std::fprintf(stderr, "[%s]: the picture reaches outside its glyph box\n", emoji.name);
        return {};
    }
    if (!hasInk(canvas, inside)) {
        std::fprintf(stderr, "[%s]: the glyph draws nothing\n", emoji.name);
        return {};
    }
    return canvas.copy(inside);
}

QImage drawImage(const Emoji& emoji) {
    const QImage glyph = drawGlyphBox(emoji);
    if (glyph.isNull()) {
        return {};
    }
    const QImage scaled = glyph.scaledToHeight(kImageHeight, Qt::SmoothTransformation);
    if (scaled.width() > kImageWidth) {
        std::fprintf(stderr, "[%s]: %d pixels wide at %d pixels high\n", emoji.name, scaled.width(),
                     kImageHeight);
        return {};
    }
    QImage image(kImageWidth, kImageHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawImage(QPoint((kImageWidth - scaled.width()) / 2, 0), scaled);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool writeJson(const QDir& folder, const QString& fileName, const QJsonObject& object) {
    QFile file(folder.filePath(fileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) < 0 || !file.flush()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(file.fileName()),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing is shown: the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    if (!tokensValid()) {
        return 1;
    }
    const QString family = QFontInfo(QFont(QString::fromLatin1(kFontFamily))).family();
    if (family != QLatin1String(kFontFamily)) {
        std::fprintf(stderr, "the font \"%s\" is not installed (fonts-noto-color-emoji)\n",
                     kFontFamily);
        return 1;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make the folder %s\n", argv[1]);
        return 1;
    }

    QJsonObject imageByToken;
    QJsonObject tokenByImage;
    bool failed = false;
    for (qsizetype i = 0; i < static_cast<qsizetype>(kEmoji.size()); ++i) {
        const Emoji& emoji = kEmoji.at(static_cast<size_t>(i));
        const QString imageName = imageNameOf(i);
        imageByToken.insert(tokenOf(emoji), imageName);
        tokenByImage.insert(imageName, tokenOf(emoji));
        const QImage image = drawImage(emoji);
        const QString path = folder.filePath(imageName + QStringLiteral(".png"));
        if (image.isNull()) {
            failed = true;
        } else if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            failed = true;
        }
    }
    if (failed) {
        return 1;
    }
    if (!writeJson(folder, QStringLiteral("QBIMEmoji.json"), imageByToken) ||
        !writeJson(folder, QStringLiteral("QBIMChatEmoji.json"), tokenByImage)) {
        return 1;
    }
    std::printf("wrote %zu emoji images and their lists into %s\n", kEmoji.size(), argv[1]);
    return 0;
}
