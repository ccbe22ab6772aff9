/*
 * Works out which window buttons stand on which side from GTK settings files. settingsDirectories
 * lists folders in order of preference for a caller to pass to fromSettingsFiles, which reads the
 * raw value with readSettingsFile and turns it into two lists with parse. An empty optional means
 * that a step found no answer and the search goes on.
 */
#include "ui/kit/QBWindowButtonLayout.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

std::optional<QBWindowButton::Kind> kindForName(const QString& name) {
    if (name == QLatin1String("close")) {
        return QBWindowButton::Kind::Close;
    }
    if (name == QLatin1String("maximize")) {
        return QBWindowButton::Kind::Maximize;
    }
    if (name == QLatin1String("minimize")) {
        return QBWindowButton::Kind::Minimize;
    }
    return std::nullopt;
}

}  // namespace

std::optional<QBWindowButtonLayout> QBWindowButtonLayout::parse(const QString& text) {
    const QString trimmed = text.trimmed();
    // Blank text is no answer, whereas ":" alone is a valid layout with no button on either side.
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    QBWindowButtonLayout layout;
    // Without a colon every name is on the left; a second colon ends the right side.
    const QStringList sides = trimmed.split(QLatin1Char(':'));
    for (int index = 0; index < sides.size() && index < 2; ++index) {
        QList<Kind>& side = index == 0 ? layout.left : layout.right;
        for (const QString& name : sides[index].split(QLatin1Char(','))) {
            const std::optional<Kind> kind = kindForName(name.trimmed().toLower());
            // Unknown names are dropped and a kind the layout already contains is not added again:
            // " Close , foo:maximize" gives close on the left and maximize on the right.
            if (kind && !layout.contains(*kind)) {
                side.append(*kind);
            }
        }
    }
    return layout;
}

std::optional<QString> QBWindowButtonLayout::readSettingsFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened and one without the key both give nullopt. A key with nothing
    // after its equals sign gives an empty string, which parse then rejects.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return std::nullopt;
    }
    // A key file as GTK reads it; QSettings would split the value at its commas.
    QTextStream stream(&file);
    bool inSettings = false;
    std::optional<QString> value;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            // Every group header sets the flag afresh, so keys of other groups are passed over.
            inSettings = line == QLatin1String("[Settings]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inSettings || equals < 0 || line.left(equals).trimmed() != kGtkSettingKey) {
            continue;
        }
        QString text = line.mid(equals + 1).trimmed();
        // The length test keeps a lone quote, which both starts and ends the text, from passing as
        // a pair.
        if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) &&
            text.endsWith(QLatin1Char('"'))) {
            text = text.mid(1, text.size() - 2);
        }
        value = text;  // the last one counts, as in GTK
    }
    return value;
}

std::optional<QBWindowButtonLayout> QBWindowButtonLayout::fromSettingsFiles(
    const QStringList& configDirs) {
    for (const QString& dir : configDirs) {
        // The folder outranks the version: gtk-4.0 in the first folder is tried before gtk-3.0 in
        // the second. A blank value does not stop the search.
        for (const char* version : {"gtk-3.0", "gtk-4.0"}) {
            const QString path =
                QDir(dir).filePath(QLatin1String(version) + QStringLiteral("/settings.ini"));
            if (const std::optional<QString> text = readSettingsFile(path)) {
                if (std::optional<QBWindowButtonLayout> layout = parse(*text)) {
                    return layout;
                }
            }
        }
    }
    return std::nullopt;
}

QStringList QBWindowButtonLayout::settingsDirectories() {
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A variable that is unset and one set to nothing both take the default.
    if (home.isEmpty()) {
        home = QDir::home().filePath(QStringLiteral(".config"));
    }
    dirs.append(home);
    QString system = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (system.isEmpty()) {
        system = QStringLiteral("/etc/xdg");
    }
    // Empty parts are skipped, since QDir would take an empty path for the working directory:
    // "/a::/b" gives /a and /b.
    for (const QString& dir : system.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        dirs.append(dir);
    }
    dirs.append(QStringLiteral("/etc"));
    // Keeps the first of equal entries, so the order of preference stands.
    dirs.removeDuplicates();
    return dirs;
}
