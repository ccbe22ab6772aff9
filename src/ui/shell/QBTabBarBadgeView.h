#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A red count badge: white text on a red pill, at least a circle of its height. Clicks go to
// what lies under it. Screen readers read it as text saying how many are unread
// (QBTabBarBadgeAccessible).
class QBTabBarBadgeView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 20;
    // The text is drawn slightly smaller than the badge's own font.
    static constexpr double kScale = 0.9;
    // Counts from this one on show as "99+".
    static constexpr qint64 kCountCap = 100;
    static QColor defaultColor();  // red

    // The text a badge shows for a count: empty at 0 (and below), "99+" from kCountCap.
    static QString textForCount(qint64 count);

    explicit QBTabBarBadgeView(QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    // Resizes to fit the text: kHeight high, as wide as the text needs and never narrower.
    void sizeToFit();
    // The pill's fill and frame; red unless set.
    void setColor(const QColor& color);
    const QColor& color() const { return m_color; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;

    QString m_text;
    QColor m_color = defaultColor();
};
