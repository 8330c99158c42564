#!/usr/bin/env python3
"""The shipped binaries against what the guide and THIRD_PARTY_NOTICES say of
them, read from the binaries themselves (stripped, as they ship):

- every shared library a Linux binary imports comes from a package the
  guide's install line names (the plug-in's line for the plug-in, that line
  and fxrun's for fxrun), or from the base every Debian and Ubuntu has;
- the DLL and fxrun.exe import only what a stock Windows has, as the guide
  says;
- each library of the notices' table is in exactly the binaries its row
  names: its own strings are in them and in no other shipped binary; and
  the parts of stb that fxrun takes from the system's library are imported,
  not carried.

    check_binaries.py LINUX_PACKAGE_DIR WINDOWS_PACKAGE_DIR

Prints a PASS or FAIL line per check; exits 1 when any failed.
"""
import re
import subprocess
import sys
from pathlib import Path

# On every Debian and Ubuntu system, so the guide need not name them.
BASE_PACKAGES = {"libc6", "libgcc-s1", "libstdc++6"}
# What every 64-bit Windows from 8 on has in its system folder.
WINDOWS_SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "opengl32.dll", "user32.dll", "gdi32.dll",
                       "shell32.dll", "advapi32.dll"}

# A string each library leaves in a binary that carries it, stripped or not:
# its own error texts, tables and source paths, none of which a binary that
# only links the library dynamically holds. An exact line when `exact`.
MARKERS = {
    "GLEW": ("GL_3DFX_multisample", False),  # its table of extension names
    "GCC runtime": ("__gnu_cxx::__concurrence_lock_error", False),
    "mingw-w64 runtime": ("Mingw-w64 runtime failure", False),
    "mingw-w64 winpthreads": ("winpthreads/src/", False),
    "stb_image": ("bad huffman code", False),
    "stb_image_write": ("IHDR", True),  # the chunk tag it writes; stb_image only reads it
    "Dear ImGui": ("##Tooltip_%02d", True),  # the name it gives tooltip windows
    "GLFW": ("XInput Gamepad (GLFW)", False),  # its table of game controllers
}
# stb_image_resize leaves no string in a release build: it counts as carried
# where the notices say so as long as the binary does not import it.
IMPORTED_PREFIX = {"stb_image_resize": "stbir_", "stb_truetype": "stbtt_", "stb_rect_pack": "stbrp_"}

failures = 0


def report(ok, text):
    global failures
    print(("PASS  " if ok else "FAIL  ") + text)
    failures += 0 if ok else 1


def run(*argv):
    return subprocess.run(argv, check=True, capture_output=True, text=True).stdout


def strings_of(path):
    return run("strings", "-a", str(path)).splitlines()


def elf_needed(path):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", str(path)))


def elf_imported_symbols(path):
    return {line.split()[-1] for line in run("nm", "-D", "--undefined-only", str(path)).splitlines()}


def dll_imports(path):
    return re.findall(r"DLL Name: (\S+)", run("x86_64-w64-mingw32-objdump", "-p", str(path)))


def package_of(soname):
    """The package of the x86-64 library a soname loads (not a 32-bit copy)."""
    out = subprocess.run(["dpkg", "-S", "*/x86_64-linux-gnu/" + soname], capture_output=True, text=True).stdout
    packages = sorted({line.split(":")[0].strip() for line in out.splitlines() if line.strip()})
    return packages[0] if packages else None


def guide_lists(guide):
    """The plug-in's and fxrun's package lists of the guide's install text."""
    text = " ".join(guide.read_text(encoding="utf-8").split())
    plugin = re.search(r"Debian and Ubuntu: `([^`]+)`", text)
    fxrun = re.search(r"`fxrun` also [^`]*`([^`]+)`", text)
    if not plugin or not fxrun:
        return None, None
    return set(plugin.group(1).split()), set(fxrun.group(1).split())


def notice_rows(notices):
    """Library name -> binaries named in its row of the notices' table."""
    rows = {}
    lines = notices.read_text(encoding="utf-8").splitlines()
    start = next(i for i, line in enumerate(lines) if line.strip().startswith("Library"))
    for line in lines[start + 2:]:
        if not line.strip():
            break
        cells = re.split(r"\s{2,}", line.strip())
        if line.startswith("  ") and not line.startswith("   ") and len(cells) >= 2:
            rows[cells[0]] = set(re.findall(r"Wuq_Ghostweave\.(?:dll|so)|fxrun\.exe|fxrun", cells[1]))
    return rows


def main():
    linux, windows = Path(sys.argv[1]), Path(sys.argv[2])
    binaries = {"Wuq_Ghostweave.so": linux / "Wuq_Ghostweave.so", "fxrun": linux / "fxrun",
                "Wuq_Ghostweave.dll": windows / "Wuq_Ghostweave.dll", "fxrun.exe": windows / "fxrun.exe"}
    windows_binaries = ("Wuq_Ghostweave.dll", "fxrun.exe")

    plugin_packages, fxrun_packages = guide_lists(linux / "USER_GUIDE.md")
    report(plugin_packages is not None, "the guide has the Linux plug-in's and fxrun's package lists")
    if plugin_packages is None:
        return
    allowed = {"Wuq_Ghostweave.so": plugin_packages, "fxrun": plugin_packages | fxrun_packages}
    for name, packages in allowed.items():
        missing = []
        for soname in elf_needed(binaries[name]):
            package = package_of(soname)
            if package not in packages | BASE_PACKAGES:
                missing.append(f"{soname} ({package or 'no package'})")
        report(not missing, f"{name}: every import is from a package the guide lists"
               + (": not " + ", ".join(missing) if missing else ""))
    for name in windows_binaries:
        foreign = [d for d in dll_imports(binaries[name]) if d.lower() not in WINDOWS_SYSTEM_DLLS]
        report(not foreign, f"{name} imports only Windows' own DLLs"
               + (": not " + ", ".join(foreign) if foreign else ""))

    rows = notice_rows(linux / "THIRD_PARTY_NOTICES")
    texts = {name: strings_of(path) for name, path in binaries.items()}
    imported = {name: elf_imported_symbols(path) for name, path in binaries.items() if name not in windows_binaries}
    for library, (marker, exact) in MARKERS.items():
        row = next((r for r in rows if r.startswith(library + " ") or r == library), None)
        named = rows.get(row, set())
        carried = {name for name, lines in texts.items()
                   if any(line == marker if exact else marker in line for line in lines)}
        report(row is not None and named == carried,
               f"{library}: the notices name {sorted(named) or 'no binary'}, "
               f"the binaries carry it in {sorted(carried) or 'none'}")
    for library, prefix in IMPORTED_PREFIX.items():
        named = next((bins for r, bins in rows.items() if r.startswith(library)), set())
        importing = {name for name, symbols in imported.items() if any(s.startswith(prefix) for s in symbols)}
        if library == "stb_image_resize":
            report(named == {"fxrun", "fxrun.exe"} and not importing,
                   f"{library}: the notices name {sorted(named)}, imported by {sorted(importing) or 'none'}")
        else:
            notices = (linux / "THIRD_PARTY_NOTICES").read_text(encoding="utf-8")
            said = re.search(library + r"[^.]*libstb0", " ".join(notices.split())) is not None
            report(not named and importing == {"fxrun"} and said,
                   f"{library}: fxrun imports it from the system's libstb0, as the notices say")


main()
sys.exit(1 if failures else 0)
