#pragma once

#include "ui/kit/QBBaseViewController.h"

class QLabel;

// The detail side's page while nothing is chosen: a faint contacts picture in the middle of the
// theme's page colour, and nothing else to read or press.
class QBContactDetailBlankPageViewController : public QBBaseViewController {
    Q_OBJECT

public:
    static constexpr int kPictureSize = 96;
    static constexpr double kPictureOpacity = 0.35;
    static inline const QString kPictureImage = QStringLiteral("ContactPerson");

    explicit QBContactDetailBlankPageViewController(QObject* parent = nullptr);

    QLabel* pictureView() const { return m_pictureView; }

protected:
    QWidget* loadView() override;

private:
    QLabel* m_pictureView = nullptr;
};
