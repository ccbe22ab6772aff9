/*
 * Holds a group's state behind one mutex and derives its topics and placeholder image. Plain
 * accessors copy a value in or out under the lock through locked and assign, so no reference to
 * guarded data escapes. setGroupName is the one setter that signals, and it releases the lock
 * first. topic and sysTopic build their strings from the group id on first use and cache them, and
 * avatarPlaceHolder hands out one image shared by all groups.
 */
#include "model/im/QBIMGroupModel.h"

#include <QColor>
#include <QFile>
#include <QPainter>

#include "foundation/QBBoundedName.h"
#include "foundation/QBString.h"

namespace {

QImage generatedPlaceHolder() {
    const int size = QBIMGroupModel::kGeneratedPlaceHolderSize;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xD5, 0xD9, 0xDF));

    // Two neutral silhouettes side by side: a group, without any text or colour of its own.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor back(0xB4, 0xBA, 0xC3);
    const QColor front(0xF4, 0xF5, 0xF7);
    const auto person = [&painter, size](double centerX, double scale, const QColor& color) {
        painter.setBrush(color);
        const double headRadius = size * 0.11 * scale;
        painter.drawEllipse(QPointF(centerX, size * 0.36), headRadius, headRadius);
        const double bodyWidth = size * 0.42 * scale;
        const double bodyHeight = size * 0.34 * scale;
        painter.drawEllipse(QRectF(centerX - bodyWidth / 2, size * 0.52, bodyWidth, bodyHeight));
    };
    // The back figure is drawn first so that the front one covers it where they overlap.
    person(size * 0.59, 0.9, back);
    person(size * 0.43, 1.0, front);
    painter.end();
    return image;
}

QImage placeHolderImage() {
    // Initialised once, on the first call, with concurrent first calls waiting for it; the
    // resource is not looked up again afterwards.
    static const QImage image = [] {
        if (QFile::exists(QBIMGroupModel::kPlaceHolderResource)) {
            QImage loaded(QBIMGroupModel::kPlaceHolderResource);
            // A resource that exists but cannot be decoded gives a null image and falls through to
            // the drawn one.
            if (!loaded.isNull()) {
                return loaded;
            }
        }
        return generatedPlaceHolder();
    }();
    return image;
}

}  // namespace

QBIMGroupModel::QBIMGroupModel() = default;

QBIMGroupModel::QBIMGroupModel(const QString& groupId) : m_groupId(groupId) {}

QBIMGroupModel::~QBIMGroupModel() = default;

qint64 QBIMGroupModel::uid() const {
    return locked(m_uid);
}
void QBIMGroupModel::setUid(qint64 uid) {
    assign(m_uid, uid);
}
QString QBIMGroupModel::groupId() const {
    return locked(m_groupId);
}
void QBIMGroupModel::setGroupId(const QString& groupId) {
    assign(m_groupId, groupId);
}
QString QBIMGroupModel::groupName() const {
    return locked(m_groupName);
}
QString QBIMGroupModel::creator() const {
    return locked(m_creator);
}
void QBIMGroupModel::setCreator(const QString& creator) {
    assign(m_creator, creator);
}
QString QBIMGroupModel::avatar() const {
    return locked(m_avatar);
}
void QBIMGroupModel::setAvatar(const QString& avatar) {
    assign(m_avatar, avatar);
}
double QBIMGroupModel::joinTime() const {
    return locked(m_joinTime);
}
void QBIMGroupModel::setJoinTime(double joinTime) {
    assign(m_joinTime, joinTime);
}
QString QBIMGroupModel::notice() const {
    return locked(m_notice);
}
void QBIMGroupModel::setNotice(const QString& notice) {
    assign(m_notice, notice);
}
QString QBIMGroupModel::noticeEmail() const {
    return locked(m_noticeEmail);
}
void QBIMGroupModel::setNoticeEmail(const QString& noticeEmail) {
    assign(m_noticeEmail, noticeEmail);
}
double QBIMGroupModel::noticeCreateTime() const {
    return locked(m_noticeCreateTime);
}
void QBIMGroupModel::setNoticeCreateTime(double time) {
    assign(m_noticeCreateTime, time);
}
bool QBIMGroupModel::isSaved() const {
    return locked(m_isSaved);
}
void QBIMGroupModel::setIsSaved(bool isSaved) {
    assign(m_isSaved, isSaved);
}
quint64 QBIMGroupModel::state() const {
    return locked(m_state);
}
void QBIMGroupModel::setState(quint64 state) {
    assign(m_state, state);
}
// Returns a copy, so edits reach the group only through setMembers. The lock covers each call and
// not the span between them, so a list set by another thread in between is replaced.
std::optional<QList<QBIMGroupMember>> QBIMGroupModel::members() const {
    return locked(m_members);
}
void QBIMGroupModel::setMembers(std::optional<QList<QBIMGroupMember>> members) {
    assign(m_members, std::move(members));
}
qint64 QBIMGroupModel::banStatus() const {
    return locked(m_banStatus);
}
void QBIMGroupModel::setBanStatus(qint64 banStatus) {
    assign(m_banStatus, banStatus);
}
bool QBIMGroupModel::add() const {
    return locked(m_add);
}
void QBIMGroupModel::setAdd(bool add) {
    assign(m_add, add);
}
bool QBIMGroupModel::internal() const {
    return locked(m_internal);
}
void QBIMGroupModel::setInternal(bool internal) {
    assign(m_internal, internal);
}

void QBIMGroupModel::setGroupName(const QString& name) {
    // Bounded before anything lays it out, transliterates or names it to a screen reader.
    const QString groupName = QBBoundedName::shown(name);
    {
        std::lock_guard lock(m_mutex);
        // QString compares null equal to empty, so the second test lets a change from null to ""
        // count as a change.
        if (m_groupName == groupName && m_groupName.isNull() == groupName.isNull()) {
            return;
        }
        m_groupName = groupName;
    }
    // Outside the lock: observers may read the group back.
    Q_EMIT groupNameChanged();
}

QImage QBIMGroupModel::avatarPlaceHolder() const {
    return placeHolderImage();
}

// Callers must hold m_mutex: the id is read directly because groupId() would lock the
// non-recursive mutex again. For the id "a1b2", with first character "a", the chat format gives
// quillbox/group/a/a1b2/chat.
QString QBIMGroupModel::buildTopic(const QString& format) const {
    if (m_groupId.isEmpty()) {
        return QString();
    }
    return format.arg(QBString::firstCharacter(m_groupId), m_groupId);
}

QString QBIMGroupModel::topic() const {
    std::lock_guard lock(m_mutex);
    // An empty id yields a null string, which still tests as not built, so a later call tries
    // again once an id is set.
    if (m_topic.isNull()) {
        m_topic = buildTopic(kChatTopicFormat);
    }
    return m_topic;
}

QString QBIMGroupModel::sysTopic() const {
    std::lock_guard lock(m_mutex);
    if (m_sysTopic.isNull()) {
        m_sysTopic = buildTopic(kSysTopicFormat);
    }
    return m_sysTopic;
}

// The two ids are read one after the other, without holding both mutexes at once, so comparisons
// in opposite directions cannot deadlock. Two groups that both lack an id compare equal.
bool QBIMGroupModel::operator==(const QBIMGroupModel& other) const {
    return this == &other || groupId() == other.groupId();
}
