#!/usr/bin/env python3
"""The user guide against the plug-in it describes.

    check_guide.py FXRUN PLUGIN README IMAGES

Every parameter the plug-in declares has one row in the guide's parameter
table, in the plug-in's order, with its display name, its range or its
options and its default; every row shows the parameter's sheet, which exists
in IMAGES and is small enough for a web page. Exits non-zero with one line
per disagreement.
"""
import json
import os
import subprocess
import sys

MAX_SHEET_BYTES = 200 * 1024


def number(text):
    return float(text.strip())


def option_labels(cell, materials):
    """The labels a row's cell names; "and the materials below" stands for the
    rows of the guide's materials table, however many there are."""
    labels = [label.strip() for label in cell.split(",")]
    if labels[-1] == "and the materials below":
        return labels[:-1] + materials
    return labels


def main(fxrun, plugin, readme, images):
    info = json.loads(subprocess.run([fxrun, "info", "--json", plugin], check=True,
                                     capture_output=True, text=True).stdout)
    parameters = info["parameters"]
    text = open(readme, encoding="utf-8").read()
    problems = []

    table = text.split("## Parameters", 1)[1].split("### Materials", 1)[0]
    rows = [r for r in table.splitlines() if r.startswith("| ") and not r.startswith("| Parameter")
            and not r.startswith("|---")]
    materials_table = text.split("### Materials", 1)[1].split("\n## ", 1)[0]
    materials = [r.split("|")[1].strip() for r in materials_table.splitlines()
                 if r.startswith("| ") and not r.startswith("| Material")]

    if len(rows) != len(parameters):
        problems.append("the table has %d rows, the plug-in %d parameters" % (len(rows), len(parameters)))
    for p, row in zip(parameters, rows):
        cells = [c.strip() for c in row.strip().strip("|").split("|")]
        name, span, default, picture = cells[0].rstrip(" *"), cells[1], cells[2], cells[5]
        where = "row '%s' (%s)" % (cells[0], p["name"])
        if name != p["displayName"]:
            problems.append("%s: display name is '%s'" % (where, p["displayName"]))
        if p["type"] == "option":
            labels = [o["label"] for o in p["options"]]
            if option_labels(span, materials) != labels:
                problems.append("%s: options are %s" % (where, ", ".join(labels)))
            chosen = [o["label"] for o in p["options"] if o["value"] == p["default"]]
            if [default] != chosen:
                problems.append("%s: default is %s" % (where, chosen))
        else:
            low, _, high = span.partition("–")
            if not high or (number(low), number(high)) != (round(p["min"], 6), round(p["max"], 6)):
                problems.append("%s: range is %g – %g" % (where, p["min"], p["max"]))
            if number(default) != round(p["default"], 6):
                problems.append("%s: default is %g" % (where, p["default"]))
        sheet = p["name"] + ".png"
        if 'src="docs/images/%s"' % sheet not in picture:
            problems.append("%s: does not show docs/images/%s" % (where, sheet))
        path = os.path.join(images, sheet)
        if not os.path.isfile(path):
            problems.append("%s: no sheet %s" % (where, path))
        elif os.path.getsize(path) > MAX_SHEET_BYTES:
            problems.append("%s: %s is %d KB" % (where, path, os.path.getsize(path) // 1024))

    for problem in problems:
        print("guide: " + problem)
    print("guide: %d parameters checked, %d problems" % (len(parameters), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
