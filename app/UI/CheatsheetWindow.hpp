#pragma once

#include <QWidget>

namespace wendlow {

struct CheatsheetContent;

// The content of the "What you can say" window: 460 points wide, as tall as its text.
class CheatsheetView : public QWidget {
    Q_OBJECT
public:
    explicit CheatsheetView(const CheatsheetContent& content, QWidget* parent = nullptr);
};

// The single "What you can say" window of the process: created on the first show(), kept
// when closed, brought to the front by every later show(). Main thread only.
struct CheatsheetWindow {
    CheatsheetWindow() = delete;
    static void show();
    // The window, null before the first show().
    static QWidget* window();
};

}  // namespace wendlow
