#include "app/UI/Symbols.hpp"

#include <QApplication>
#include <QStyle>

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
    if (it == table().end()) return QIcon();
    QIcon fallback = qApp ? qApp->style()->standardIcon(it->second.fallback) : QIcon();
    return QIcon::fromTheme(QString::fromUtf8(it->second.theme), fallback);
}

}  // namespace wendlow::Symbols
