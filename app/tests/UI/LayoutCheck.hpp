#pragma once

// What a person notices in a window, checked on its widgets: nothing reaches past the window
// or is cut by its parent, nothing is smaller than its size hints allow, one-line texts are
// shown whole, and icons are not blank.

#include <QImage>
#include <QWidget>

#include <string>
#include <vector>

namespace wendlow::test {

// Every fault found in the visible widgets of `window`, one readable line each.
std::vector<std::string> layoutFaults(QWidget& window);
// The faults joined for a test message.
std::string joined(const std::vector<std::string>& faults);

// Whether every pixel of `image` (within `area` when given) has the same colour.
bool isBlank(const QImage& image, QRect area = {});
// The number of distinct colours, at most `limit` counted.
int colourCount(const QImage& image, QRect area = {}, int limit = 64);

// Saves `w.grab()` as "<build>/screenshots/<name>.png" and returns the picture.
QImage saveScreenshot(QWidget& w, const std::string& name);

}  // namespace wendlow::test
