#pragma once

#include <QImage>
#include <QWidget>

class QLabel;
class QScrollArea;
class QBIndicator;

// The picture preview window: one shared window, like a system preview panel, that shows a
// picture from memory. It opens zoomed to fit (never above 100% until the user zooms);
// Ctrl+wheel, "+" and "-" zoom, "0" fits again, Escape closes. While the full picture loads it
// shows a stand-in (the thumbnail) under a spinner; when the load fails it says so and keeps
// the stand-in. Not modal. Main thread only.
class QBImagePreviewPanel : public QWidget {
    Q_OBJECT

public:
    // Names one preview: an answer for an earlier one is dropped.
    using Token = quint64;

    static constexpr double kZoomStep = 1.25;
    static constexpr double kMinimumZoom = 0.02;
    static constexpr double kMaximumZoom = 16;
    // The window opens at most this share of the screen's free area, and at least kMinimumSize.
    static constexpr double kScreenShare = 0.8;
    static constexpr QSize kMinimumSize{360, 270};

    // The window of the process; tests may make their own.
    static QBImagePreviewPanel& shared();

    explicit QBImagePreviewPanel(QWidget* parent = nullptr);

    // Starts a preview: shows the stand-in (may be null) with a spinner until finishPreview or
    // failPreview with the token returned.
    Token beginPreview(const QImage& standIn);
    // The full picture of the preview; nothing when another preview began since.
    void finishPreview(Token token, const QImage& image);
    void failPreview(Token token);
    // Shows a picture that needs no loading.
    void showImage(const QImage& image);
    // Shows the window (sized for its picture when it was closed) in front, with the focus.
    void present();

    const QImage& image() const { return m_image; }
    bool isLoading() const;
    bool hasFailed() const;
    QString failureText() const;
    double zoom() const { return m_zoom; }
    // True until the user zooms: the picture follows the window's size.
    bool isFitting() const { return m_fitting; }
    // The zoom that fits the whole picture in the window, at most 1.
    double fitZoom() const;
    // The part of the window the picture is shown in.
    QSize viewportSize() const;

    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void setZoom(double zoom);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Canvas;
    class SpinnerBadge;

    void setPicture(const QImage& image);
    void applyZoom();
    void setFailed(bool failed);
    void placeOverlays();
    QSize windowSizeFor(const QImage& image) const;

    QScrollArea* m_scrollArea = nullptr;
    Canvas* m_canvas = nullptr;
    SpinnerBadge* m_spinnerBadge = nullptr;
    QBIndicator* m_indicator = nullptr;
    QLabel* m_failureLabel = nullptr;
    QImage m_image;
    Token m_token = 0;
    double m_zoom = 1;
    bool m_fitting = true;
};
