/*
 * Collects rows of text under a fixed set of headers and prints them as padded columns. Print
 * first finds the widest cell of each column, then pads every cell to that width. AddRow gives
 * each row exactly as many cells as there are headers, which lets Print index its widths and
 * alignments without checks.
 */
#include "harness/fxrun/TextTable.h"

#include <algorithm>

namespace fxrun {

size_t DisplayWidth(const std::string& text) {
    size_t width = 0;
    for (unsigned char c : text) {
        // Bytes of the form 10xxxxxx continue a character, so the two bytes C3 A9 of an accented e
        // count once.
        if ((c & 0xC0) != 0x80) ++width;
    }
    return width;
}

TextTable::TextTable(std::vector<std::string> headers)
    : headers_(std::move(headers)), right_(headers_.size(), false) {}

void TextTable::AlignRight(size_t column) {
    if (column < right_.size()) right_[column] = true;
}

void TextTable::AddRow(std::vector<std::string> cells) {
    cells.resize(headers_.size());
    rows_.push_back(std::move(cells));
}

void TextTable::Print(std::FILE* out, const std::string& indent) const {
    std::vector<size_t> widths(headers_.size(), 0);
    for (size_t c = 0; c < headers_.size(); ++c) widths[c] = DisplayWidth(headers_[c]);
    for (const auto& row : rows_) {
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    const auto printRow = [&](const std::vector<std::string>& cells) {
        std::string line = indent;
        for (size_t c = 0; c < cells.size(); ++c) {
            // The width is the largest in the column, so this subtraction cannot go below zero.
            const std::string padding(widths[c] - DisplayWidth(cells[c]), ' ');
            if (c > 0) line += "  ";
            line += right_[c] ? padding + cells[c] : cells[c] + padding;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    };
    printRow(headers_);
    std::vector<std::string> rule;
    for (size_t width : widths) rule.emplace_back(width, '-');
    printRow(rule);
    for (const auto& row : rows_) printRow(row);
}

}  // namespace fxrun
