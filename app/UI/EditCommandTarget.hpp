#pragma once

namespace wendlow {

// A page that runs the Edit menu's Copy, Delete and Select All on its own selection (the
// Summary page's rows), where no text field has the focus. The menu finds it by walking up
// from the focused widget.
class EditCommandTarget {
public:
    virtual ~EditCommandTarget() = default;
    virtual void copyCommand() = 0;
    virtual void deleteCommand() = 0;
    virtual void selectAllCommand() = 0;
};

}  // namespace wendlow
