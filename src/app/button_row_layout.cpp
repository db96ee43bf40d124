/*
 * Arrange works out rectangles and height for a width without touching a widget, so heightForWidth
 * can ask about widths the bar does not have, and setGeometry applies the same result. AtOwnPlaces
 * chooses between the two arrangements for the buttons and the caption alike. Indexes run over the
 * buttons first and the caption last, and changes to the items call invalidate so that Qt asks for
 * the sizes again.
 */
#include "app/button_row_layout.h"

#include <algorithm>
#include <utility>

#include <QWidget>

TButtonRowLayout::TButtonRowLayout(QWidget* bar, TMetrics metrics) : QLayout(bar), FMetrics(metrics) {
    setContentsMargins(0, 0, 0, 0);
}

// takeAt(0) hands out the buttons in turn, then the caption, and returns nullptr once nothing is
// left.
TButtonRowLayout::~TButtonRowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void TButtonRowLayout::SetCaption(QWidget* caption) {
    addChildWidget(caption);
    // Frees only the layout item of an earlier caption; a QWidgetItem does not own its widget.
    delete FCaption;
    FCaption = new QWidgetItem(caption);
    invalidate();
}

void TButtonRowLayout::AddButton(QWidget* button, int x) {
    addChildWidget(button);
    FButtons.push_back({new QWidgetItem(button), x});
    invalidate();
}

void TButtonRowLayout::addItem(QLayoutItem* item) {
    const int x = FButtons.empty()
                      ? FMetrics.Gap
                      : FButtons.back().X + FButtons.back().Item->sizeHint().width() + FMetrics.Gap;
    FButtons.push_back({item, x});
    invalidate();
}

int TButtonRowLayout::count() const {
    return static_cast<int>(FButtons.size()) + (FCaption ? 1 : 0);
}

// The caption comes after the buttons.
QLayoutItem* TButtonRowLayout::itemAt(int index) const {
    if (index >= 0 && index < static_cast<int>(FButtons.size())) return FButtons[index].Item;
    return index == static_cast<int>(FButtons.size()) ? FCaption : nullptr;
}

QLayoutItem* TButtonRowLayout::takeAt(int index) {
    QLayoutItem* item = nullptr;
    if (index >= 0 && index < static_cast<int>(FButtons.size())) {
        item = FButtons[index].Item;
        FButtons.erase(FButtons.begin() + index);
    } else if (index == static_cast<int>(FButtons.size())) {
        // Cleared as it is handed out: the caller owns the item now, and the destructor must not
        // delete it again.
        item = std::exchange(FCaption, nullptr);
    }
    if (item) invalidate();
    return item;
}

bool TButtonRowLayout::AtOwnPlaces(int width) const {
    for (const TButtonItem& b : FButtons)
        if (b.X + b.Item->sizeHint().width() + FMetrics.Gap > width) return false;
    return true;
}

std::vector<QRect> TButtonRowLayout::Arrange(int width, int* height) const {
    std::vector<QRect> places;
    int bottom = FMetrics.Top;
    if (AtOwnPlaces(width)) {
        for (const TButtonItem& b : FButtons) {
            places.emplace_back(QPoint(b.X, FMetrics.Top), b.Item->sizeHint());
            bottom = std::max(bottom, places.back().bottom() + 1);
        }
    } else {
        // Closed up from the left, a new row when the next button would pass the right end; a row
        // holds at least one button.
        int x = FMetrics.Gap;
        int y = FMetrics.Top;
        int rowHeight = 0;
        for (const TButtonItem& b : FButtons) {
            const QSize size = b.Item->sizeHint();
            // With Gap 6 and width 120, buttons 50 wide go to x 6 and 62 (62 + 50 + 6 = 118); the
            // third would need 174 and starts a new row at x 6.
            if (x > FMetrics.Gap && x + size.width() + FMetrics.Gap > width) {
                x = FMetrics.Gap;
                y += rowHeight + FMetrics.Gap;
                rowHeight = 0;
            }
            places.emplace_back(QPoint(x, y), size);
            x += size.width() + FMetrics.Gap;
            rowHeight = std::max(rowHeight, size.height());
            bottom = std::max(bottom, y + size.height());
        }
    }
    // One row: the bar's own height; each further row adds what it takes.
    const int firstRowBottom = FButtons.empty() ? FMetrics.Top : places.front().bottom() + 1;
    *height = FMetrics.Height + (bottom - firstRowBottom);
    return places;
}

int TButtonRowLayout::heightForWidth(int width) const {
    int height = 0;
    Arrange(width, &height);
    return height;
}

// With buttons present, this is the smallest width at which AtOwnPlaces is true: the same sum is
// compared there, and an exact fit passes.
QSize TButtonRowLayout::sizeHint() const {
    int width = FMetrics.Gap;
    for (const TButtonItem& b : FButtons)
        width = std::max(width, b.X + b.Item->sizeHint().width() + FMetrics.Gap);
    return {width, FMetrics.Height};
}

QSize TButtonRowLayout::minimumSize() const {
    int width = 0;
    for (const TButtonItem& b : FButtons) width = std::max(width, b.Item->sizeHint().width());
    return {width + 2 * FMetrics.Gap, FMetrics.Height};
}

void TButtonRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // The caption shows between the buttons at their own places; closed up, they would cover it.
    if (FCaption)
        FCaption->setGeometry(AtOwnPlaces(rect.width()) ? rect : QRect(rect.topLeft(), QSize(0, 0)));
    int height = 0;
    const std::vector<QRect> places = Arrange(rect.width(), &height);
    // Arrange gives one rectangle per button, in button order and measured from the bar's corner,
    // so index i matches and the offset of rect is added here.
    for (std::size_t i = 0; i < places.size(); ++i)
        FButtons[i].Item->setGeometry(places[i].translated(rect.topLeft()));
}
