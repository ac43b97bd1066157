#pragma once

#include "platform/Error.hpp"
#include "platform/Pasteboard/Pasteboard.hpp"

#include <memory>
#include <string>

namespace platform {

enum class PasteboardFailure { noDisplay };

class PasteboardError : public CaseError<PasteboardFailure> {
public:
    PasteboardError(PasteboardFailure failure, const std::string& detail);
};

// The X11 CLIPBOARD selection, served from a thread of its own ("wendlow.clipboard").
// X11 keeps no copy of the clipboard: whoever owns the selection serves it, so writing
// means owning the selection and serving the written data until someone else takes it.
// Reading asks the owner for its list of targets and for each one's data (large data in
// increments), so the content can be saved and served again later. One item only: writing
// several keeps the first. The plain-text type is also served as UTF8_STRING, STRING,
// TEXT and text/plain. Targets with 16- or 32-bit data are not kept.
class X11Pasteboard : public Pasteboard {
public:
    // Empty display name: $DISPLAY. Throws PasteboardError when the display can't be opened.
    explicit X11Pasteboard(std::string displayName = {});
    ~X11Pasteboard() override;
    X11Pasteboard(const X11Pasteboard&) = delete;
    X11Pasteboard& operator=(const X11Pasteboard&) = delete;

    std::vector<PasteboardItem> items() override;
    std::int64_t changeCount() override;
    std::int64_t write(const std::vector<PasteboardItem>& items) override;
    // Whether this process serves the clipboard now.
    bool ownsClipboard();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
