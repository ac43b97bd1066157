#include "app/UI/RecordingDrag.hpp"

#include "app/Store/RecordingStore.hpp"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace wendlow {

bool DragSourceView::isDragging = false;

std::optional<RecordingWriter> RecordingWriter::make(const std::filesystem::path& url, const std::string& fileName,
                                                     const RecordingStore& store) {
    auto link = store.dragLink(url, fileName);
    if (!link) return std::nullopt;
    return RecordingWriter(*link);
}

DragSourceView::DragSourceView(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    // The drag source takes every mouse event itself.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_Hover);
}

QSize DragSourceView::sizeHint() const { return content_->sizeHint(); }

bool DragSourceView::passesThreshold(QPointF down, QPointF now) {
    const double dx = now.x() - down.x(), dy = now.y() - down.y();
    return std::sqrt(dx * dx + dy * dy) > threshold;
}

void DragSourceView::enterEvent(QEnterEvent*) {
    if (onHover) onHover(true);
}

void DragSourceView::leaveEvent(QEvent*) {
    if (onHover) onHover(false);
}

void DragSourceView::mousePressEvent(QMouseEvent* e) {
    downAt_ = e->scenePosition();
    e->accept();
}

void DragSourceView::mouseReleaseEvent(QMouseEvent* e) {
    downAt_.reset();
    e->accept();
}

void DragSourceView::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
    if (!downAt_) return;
    if (!passesThreshold(*downAt_, e->scenePosition())) return;
    downAt_.reset();
    startDrag();
}

void DragSourceView::startDrag() {
    const RecordingStore& s = store ? *store : RecordingStore::standard();
    auto writer = RecordingWriter::make(url, fileName, s);
    if (!writer) return;
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(writer->linkURL().string()))});
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QPixmap picture = content_->grab();
    if (!picture.isNull()) drag->setPixmap(picture);
    isDragging = true;
    const Qt::DropAction result = drag->exec(Qt::CopyAction, Qt::CopyAction);
    isDragging = false;
    if (onHover) onHover(false);
    if (onDragEnded) onDragEnded(result);
}

}  // namespace wendlow
