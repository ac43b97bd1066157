#pragma once

#include <QPoint>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace wendlow {

class RecordingStore;

// Makes the link handed to a drop target: a hard link (or copy) of the recording under the
// readable name in the drag folder. No writer when neither can be made.
class RecordingWriter {
public:
    static std::optional<RecordingWriter> make(const std::filesystem::path& url, const std::string& fileName,
                                               const RecordingStore& store);
    const std::filesystem::path& linkURL() const { return linkURL_; }

private:
    explicit RecordingWriter(std::filesystem::path link) : linkURL_(std::move(link)) {}
    std::filesystem::path linkURL_;
};

// Hosts a small content widget and drags it out as the recording file: a press moved more
// than 4 points starts one drag (copy only) of the readable-named link. Clicks never reach
// the content.
class DragSourceView : public QWidget {
    Q_OBJECT
public:
    explicit DragSourceView(QWidget* content, QWidget* parent = nullptr);

    std::filesystem::path url = "/";
    std::string fileName = "Voice note";
    std::function<void(bool)> onHover;
    const RecordingStore* store = nullptr;  // RecordingStore::standard() when null

    // True from the start of a drag session until it ends (main thread only).
    static bool isDragging;
    static constexpr double threshold = 4;
    // Whether a move from `down` to `now` starts a drag.
    static bool passesThreshold(QPointF down, QPointF now);

    QWidget* content() const { return content_; }
    QSize sizeHint() const override;
    // Called with the drag's result when a session ended (tests).
    std::function<void(Qt::DropAction)> onDragEnded;

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void startDrag();
    QWidget* content_;
    std::optional<QPointF> downAt_;
};

}  // namespace wendlow
