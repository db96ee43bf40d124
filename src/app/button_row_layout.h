// The layout of the window's button bar. While the bar is wide enough, each button sits at its own
// place on it; on a narrower bar the buttons close up from the left in the same order, and when a
// row is full the next button starts a new row below, the bar growing by a row (the bar's height
// follows its width: heightForWidth). One more widget, the bar's caption, fills the whole bar
// behind the buttons while they are at their own places, and is hidden while they are closed up.
//
//     auto* row = new TButtonRowLayout(panel, {10, 41, 6, 6});
//     row->SetCaption(label);
//     row->AddButton(button, 24);  // at x 24 while everything fits
#pragma once

#include <vector>

#include <QLayout>
#include <QRect>

class TButtonRowLayout : public QLayout {
  public:
    // Pixel measures of the bar.
    struct TMetrics {
        int Top;     // the buttons' top on a one-row bar, and the top of the first row
        int Height;  // the height of a one-row bar
        int Gap;     // between two buttons closed up, between rows, and at the bar's left and right ends
    };
    TButtonRowLayout(QWidget* bar, TMetrics metrics);
    ~TButtonRowLayout() override;

    // The widget that fills the bar behind the buttons.
    void SetCaption(QWidget* caption);
    // A button at x on a bar wide enough for every button at its place; buttons are added from left
    // to right and keep their size hint.
    void AddButton(QWidget* button, int x);
    // True when every button fits at its own place on a bar of the width, a gap before its right end.
    bool AtOwnPlaces(int width) const;
    // The buttons' rectangles on a bar of the width, and the height that bar needs.
    std::vector<QRect> Arrange(int width, int* height) const;

    // QLayout
    void addItem(QLayoutItem* item) override;  // a button after the last one
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

  private:
    struct TButtonItem {
        QLayoutItem* Item;  // owned
        int X;
    };
    TMetrics FMetrics;
    QLayoutItem* FCaption = nullptr;  // owned; none until SetCaption
    std::vector<TButtonItem> FButtons;
};
