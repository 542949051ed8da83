#!/usr/bin/env python3
"""Checks Kelvix's library graph; exits 1 on any difference.

1. The graph CMake builds (the kelvix_add_library(<lib> [VTK] DEPENDS ...) line of every
   src/<lib>/CMakeLists.txt; VTK stands for kelvix_vtk) is the graph block of README.md.
2. The Kelvix libraries a library declares are exactly those whose headers it includes
   (#include "<lib>/..." in its sources, headers and FLUID files, those of its folders among them).
   A library laid out in folders (src/<lib>/<folder>/) reaches its private headers as
   "<folder>/<Name>.h": such an include names the library's own folder, not another library.
3. Within a library laid out in folders, the folders stand in an order as the libraries do
   (FOLDER_ORDER): a folder includes the private headers of folders below its own only. The file
   layer's common/ knows no format; each format's folder stands above it; what needs every format
   (the image reader and the registry) stands above them all.
4. A library that reaches neither FLTK nor VTK rendering (kelvix_fltk, kelvix_vtk), directly or
   through the libraries it uses, includes no FLTK, OpenGL or X11 header: the headless cores stay
   headless.

Only kelvix_* targets count; other link items (Threads::Threads, single ITK modules) are ignored.
Usage: scripts/check-graph.py [repository folder]
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
GRAPH_BEGIN = "<!-- library graph: begin -->"
GRAPH_END = "<!-- library graph: end -->"
WINDOW_TARGETS = {"kelvix_fltk", "kelvix_vtk"}
SOURCE_SUFFIXES = {".h", ".hxx", ".cxx", ".c", ".fl"}
KELVIX_INCLUDE = re.compile(r'(?:^|[{\s])\\?#\s*include\s*"([A-Za-z0-9_]+)/', re.MULTILINE)
WINDOW_INCLUDE = re.compile(r'(?:^|[{\s])\\?#\s*include\s*<((?:FL|GL|X11)/[^>]+)>', re.MULTILINE)


# The levels of the folders of each library laid out in folders; every folder has one.
FORMAT_FOLDERS = ("dicom", "metaimage", "nifti", "nrrd", "pictures", "pixels", "text", "tiff", "vol", "vtk")
FOLDER_ORDER = {
    "formats": {"common": 0, **{folder: 1 for folder in FORMAT_FOLDERS}, "imagefiles": 2},
}


def strip_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def cmake_graph():
    """{library target: set of kelvix_* targets it declares} from the src/<lib>/CMakeLists.txt files."""
    graph = {}
    for cmake_file in sorted((ROOT / "src").glob("*/CMakeLists.txt")):
        text = strip_comments(cmake_file.read_text())
        calls = re.findall(r"kelvix_add_library\s*\(([^)]*)\)", text)
        if len(calls) != 1:
            sys.exit(f"{cmake_file.relative_to(ROOT)}: expected one kelvix_add_library(...) call, found {len(calls)}")
        args = calls[0].split()
        lib = args[0]
        if lib != cmake_file.parent.name:
            sys.exit(f"{cmake_file.relative_to(ROOT)}: the library {lib} is not named after its folder")
        deps = {a for a in args[1:] if a.startswith("kelvix_")}
        if "VTK" in args[1:]:
            deps.add("kelvix_vtk")
        graph["kelvix_" + lib] = deps
    return graph


def readme_graph():
    """The graph block of README.md: one line per library, `kelvix_x -> kelvix_a kelvix_b`."""
    text = (ROOT / "README.md").read_text()
    if GRAPH_BEGIN not in text or GRAPH_END not in text:
        sys.exit(f"README.md: no graph block between '{GRAPH_BEGIN}' and '{GRAPH_END}'")
    block = text.split(GRAPH_BEGIN, 1)[1].split(GRAPH_END, 1)[0]
    graph = {}
    for line in block.splitlines():
        line = line.split("#", 1)[0].strip()
        if not line or line.startswith("```"):
            continue
        if "->" not in line:
            sys.exit(f"README.md: graph line without '->': {line}")
        lib, deps = line.split("->", 1)
        lib = lib.strip()
        if lib in graph:
            sys.exit(f"README.md: {lib} appears twice in the graph block")
        graph[lib] = {d for d in deps.split() if d.startswith("kelvix_")}
    return graph


def included_libraries(lib, libraries):
    """Kelvix libraries whose headers the sources of src/<lib> include, and the FLTK/GL/X11 includes."""
    used, window, upward = set(), set(), []
    folders = {path.name for path in (ROOT / "src" / lib).iterdir() if path.is_dir() and path.name != "include"}
    order = FOLDER_ORDER.get(lib)
    if order is not None:
        for folder in sorted(folders - set(order)):
            upward.append(f"src/{lib}/{folder}: a folder without a place in check-graph.py's FOLDER_ORDER")
    for path in (ROOT / "src" / lib).rglob("*"):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        text = path.read_text(errors="replace")
        own = path.relative_to(ROOT / "src" / lib).parts[0]
        for name in KELVIX_INCLUDE.findall(text):
            if name in folders:
                if order is not None and name != own and own in order and name in order and order[name] >= order[own]:
                    upward.append(f"{path.relative_to(ROOT)}: includes a header of src/{lib}/{name}, a folder that "
                                  f"does not stand below src/{lib}/{own}")
                continue
            if name != lib and name in libraries:
                used.add("kelvix_" + name)
        for header in WINDOW_INCLUDE.findall(text):
            window.add(f"{path.relative_to(ROOT)}: <{header}>")
    return used, window, upward


def closure(graph, lib):
    seen, stack = set(), [lib]
    while stack:
        for dep in graph.get(stack.pop(), ()):
            if dep not in seen:
                seen.add(dep)
                stack.append(dep)
    return seen


def main():
    built = cmake_graph()
    documented = readme_graph()
    libraries = {name[len("kelvix_"):] for name in built}
    problems = []

    for lib in sorted(set(built) | set(documented)):
        if lib not in documented:
            problems.append(f"README.md: {lib} is built but missing from the graph block")
        elif lib not in built:
            problems.append(f"README.md: {lib} is in the graph block but no src/ folder builds it")
        elif built[lib] != documented[lib]:
            problems.append(f"README.md: {lib} -> {' '.join(sorted(documented[lib]))}, but CMake declares "
                            f"{lib} -> {' '.join(sorted(built[lib]))}")

    for lib, deps in sorted(built.items()):
        name = lib[len("kelvix_"):]
        used, window, upward = included_libraries(name, libraries)
        problems.extend(upward)
        declared = {d for d in deps if d[len("kelvix_"):] in libraries}
        for missing in sorted(used - declared):
            problems.append(f"src/{name}: includes headers of {missing}, which its CMakeLists.txt does not declare")
        for unused in sorted(declared - used):
            problems.append(f"src/{name}: declares {unused}, whose headers it never includes")
        if not (closure(built, lib) | deps) & WINDOW_TARGETS:
            for include in sorted(window):
                problems.append(f"{include}: a headless library includes a window-system header")

    for problem in problems:
        print(problem)
    if problems:
        print(f"check-graph: {len(problems)} difference(s)")
        return 1
    print(f"check-graph: {len(built)} libraries, README graph and includes agree with CMake")
    return 0


if __name__ == "__main__":
    sys.exit(main())
