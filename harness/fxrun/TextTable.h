// Columns of text aligned for a terminal. Widths count UTF-8 code points, so
// names with accents line up too.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace fxrun {

class TextTable {
public:
    explicit TextTable(std::vector<std::string> headers);
    // Numbers read better aligned on the right.
    void AlignRight(size_t column);
    // Missing cells print empty; extra cells are dropped.
    void AddRow(std::vector<std::string> cells);
    // Two spaces between columns, no trailing spaces, a rule under the header.
    void Print(std::FILE* out, const std::string& indent = "") const;

private:
    std::vector<std::string> headers_;
    std::vector<bool> right_;
    std::vector<std::vector<std::string>> rows_;
};

// Code points in a UTF-8 string.
size_t DisplayWidth(const std::string& text);

}  // namespace fxrun
