/*
 * Turns frames into small opaque cells and paints them with captions onto one grey sheet, using a
 * built-in bitmap font. Add scales and flattens each frame at once, so only cell-sized pictures
 * are kept; Compose later works out every position and draws. StartRow has to precede the Add
 * calls of its row, because a cell records the latest label's index when it is added. EvenlySpaced
 * uses no sheet state and only picks frame indices.
 */
#include "harness/media/ContactSheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace media {

namespace {

constexpr uint32_t kGlyphScale = 2;
// 16 pixels: a glyph 10 high, with 3 above and 3 below. Compose starts the caption 3 below the
// picture to match.
constexpr uint32_t kLabelHeight = 5 * kGlyphScale + 6;
constexpr Colour kCanvas{40, 40, 40};
constexpr Colour kInk{215, 215, 215};

// A 3x5 pixel font: digits, capital letters (lower case is drawn as
// capitals, except the seconds' 's') and what parameter values need; each
// row is 3 bits, the high bit on the left.
const uint8_t* Glyph(char c) {
    static const uint8_t letters[26][5] = {
        {2, 5, 7, 5, 5}, {6, 5, 6, 5, 6}, {3, 4, 4, 4, 3}, {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7},
        {7, 4, 6, 4, 4}, {3, 4, 5, 5, 3}, {5, 5, 7, 5, 5}, {7, 2, 2, 2, 7}, {1, 1, 1, 5, 2},
        {5, 5, 6, 5, 5}, {4, 4, 4, 4, 7}, {5, 7, 7, 5, 5}, {6, 5, 5, 5, 5}, {2, 5, 5, 5, 2},
        {6, 5, 6, 4, 4}, {2, 5, 5, 6, 3}, {6, 5, 6, 5, 5}, {3, 4, 2, 1, 6}, {7, 2, 2, 2, 2},
        {5, 5, 5, 5, 7}, {5, 5, 5, 5, 2}, {5, 5, 7, 7, 5}, {5, 5, 2, 5, 5}, {5, 5, 2, 2, 2},
        {7, 1, 2, 4, 7},
    };
    static const uint8_t equals[5] = {0, 7, 0, 7, 0};
    static const uint8_t minus[5] = {0, 0, 7, 0, 0};
    static const uint8_t underscore[5] = {0, 0, 0, 0, 7};
    static const uint8_t percent[5] = {5, 1, 2, 4, 5};
    if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
    // 's' is left out here so that it reaches its own shape further down.
    if (c >= 'a' && c <= 'z' && c != 's') return letters[c - 'a'];
    if (c == '=') return equals;
    if (c == '-') return minus;
    if (c == '_') return underscore;
    if (c == '%') return percent;
    static const uint8_t digits[10][5] = {
        {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
        {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
    };
    static const uint8_t dot[5] = {0, 0, 0, 0, 2};
    static const uint8_t s[5] = {0, 3, 4, 1, 6};
    static const uint8_t hash[5] = {5, 7, 5, 7, 5};
    if (c >= '0' && c <= '9') return digits[c - '0'];
    if (c == '.') return dot;
    if (c == 's') return s;
    if (c == '#') return hash;
    // DrawText leaves a blank of normal width for a character without a glyph.
    return nullptr;
}

void DrawText(Image& image, uint32_t x, uint32_t y, const std::string& text) {
    for (char c : text) {
        if (const uint8_t* rows = Glyph(c)) {
            for (uint32_t row = 0; row < 5; ++row) {
                for (uint32_t column = 0; column < 3; ++column) {
                    // 4 >> column gives 4, 2, 1 from left to right, so a row value of 6 sets the
                    // two left columns.
                    if (!(rows[row] & (4 >> column))) continue;
                    for (uint32_t dy = 0; dy < kGlyphScale; ++dy) {
                        for (uint32_t dx = 0; dx < kGlyphScale; ++dx) {
                            const uint32_t px = x + column * kGlyphScale + dx;
                            const uint32_t py = y + row * kGlyphScale + dy;
                            // Text that runs past the sheet is clipped pixel by pixel, since Pixel
                            // is about to be written through.
                            if (px >= image.width || py >= image.height) continue;
                            uint8_t* p = image.Pixel(px, py);
                            p[0] = kInk.r;
                            p[1] = kInk.g;
                            p[2] = kInk.b;
                        }
                    }
                }
            }
        }
        // Three columns and one blank make 8 pixels per character; the margin in Compose relies on
        // the same width.
        x += 4 * kGlyphScale;
    }
}

}  // namespace

std::vector<int64_t> ContactSheet::EvenlySpaced(int64_t total, int count) {
    std::vector<int64_t> indices;
    if (total <= 0 || count <= 0) return indices;
    if (total <= count) {
        for (int64_t i = 0; i < total; ++i) indices.push_back(i);
        return indices;
    }
    // Handled apart because the formula below would divide by zero; 10 frames give index 5.
    if (count == 1) return {total / 2};
    for (int k = 0; k < count; ++k) {
        // For total 10 and count 4 the indices are 0, 3, 6, 9. Since total exceeds count here, the
        // step is above 1 and no index repeats after rounding.
        indices.push_back(std::llround(double(k) * double(total - 1) / double(count - 1)));
    }
    return indices;
}

ContactSheet::ContactSheet(uint32_t frameWidth, uint32_t frameHeight, Colour background)
    : cellWidth_(std::min(frameWidth, kMaxCellWidth)), background_(background) {
    // Keeps the aspect ratio: 1920x1080 becomes 320x180. A very flat 4000x4 frame would round to
    // 0, so the height is held at 1 or more.
    cellHeight_ = std::max<uint32_t>(
        1, static_cast<uint32_t>(std::lround(double(frameHeight) * cellWidth_ / frameWidth)));
}

void ContactSheet::Add(int64_t index, double seconds, const Image& premultiplied) {
    Image picture = Resize(premultiplied, cellWidth_, cellHeight_, true);
    CompositeOver(picture, background_);
    // The empty test keeps size() - 1 from wrapping around. Cells added before the first StartRow
    // get row 0 and so share the first label's row.
    cells_.push_back({std::move(picture), index, seconds, rowLabels_.empty() ? 0 : rowLabels_.size() - 1});
}

void ContactSheet::StartRow(const std::string& label) { rowLabels_.push_back(label); }

Image ContactSheet::Compose() const {
    if (cells_.empty()) return Image();
    // A pitch is the distance from one cell to the next, with the gutter included; 320x180 cells
    // give 326 and 202.
    const uint32_t pitchX = cellWidth_ + kGutter;
    const uint32_t pitchY = cellHeight_ + kLabelHeight + kGutter;
    // Each cell's column and row: a square grid, or with row labels one row
    // per label after a margin as wide as the widest label.
    std::vector<std::pair<uint32_t, uint32_t>> at(cells_.size());
    uint32_t margin = kGutter, columns = 1, rows = 0;
    if (rowLabels_.empty()) {
        const uint32_t n = static_cast<uint32_t>(cells_.size());
        // Ten cells give 4 columns and, rounding up, 3 rows; the last one, i = 9, lands in column
        // 1 of row 2.
        columns = static_cast<uint32_t>(std::ceil(std::sqrt(double(n))));
        rows = (n + columns - 1) / columns;
        for (uint32_t i = 0; i < n; ++i) at[i] = {i % columns, i / columns};
    } else {
        size_t longest = 0;
        for (const std::string& label : rowLabels_) longest = std::max(longest, label.size());
        // A longest label of 5 characters gives 6 + 40 + 6 = 52 pixels.
        margin = kGutter + static_cast<uint32_t>(longest) * 4 * kGlyphScale + kGutter;
        rows = static_cast<uint32_t>(rowLabels_.size());
        // placed counts the cells put in each row so far, which is the next free column. The
        // fullest row sets columns, and a label without cells still takes up a row.
        std::vector<uint32_t> placed(rows, 0);
        for (size_t i = 0; i < cells_.size(); ++i) {
            at[i] = {placed[cells_[i].row]++, static_cast<uint32_t>(cells_[i].row)};
            columns = std::max(columns, placed[cells_[i].row]);
        }
    }
    // Only the left and top edges need extra space, because each pitch already ends in a gutter.
    Image sheet(margin + columns * pitchX, kGutter + rows * pitchY);
    for (size_t i = 0; i < sheet.pixels.size(); i += 4) {
        sheet.pixels[i] = kCanvas.r;
        sheet.pixels[i + 1] = kCanvas.g;
        sheet.pixels[i + 2] = kCanvas.b;
        sheet.pixels[i + 3] = 255;
    }
    for (size_t i = 0; i < cells_.size(); ++i) {
        const Cell& cell = cells_[i];
        const uint32_t left = margin + at[i].first * pitchX;
        const uint32_t top = kGutter + at[i].second * pitchY;
        for (uint32_t y = 0; y < cellHeight_; ++y) {
            // Copies row by row at 4 bytes a pixel, which relies on Add having made each picture
            // exactly cell size.
            std::memcpy(sheet.Pixel(left, top + y), cell.picture.Pixel(0, y), cellWidth_ * 4);
        }
        char label[48];
        // Frame 42 at 1.75 seconds reads "#42 1.75s"; snprintf cuts off anything beyond the
        // buffer.
        std::snprintf(label, sizeof label, "#%lld %.2fs", static_cast<long long>(cell.index),
                      cell.seconds);
        DrawText(sheet, left, top + cellHeight_ + 3, label);
    }
    for (size_t row = 0; row < rowLabels_.size(); ++row) {
        // Uses the same row pitch as the cells, so a label starts at half the height of its row's
        // pictures.
        DrawText(sheet, kGutter, kGutter + static_cast<uint32_t>(row) * pitchY + cellHeight_ / 2,
                 rowLabels_[row]);
    }
    return sheet;
}

}  // namespace media
