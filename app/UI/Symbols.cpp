#include "app/UI/Symbols.hpp"

#include "app/UI/SymbolArt.hpp"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QSvgRenderer>

#include <cmath>
#include <map>

namespace wendlow::Symbols {

namespace {

struct Entry {
    const char* theme;
    QStyle::StandardPixmap fallback;
};

const std::map<std::string, Entry>& table() {
    static const std::map<std::string, Entry> t{
        {"chart.bar.xaxis", {"x-office-spreadsheet", QStyle::SP_FileDialogDetailedView}},
        {"character.book.closed", {"accessories-dictionary", QStyle::SP_FileDialogInfoView}},
        {"textformat", {"format-text-bold", QStyle::SP_FileDialogListView}},
        {"gearshape", {"preferences-system", QStyle::SP_ComputerIcon}},
        {"lock.shield", {"security-high", QStyle::SP_MessageBoxInformation}},
        {"lock.shield.fill", {"security-high", QStyle::SP_MessageBoxInformation}},
        {"questionmark.circle", {"help-about", QStyle::SP_MessageBoxQuestion}},
        {"doc.on.doc", {"edit-copy", QStyle::SP_FileIcon}},
        {"checkmark", {"object-select", QStyle::SP_DialogApplyButton}},
        {"trash", {"edit-delete", QStyle::SP_TrashIcon}},
        {"play.fill", {"media-playback-start", QStyle::SP_MediaPlay}},
        {"stop.fill", {"media-playback-stop", QStyle::SP_MediaStop}},
        {"waveform", {"audio-x-generic", QStyle::SP_MediaVolume}},
        {"square.and.arrow.up", {"document-save-as", QStyle::SP_DialogSaveButton}},
        {"arrow.down.circle", {"go-down", QStyle::SP_ArrowDown}},
        {"calendar", {"x-office-calendar", QStyle::SP_FileDialogContentsView}},
        {"magnifyingglass", {"edit-find", QStyle::SP_FileDialogContentsView}},
        {"minus.circle", {"list-remove", QStyle::SP_DialogCancelButton}},
        {"app", {"application-x-executable", QStyle::SP_DesktopIcon}},
        {"mic", {"audio-input-microphone", QStyle::SP_MediaVolume}},
        {"cpu", {"cpu", QStyle::SP_ComputerIcon}},
        {"sparkles", {"starred", QStyle::SP_DialogYesButton}},
        {"network", {"network-workgroup", QStyle::SP_DriveNetIcon}},
        {"internaldrive", {"drive-harddisk", QStyle::SP_DriveHDIcon}},
        {"text.book.closed", {"accessories-dictionary", QStyle::SP_FileDialogInfoView}},
        {"chevron.left.forwardslash.chevron.right", {"text-x-script", QStyle::SP_FileIcon}},
    };
    return t;
}

}  // namespace

std::string themeName(const std::string& name) {
    auto it = table().find(name);
    return it == table().end() ? std::string() : it->second.theme;
}

QIcon icon(const std::string& name) {
    auto it = table().find(name);
    QIcon own;
    if (!symbolArt(name).empty() && qApp) {
        const QColor ink = qApp->palette().color(QPalette::WindowText);
        for (int size : {16, 24, 32, 48}) own.addPixmap(pixmap(name, size, ink));
    }
    // The application's own drawings come first, so that every symbol on a page shares one
    // monochrome line style whatever icon theme the desktop has.
    if (!own.isNull() || it == table().end()) return own;
    const QIcon themed = QIcon::fromTheme(QString::fromUtf8(it->second.theme));
    if (!themed.isNull()) return themed;
    return qApp ? qApp->style()->standardIcon(it->second.fallback) : QIcon();
}

QPixmap pixmap(const std::string& name, int size, const QColor& colour, qreal ratio) {
    const std::string_view art = symbolArt(name);
    if (art.empty() || size <= 0) return {};
    QSvgRenderer renderer(QByteArray(art.data(), qsizetype(art.size())));
    if (!renderer.isValid()) return {};
    const int side = int(std::ceil(size * ratio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, side, side));
    // The drawing is black on transparent: it takes the colour, keeping its coverage.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), colour);
    p.end();
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(ratio);
    return out;
}

bool paint(QPainter& painter, const std::string& name, const QRectF& box, const QColor& colour) {
    const double side = std::min(box.width(), box.height());
    if (side <= 0) return false;
    const qreal ratio = std::max<qreal>(2, painter.device() ? painter.device()->devicePixelRatioF() : 1);
    const QPixmap pm = pixmap(name, int(std::ceil(side)), colour, ratio);
    if (pm.isNull()) return false;
    const QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, pm, QRectF(pm.rect()));
    painter.restore();
    return true;
}

}  // namespace wendlow::Symbols
