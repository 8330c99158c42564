#!/usr/bin/env python3
"""Every parameter sheet of the gallery against the plug-in that made it:
each row must differ visibly from the row above it, within the frames'
cells (the part of the picture the sheet shows), or the sheet shows a value
change that a VJ cannot see.

    check_sheets.py PLAN SHEETS_DIR

PLAN is what `scripts/gallery.sh --plan` printed for the size the sheets
were made at: a line per sheet, tab-separated: name, values (comma-
separated), cell width, cell height, frames per row.

The measure, per pair of neighbouring rows over all their cells, has two
parts; a pair passes on either:
- a shape: at least 2 % of the pixels differ by more than 8 levels of 255
  in some colour channel. Eight levels is about the smallest step one sees
  between two pictures side by side on a mid-grey; fewer (a palette step) is
  noise. 2 % is a patch a seventh of a cell across, or a thin outline all
  round a figure.
- a texture: the difference varies from pixel to pixel by at least 2 levels
  (its standard deviation, over every channel), as a fine grain does that
  changes no pixel by much yet covers the whole area. Each difference is
  clipped at 8 levels first, so a few large changes count as a shape, not
  as a texture; a tint, the same shift everywhere, does not count at all.
Prints a line per sheet with its weakest pair; exits 1 when any pair fails.
"""
import subprocess
import sys
from pathlib import Path

LEVELS = 8
MIN_SHARE = 0.02
MIN_TEXTURE = 2.0
GUTTER = 6  # around the sheet's cells (harness/media/ContactSheet.h)
MAX_CELL_WIDTH = 320


def decode(path):
    """(width, height, rgb bytes) of a PNG, through ffmpeg."""
    data = Path(path).read_bytes()
    width = int.from_bytes(data[16:20], "big")
    height = int.from_bytes(data[20:24], "big")
    rgb = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
    return width, height, rgb


def cells(path, rows, columns, cell_w, cell_h):
    """The cells' pixels: [row][column] -> list of rgb rows (bytes)."""
    width, height, rgb = decode(path)
    pitch_x = cell_w + GUTTER
    pitch_y = (height - GUTTER) // rows
    margin = width - columns * pitch_x
    out = []
    for r in range(rows):
        line = []
        for c in range(columns):
            left, top = margin + c * pitch_x, GUTTER + r * pitch_y
            line.append([rgb[((top + y) * width + left) * 3:((top + y) * width + left + cell_w) * 3]
                         for y in range(cell_h)])
        out.append(line)
    return out


def difference(a_cells, b_cells):
    """(share of pixels beyond LEVELS, standard deviation of the difference)."""
    changed = pixels = 0
    total = squares = values = 0
    for a, b in zip(a_cells, b_cells):
        for row_a, row_b in zip(a, b):
            d = [x - y for x, y in zip(row_a, row_b)]
            for i in range(0, len(d), 3):
                if abs(d[i]) > LEVELS or abs(d[i + 1]) > LEVELS or abs(d[i + 2]) > LEVELS:
                    changed += 1
            d = [max(-LEVELS, min(LEVELS, x)) for x in d]
            pixels += len(d) // 3
            total += sum(d)
            squares += sum(x * x for x in d)
            values += len(d)
    values = max(values, 1)
    mean = total / values
    return changed / max(pixels, 1), max(squares / values - mean * mean, 0.0) ** 0.5


def main(plan, folder):
    failed = 0
    for line in Path(plan).read_text().splitlines():
        name, values, cell_w, cell_h, columns = line.split("\t")
        values = values.split(",")
        cell_w, cell_h, columns = int(cell_w), int(cell_h), int(columns)
        if cell_w > MAX_CELL_WIDTH:
            cell_h, cell_w = max(1, round(cell_h * MAX_CELL_WIDTH / cell_w)), MAX_CELL_WIDTH
        grid = cells(Path(folder) / (name + ".png"), len(values), columns, cell_w, cell_h)
        pairs = [difference(grid[r], grid[r + 1]) for r in range(len(values) - 1)]
        # How far a pair is from failing: the better of its two parts.
        margin = [max(share / MIN_SHARE, texture / MIN_TEXTURE) for share, texture in pairs]
        weakest = min(range(len(pairs)), key=lambda r: margin[r])
        ok = margin[weakest] >= 1.0
        failed += not ok
        print("%s  %-13s weakest: %s -> %s, %.1f %% of the pixels beyond %d levels, texture %.1f levels"
              % ("PASS" if ok else "FAIL", name, values[weakest], values[weakest + 1],
                 100 * pairs[weakest][0], LEVELS, pairs[weakest][1]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
