"""What the two setup.py files share: the codec's library compiled from the
repository's C++ sources (in parallel, since it has many files) and linked
statically into the package's extension, so that the installed package
needs nothing but the interpreter and NumPy.

The sources are those the CMake build puts in the library: every .cpp
under the codec's folder but its command line, tests, benchmarks and tools.
Where the library is built already, QELP_STATIC_LIBRARY or
VLX_STATIC_LIBRARY may name its archive (libqelp.a, libvlx.a of a CMake
build, which compiles them position-independent) to link instead.
"""

import glob
import os
import sys
from concurrent.futures import ThreadPoolExecutor

from setuptools import Extension
from setuptools.command.build_clib import build_clib

REPOSITORY = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
# Folders of a codec that are not part of its library.
_NOT_LIBRARY = ("cli", "tests", "bench", "tools")
_CXXFLAGS = ["-std=c++17", "-O2", "-DNDEBUG", "-fvisibility=hidden",
             "-fvisibility-inlines-hidden", "-D_FILE_OFFSET_BITS=64", "-Wno-unused-parameter"]


def library_sources(codec):
    folder = os.path.join(REPOSITORY, codec)
    sources = []
    for path in sorted(glob.glob(os.path.join(folder, "**", "*.cpp"), recursive=True)):
        parts = os.path.relpath(path, folder).split(os.sep)
        if parts[0] in _NOT_LIBRARY or "tests" in parts or parts[-1] == "main.cpp":
            continue
        sources.append(path)
    if not sources:
        sys.exit(f"setup.py: no sources under {folder}: build from a checkout of the repository")
    return sources


class ParallelBuildClib(build_clib):
    """build_clib with the library's files compiled side by side."""

    def build_libraries(self, libraries):
        jobs = max(1, min(os.cpu_count() or 1, int(os.environ.get("SETUP_JOBS", "4"))))
        for name, info in libraries:
            def compile_one(source, info=info):
                return self.compiler.compile([source], output_dir=self.build_temp,
                                             macros=info.get("macros"),
                                             include_dirs=info.get("include_dirs"),
                                             extra_postargs=info.get("cflags"),
                                             debug=self.debug)
            with ThreadPoolExecutor(jobs) as pool:
                objects = [o for result in pool.map(compile_one, info["sources"]) for o in result]
            self.compiler.create_static_lib(objects, name, output_dir=self.build_clib,
                                            debug=self.debug)


def package_setup(codec, defines=(), numpy=False):
    """The keyword arguments of setup() for the package `codec`."""
    here = os.path.join(REPOSITORY, "python", codec)
    include = [os.path.join(REPOSITORY, "include"), os.path.join(REPOSITORY, codec)]
    core = f"{codec}_core"
    prebuilt = os.environ.get(f"{codec.upper()}_STATIC_LIBRARY")
    libraries = []
    link_objects = []
    if prebuilt:
        link_objects.append(os.path.abspath(prebuilt))
    else:
        libraries.append((core, {"sources": library_sources(codec), "include_dirs": include,
                                 "cflags": _CXXFLAGS + [f"-D{d}" for d in defines]}))
    extension_includes = [os.path.join(REPOSITORY, "include")]
    if numpy:
        import numpy as np

        extension_includes.append(np.get_include())
    extension = Extension(
        f"{codec}._{codec}",
        sources=sorted(glob.glob(os.path.join(here, "src", "*.c"))),
        include_dirs=extension_includes,
        define_macros=[("NPY_NO_DEPRECATED_API", "NPY_1_7_API_VERSION")] if numpy else [],
        extra_compile_args=["-std=c99", "-fvisibility=hidden"],
        libraries=([] if prebuilt else [core]) + ["stdc++", "pthread"],
        extra_objects=link_objects,
        # The library's own functions stay inside the extension.
        extra_link_args=["-Wl,--exclude-libs,ALL"],
    )
    return {
        "packages": [codec],
        "package_dir": {codec: os.path.relpath(os.path.join(here, codec), os.getcwd())
                        if os.path.isabs(here) else codec},
        "libraries": libraries,
        "ext_modules": [extension],
        "cmdclass": {"build_clib": ParallelBuildClib},
    }
