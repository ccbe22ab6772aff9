#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QTimer>

#include <memory>

#include "ui/kit/QBIMBubbleStyle.h"

class QLabel;
class QBLabel;

// A voice clip's bubble content: a clear button showing the clip's length ("12"") beside a
// sound-wave picture, which plays through its frames while the clip "plays". Incoming clips
// have the picture at the right, one's own at the left.
class QBIMBubbleVoiceView : public QAbstractButton {
    Q_OBJECT

public:
    enum Direction { kNone = 0, kIncoming = 1, kOutgoing = 2 };

    static constexpr int kImageSide = 20;
    // Points, as the rows' other texts: 15 pixels of a 72-dpi design.
    static constexpr double kSecondsFontSize = 11.25;
    // The wave's frames, shown in turn while animating.
    static constexpr int kFrameCount = 3;
    static constexpr int kFrameMilliseconds = 300;

    static inline const QString kIncomingImage = QStringLiteral("IMVoiceLeft");
    static inline const QString kOutgoingImage = QStringLiteral("IMVoiceRight");

    explicit QBIMBubbleVoiceView(QWidget* parent = nullptr);

    bool animates() const { return m_animates; }
    // Plays the wave's frames while on; shows the still picture while off.
    void setAnimates(bool animates);
    int direction() const { return m_direction; }
    // 1 or 2 place and pick the pictures of that direction; any other value shows none.
    void setDirection(int direction);
    qint64 seconds() const { return m_seconds; }
    void setSeconds(qint64 seconds);

    QLabel* voiceImageView() const { return m_voiceImageView; }
    QBLabel* secondsLabel() const { return m_secondsLabel; }
    // The picture's name now: the still one, a frame ("IMVoiceLeft_2"), or empty for none.
    const QString& shownImageName() const { return m_shownImageName; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void IMBubbleVoiceView_commonInit();
    void layoutParts();
    void showImage(const QString& name);
    void showNextFrame();
    QString staticImageName() const;
    // The seconds and the wave are drawn in one colour.
    void setForegroundColor(const QColor& color);

    QBLabel* m_secondsLabel = nullptr;
    QLabel* m_voiceImageView = nullptr;
    QTimer m_frameTimer;
    std::shared_ptr<const QBIMBubbleStyle> m_style;
    QColor m_imageColor;
    QString m_shownImageName;
    int m_frame = 0;
    int m_direction = kNone;
    qint64 m_seconds = 0;
    bool m_animates = false;
};
