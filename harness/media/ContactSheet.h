// One PNG that shows a whole render at a glance: evenly spaced frames in a
// grid, each over the background colour, its frame number and time under it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness/media/Image.h"

namespace media {

class ContactSheet {
public:
    // `count` indices spread over [0, total): the first and the last frame
    // always, the rest evenly between. All of them when total <= count.
    static std::vector<int64_t> EvenlySpaced(int64_t total, int count);

    // Cells are at most kMaxCellWidth wide; smaller frames keep their size.
    static constexpr uint32_t kMaxCellWidth = 320;
    // Space around cells; the first cell's top-left corner is (kGutter, kGutter).
    static constexpr uint32_t kGutter = 6;

    ContactSheet(uint32_t frameWidth, uint32_t frameHeight, Colour background);

    // A frame of the render, premultiplied, rows top-down. Cells appear in
    // the order they were added.
    void Add(int64_t index, double seconds, const Image& premultiplied);
    size_t Count() const { return cells_.size(); }

    // Starts a labelled row: the cells added after it, until the next row,
    // line up in it with the label on their left. A sheet with rows lays
    // out one row per label instead of a square grid.
    void StartRow(const std::string& label);

    // The grid: about as many columns as rows, opaque. Empty image when no
    // frame was added.
    Image Compose() const;

private:
    struct Cell {
        Image picture;  // opaque, cell size
        int64_t index;
        double seconds;
        size_t row;  // into rowLabels_; 0 when there are no rows
    };
    std::vector<std::string> rowLabels_;
    uint32_t cellWidth_;
    uint32_t cellHeight_;
    Colour background_;
    std::vector<Cell> cells_;
};

}  // namespace media
