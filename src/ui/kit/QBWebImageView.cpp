/*
 * Ties one image load at a time to a view through a ticket kept in a child object of that view.
 * The label and full-size overloads end in the one with maxPixelSize, which cancels the old load,
 * shows the placeholder and asks the loader for the picture. A nonzero ticket stands for a load
 * not yet answered, and cancel uses it to end that load.
 */
#include "ui/kit/QBWebImageView.h"

#include <QLabel>
#include <QPixmap>

#include <memory>

#include "foundation/QBMainThread.h"

QBWebImageView::QBWebImageView(QWidget* view) : QObject(view) {}

QBWebImageView::~QBWebImageView() {
    // The loader's callback holds a bare pointer to this object, so the load has to end before the
    // object does.
    cancel();
}

QBWebImageView* QBWebImageView::find(const QWidget* view) {
    return view ? view->findChild<QBWebImageView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void QBWebImageView::cancel() {
    if (m_ticket != 0 && m_loader) {
        m_loader->cancelLoad(m_ticket);
    }
    m_ticket = 0;
}

void QBWebImageView::setImageWithUrl(QLabel* view, const QString& address,
                                     const QImage& placeholder, Completion completion,
                                     QBImageLoader* loader) {
    if (!view) {
        return;
    }
    // Held weakly, so a setter run after the label is gone does nothing.
    const QPointer<QLabel> label(view);
    setImageWithUrl(
        view, address, placeholder,
        [label](const QImage& image) {
            if (label) {
                label->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
            }
        },
        std::move(completion), loader);
}

void QBWebImageView::setImageWithUrl(QWidget* view, const QString& address,
                                     const QImage& placeholder, Setter setter,
                                     Completion completion, QBImageLoader* loader) {
    setImageWithUrl(view, address, 0, placeholder, std::move(setter), std::move(completion),
                    loader);
}

void QBWebImageView::setImageWithUrl(QWidget* view, const QString& address, int maxPixelSize,
                                     const QImage& placeholder, Setter setter,
                                     Completion completion, QBImageLoader* loader) {
    QBMainThread::assertMainThread("QBWebImageView::setImageWithUrl");
    if (!view || !setter) {
        return;
    }
    QBWebImageView* state = find(view);
    if (!state) {
        state = new QBWebImageView(view);
    }
    // Comes before m_loader is replaced, because a ticket means something only to the loader that
    // issued it.
    state->cancel();
    state->m_loader = loader ? loader : &QBImageLoader::shared();
    state->m_address = address;
    // Has to precede loadImage: a picture delivered during that call would otherwise be covered by
    // the placeholder.
    setter(placeholder);

    // Runs only for the view's current load: a replaced or deleted view's load is cancelled.
    // A picture in memory comes before loadImage returns.
    const auto answered = std::make_shared<bool>(false);
    const QBImageLoader::Ticket ticket = state->m_loader->loadImage(
        address, maxPixelSize,
        [state, answered, setter, placeholder, completion = std::move(completion)](
            const QImage& image, const QBError& error) {
            *answered = true;
            // Cleared first, so the setter and the completion see the view as no longer loading,
            // and a load started from the completion keeps its own ticket.
            state->m_ticket = 0;
            setter(image.isNull() ? placeholder : image);
            if (completion) {
                completion(image, error);
            }
        });
    // After an answer inside loadImage, storing the ticket would leave isLoading true or overwrite
    // that of a load the completion started. The flag lives outside state because the completion
    // may also have deleted the view.
    if (!*answered) {
        state->m_ticket = ticket;
    }
}

void QBWebImageView::cancelImageLoad(QWidget* view) {
    if (QBWebImageView* state = find(view)) {
        state->cancel();
    }
}

QString QBWebImageView::imageAddress(const QWidget* view) {
    const QBWebImageView* state = find(view);
    return state ? state->m_address : QString();
}

bool QBWebImageView::isLoading(const QWidget* view) {
    const QBWebImageView* state = find(view);
    return state && state->m_ticket != 0;
}
