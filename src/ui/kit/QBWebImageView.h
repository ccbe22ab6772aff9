#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "ui/kit/QBImageLoader.h"

class QLabel;
class QWidget;

// Loads the picture of an address into a view through the image loader, showing a placeholder
// until it arrives, and for good when it does not. Each view has at most one load: a new
// address replaces the load in progress, and a view that is deleted or given another address
// never receives the earlier picture (nor does that load's completion run). The state lives in
// a small object parented to the view. Main thread only.
class QBWebImageView : public QObject {
    Q_OBJECT

public:
    using Completion = QBImageLoader::Completion;
    // Puts a picture (or the placeholder, possibly null) into the view.
    using Setter = std::function<void(const QImage&)>;

    // The label shows the picture as its pixmap.
    static void setImageWithUrl(QLabel* view, const QString& address,
                                const QImage& placeholder = QImage(), Completion completion = {},
                                QBImageLoader* loader = nullptr);
    // Any view, through a setter of its own.
    static void setImageWithUrl(QWidget* view, const QString& address, const QImage& placeholder,
                                Setter setter, Completion completion = {},
                                QBImageLoader* loader = nullptr);
    // The same, the picture decoded with no side longer than maxPixelSize (0: the full size).
    static void setImageWithUrl(QWidget* view, const QString& address, int maxPixelSize,
                                const QImage& placeholder, Setter setter,
                                Completion completion = {}, QBImageLoader* loader = nullptr);
    // Ends the view's load in progress; the view keeps what it shows.
    static void cancelImageLoad(QWidget* view);
    // The address last given to the view; empty when none.
    static QString imageAddress(const QWidget* view);
    // True while the view waits for its picture.
    static bool isLoading(const QWidget* view);

    ~QBWebImageView() override;

private:
    explicit QBWebImageView(QWidget* view);
    static QBWebImageView* find(const QWidget* view);
    void cancel();

    QPointer<QBImageLoader> m_loader;
    QBImageLoader::Ticket m_ticket = 0;
    QString m_address;
};
