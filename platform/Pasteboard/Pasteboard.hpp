#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One item of the clipboard: its data under each type it offers (MIME types or X11
// target names; the bytes as they are).
using PasteboardItem = std::map<std::string, std::string>;

// The general clipboard. The change count goes up whenever anyone writes to it, this
// process included, so a saved count tells whether the content is still the one written.
class Pasteboard {
public:
    static constexpr const char* plainText = "text/plain;charset=utf-8";
    // Marks content that clipboard-history tools should not keep.
    static constexpr const char* transient = "org.nspasteboard.TransientType";

    virtual ~Pasteboard() = default;
    // Every item with every type whose data could be read, in clipboard order.
    virtual std::vector<PasteboardItem> items() = 0;
    virtual std::int64_t changeCount() = 0;
    // Replaces the whole content (no items: clears it). Returns the change count after it.
    virtual std::int64_t write(const std::vector<PasteboardItem>& items) = 0;
    // The plain text of the first item that has one.
    virtual std::optional<std::string> string();

    // Replaces the content with one text item, with `extraTypes` beside it holding empty data.
    std::int64_t writeString(const std::string& text, const std::vector<std::string>& extraTypes = {});
};

// The clipboard of a test: a list of items and a counter.
class MemoryPasteboard : public Pasteboard {
public:
    std::vector<PasteboardItem> items() override;
    std::int64_t changeCount() override;
    std::int64_t write(const std::vector<PasteboardItem>& items) override;
    int writeCount() const { return writes_; }

private:
    std::vector<PasteboardItem> items_;
    std::int64_t count_ = 0;
    int writes_ = 0;
};

}  // namespace platform
