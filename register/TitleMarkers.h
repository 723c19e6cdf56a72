#pragma once

#include <Qt>

// The sort markers of the grid's titles. A title shows none, down or up; a
// click first sorts by the title's marker as it was, then moves the marker,
// and setting a marker clears every other title's. The window keeps them
// itself: they outlive the sort, which every reopening of the list drops.
class TitleMarkers {
public:
    enum class Marker { None, Down, Up };

    Marker marker(int column) const { return column == column_ ? marker_ : Marker::None; }
    // The order a click on the title applies.
    Qt::SortOrder orderFor(int column) const {
        return marker(column) == Marker::Up ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    void advance(int column) {
        marker_ = marker(column) == Marker::Up ? Marker::Down : Marker::Up;
        column_ = column;
    }

private:
    int column_ = -1;
    Marker marker_ = Marker::None;
};
