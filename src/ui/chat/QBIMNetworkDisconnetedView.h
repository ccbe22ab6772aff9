#pragma once

#include <QLabel>

#include "ui/kit/QBBaseView.h"

class QBLabel;

// The red band a list shows across its top while the network is down: a warning mark and the
// "NetworkDisconneted" text, centred together. The page that shows it gives it its place.
class QBIMNetworkDisconnetedView : public QBBaseView {
    Q_OBJECT

public:
    static inline const QString kImageName = QStringLiteral("IMDisconnectError");
    static inline const QString kTextKey = QStringLiteral("NetworkDisconneted");
    static constexpr QRgb kBackgroundColor = 0xEA8686;
    static constexpr int kImageSize = 14;
    // The text's centre lies this far right of the band's; the mark this far left of the text.
    static constexpr int kTextCentreOffset = 2;
    static constexpr int kImageToText = 2;

    explicit QBIMNetworkDisconnetedView(QWidget* parent = nullptr);

    QLabel* imageView() const { return m_imageView; }
    QBLabel* textLabel() const { return m_textLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBIMNetworkDisconnetedView_commonInit();
    void layoutViews();

    QLabel* m_imageView = nullptr;
    QBLabel* m_textLabel = nullptr;
};
