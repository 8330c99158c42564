#!/usr/bin/env python3
"""The guide's "First five minutes" taken as a VJ takes them, on the demo
clip: every knob a step names, set as the step says on top of the steps
before it, changes the picture visibly (the measure of check_sheets.py).

    check_first_minutes.py FXRUN PLUGIN README OUT_DIR

The steps below follow the guide's list; each names the parameters of its
step in the guide's order, and the guide's step must name them in bold, so
a reordered or rewritten guide fails here until the walk is brought along.
Prints a line per knob; exits 1 when any fails.
"""
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_sheets  # noqa: E402

SIZE = (192, 108)
START, FRAMES = 1.2, 30
# Where the figure walks in the moments compared (left, top, width, height
# in pixels): what a VJ watches. The rest of the frame is empty.
AREA = (38, 0, 106, 108)
# The trail waves off the upper half of the figure only.
KNOB_AREA = {"Smear": (38, 0, 106, 54)}

# Per step of the guide: (knob, its value before, after), in the guide's
# order; a knob the guide puts on a fader goes across its range, and stays
# at the far end for the steps after. "Ghostweave" is the first step: the
# effect over its input (Mix 0 shows the input untouched).
STEPS = [
    [("Mix", "0", "1")],
    [("Background", "0", "1")],
    [("Foliage", "0", "1"), ("Smear", "0", "1")],
    [("Inertia", "1", "2")],
    [("Background", "1", "0"), ("Material", "None", "Auto"), ("Debris", "0", "1")],
]
GUIDE_NAMES = {"Mix": "Ghostweave"}


def guide_steps(readme):
    text = Path(readme).read_text(encoding="utf-8")
    section = text.split("## First five minutes", 1)[1].split("\n## ", 1)[0]
    return re.split(r"\n\d+\. ", "\n" + section.strip())[1:]


def main(fxrun, plugin, readme, out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    failures = 0
    steps = guide_steps(readme)
    if len(steps) != len(STEPS):
        print("FAIL  the guide has %d steps, the walk %d" % (len(steps), len(STEPS)))
        return 1
    settings = []
    for number, (step, knobs) in enumerate(zip(steps, STEPS), 1):
        for knob, before, after in knobs:
            name = GUIDE_NAMES.get(knob, knob)
            if name not in step or (knob not in GUIDE_NAMES and "**%s**" % knob not in step):
                print("FAIL  step %d of the guide does not name %s" % (number, name))
                failures += 1
                continue
            sheet = out / ("step%d-%s.png" % (number, knob))
            area = KNOB_AREA.get(knob, AREA)
            command = [fxrun, "render", "--plugin", plugin, "--size", "%dx%d" % SIZE,
                       "--start", str(START), "--frames", str(FRAMES), "--sheet-frames", "3",
                       "--sheet-area", ",".join(map(str, area)),
                       "--quiet", "--overwrite", "--contact-sheet", str(sheet),
                       "--sweep", "%s=%s,%s" % (knob, before, after)]
            for s in settings:
                command += ["--set", s]
            subprocess.run(command, check=True, stdin=subprocess.DEVNULL)
            grid = check_sheets.cells(sheet, 2, 3, area[2], area[3])
            share, texture = check_sheets.difference(grid[0], grid[1])
            ok = share >= check_sheets.MIN_SHARE or texture >= check_sheets.MIN_TEXTURE
            failures += not ok
            print("%s  step %d, %s %s -> %s: %.1f %% of the pixels beyond %d levels, texture %.1f"
                  % ("PASS" if ok else "FAIL", number, knob, before, after, 100 * share,
                     check_sheets.LEVELS, texture))
            settings = [s for s in settings if not s.startswith(knob + "=")] + ["%s=%s" % (knob, after)]
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
