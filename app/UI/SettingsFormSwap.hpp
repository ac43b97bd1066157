#pragma once

class QScrollArea;
class QWidget;

namespace wendlow {

// Puts freshly built form content into the scroll area of a preferences page in place of
// the old content, keeping the scroll position and the keyboard focus (the control of the
// same name), so that a change that shows or hides rows does not move the page under the
// user. The old content is deleted once control returns to the event loop.
void swapFormContent(QScrollArea& area, QWidget* content);

}  // namespace wendlow
