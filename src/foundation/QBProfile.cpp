/*
 * Holds the process-wide profile name behind one mutex and works out which name the command line
 * or environment asks for. At start, the result of nameFromArguments is meant to go through
 * setName, which validates it. Once freeze has run, setName refuses a different name, so folder
 * names already derived through suffixed stay valid.
 */
#include "foundation/QBProfile.h"

#include <QRegularExpression>

#include <mutex>

namespace {

struct ProfileState {
    std::mutex mutex;
    QString name;
    bool frozen = false;
};

ProfileState& state() {
    static ProfileState instance;
    return instance;
}

}  // namespace

QString QBProfile::name() {
    ProfileState& s = state();
    std::lock_guard lock(s.mutex);
    return s.name;
}

// The pattern lets dots through, so "." and ".." are refused by hand: as path components they mean
// the current and the parent folder.
bool QBProfile::isValidName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return !name.isEmpty() && name.size() <= kMaxNameLength && name != QStringLiteral(".") &&
           name != QStringLiteral("..") && pattern.match(name).hasMatch();
}

bool QBProfile::setName(const QString& name, QString* error) {
    if (!name.isEmpty() && !isValidName(name)) {
        if (error) {
            *error = QStringLiteral(
                         "profile name \"%1\" may only hold letters, digits, \".\", \"_\" "
                         "and \"-\" (at most %2)")
                         .arg(name)
                         .arg(kMaxNameLength);
        }
        return false;
    }
    ProfileState& s = state();
    std::lock_guard lock(s.mutex);
    // Check and write share one lock, so freeze cannot slip in between. Setting the same name
    // again after freezing still succeeds.
    if (s.frozen && s.name != name) {
        if (error) {
            *error = QStringLiteral("the profile is chosen before any folder is used");
        }
        return false;
    }
    s.name = name;
    return true;
}

QString QBProfile::nameFromArguments(const QStringList& arguments, QString* error) {
    // Index 0 is the program name. The first match wins, and an explicit "--profile=" gives the
    // default profile without consulting the environment.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == kOption) {
            if (i + 1 >= arguments.size()) {
                if (error) {
                    *error = QStringLiteral("%1 needs a name").arg(kOption);
                }
                return {};
            }
            return arguments.at(i + 1);
        }
        if (argument.startsWith(kOption + QLatin1Char('='))) {
            // For "--profile=work" the option has 9 characters, so mid(10) gives "work".
            return argument.mid(kOption.size() + 1);
        }
    }
    return qEnvironmentVariable(kEnvironmentVariable.toLatin1().constData());
}

QString QBProfile::suffixed(const QString& base, const QString& profile) {
    return profile.isEmpty() ? base : base + QLatin1Char('-') + profile;
}

void QBProfile::freeze() {
    ProfileState& s = state();
    std::lock_guard lock(s.mutex);
    s.frozen = true;
}
